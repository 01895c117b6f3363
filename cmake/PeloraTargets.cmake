# Shared compile settings for every target of the tree.

# Unity builds: each target compiles its sources in a few large batches, so the Qt, JSON and
# coroutine headers are parsed once a batch instead of once a file. PELORA_UNITY=OFF builds file
# by file (useful to check that each file includes what it uses).
option(PELORA_UNITY "Compile each target in unity batches" ON)
set(PELORA_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")

function(pelora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE QT_NO_FOREACH)
  if(PELORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PELORA_UNITY_BATCH})
    # In a batch every file but the first counts as a header, so file-local types in coroutine
    # frames would warn about linkage that is fine for a .cpp.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
