# Sanitised build (PELORA_SANITIZE=ON): included by the top-level CMakeLists.txt before any target,
# so the whole tree runs under AddressSanitizer and UndefinedBehaviorSanitizer and every report
# aborts the program. PELORA_FUZZ adds libFuzzer's coverage instrumentation on top.
set(PELORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
# -O0: the checked build compiles in about half the CPU time of -O2 (measured on the largest
# unity batches), its reports name every frame, and the test pass stays short; only the
# libFuzzer build, which runs for long, is optimised.
if(PELORA_FUZZ)
  add_compile_options(-O1)
else()
  add_compile_options(-O0)
endif()
add_compile_options(${PELORA_SANITIZER_FLAGS} -fno-omit-frame-pointer -gline-tables-only)
# The tests run with detect_stack_use_after_return=0 (tests/CMakeLists.txt), so the fake-stack
# code that would let the runtime switch it on is dead weight in every function: left out, the
# sanitised build takes a tenth less time.
add_compile_options(-fsanitize-address-use-after-return=never)
add_link_options(${PELORA_SANITIZER_FLAGS})
if(PELORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
