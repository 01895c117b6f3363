# Shared compile settings for every target of the tree.

# Unity builds: each target compiles its sources in a few large batches, so the Qt, JSON and
# coroutine headers are parsed once a batch instead of once a file. PELORA_UNITY=OFF builds file
# by file (useful to check that each file includes what it uses).
option(PELORA_UNITY "Compile each target in unity batches" ON)
set(PELORA_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")

function(pelora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # libstdc++ 12 marks its own std::get_temporary_buffer deprecated and calls it from
  # std::stable_sort, which Clang reports at every stable_sort; this turns off libstdc++'s
  # deprecation marks only (Qt's and ours stay).
  target_compile_options(${target} PRIVATE -U__DEPRECATED)
  target_compile_definitions(${target} PRIVATE QT_NO_FOREACH)
  if(PELORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PELORA_UNITY_BATCH})
  endif()
endfunction()

# A shared library that must resolve every symbol when it is linked (logic that calls into
# widgets fails here). Not in the sanitised build: the sanitizer runtimes live in the program, so
# their symbols stay undefined in the libraries until a program loads them.
function(pelora_no_undefined target)
  if(NOT PELORA_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# One precompiled header for the whole tree: the Qt Core/Gui/Network, JSON and coroutine headers
# nearly every file includes. It is built once, by its own target, with no target-specific
# macro, and reused by every target that links those Qt modules (a header built with macros
# the user lacks is refused). Off by default: with unity batches, mapping the 160 MB header
# into every batch cost more CPU time than parsing the headers saved.
option(PELORA_PCH "Reuse one precompiled header across targets" OFF)
if(PELORA_PCH)
  add_library(pelora_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pelora_pch.cpp)
  target_link_libraries(pelora_pch PRIVATE Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)
  target_compile_definitions(pelora_pch PRIVATE QT_NO_FOREACH)
  target_compile_options(pelora_pch PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_precompile_headers(pelora_pch PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
    <QtCore/QVariant> <QtCore/QPointer> <QtCore/QTimer> <QtCore/QDateTime> <QtCore/QUrl>
    <QtCore/QDebug> <QtCore/QLoggingCategory> <QtGui/QColor> <QtGui/QFont>
    <QtNetwork/QNetworkReply>
    <memory> <optional> <functional> <vector> <string>
    <nlohmann/json.hpp> <qcoro/qcorotask.h>)
endif()

function(pelora_use_pch target)
  if(PELORA_PCH)
    target_precompile_headers(${target} REUSE_FROM pelora_pch)
  endif()
endfunction()

# Test code is compiled without optimisation: it runs briefly, and optimising gtest's and the
# fixtures' templates was a third of a clean build. The libraries under test keep -O2.
function(pelora_test_target_defaults target)
  pelora_target_defaults(${target})
  target_compile_options(${target} PRIVATE -O0)
endfunction()
