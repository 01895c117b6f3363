# Fuzzing build (PELORA_FUZZ=ON): included by the top-level CMakeLists.txt before any target, so
# the whole tree (app_core included) carries libFuzzer's coverage instrumentation and runs under
# AddressSanitizer and UndefinedBehaviorSanitizer. Every sanitizer report aborts the run.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "PELORA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ (scripts/fuzz does)")
endif()
# clang 14 cannot emit -fsanitize=function's prologue data for split coroutine functions
# ("Cannot represent a difference across sections"), so that one check is left out.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
  -fno-sanitize-recover=all -fno-omit-frame-pointer -g -Wno-unknown-warning-option)
add_link_options(-fsanitize=address,undefined -fno-sanitize=function)
