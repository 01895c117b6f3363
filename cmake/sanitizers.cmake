# Sanitised build (PELORA_SANITIZE=ON): included by the top-level CMakeLists.txt before any target,
# so the whole tree runs under AddressSanitizer and UndefinedBehaviorSanitizer and every report
# aborts the program. PELORA_FUZZ adds libFuzzer's coverage instrumentation on top.
set(PELORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_compile_options(${PELORA_SANITIZER_FLAGS} -fno-omit-frame-pointer -gline-tables-only)
add_link_options(${PELORA_SANITIZER_FLAGS})
if(PELORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
