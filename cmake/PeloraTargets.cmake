# Shared compile settings for every target of the tree.

# Unity builds: each target compiles its sources in a few large batches, so the Qt, JSON and
# coroutine headers are parsed once a batch instead of once a file. PELORA_UNITY=OFF builds file
# by file (useful to check that each file includes what it uses).
option(PELORA_UNITY "Compile each target in unity batches" ON)
set(PELORA_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")
# Test programs in smaller batches: with the precompiled headers a batch's own parsing is cheap,
# so a clean two-core build took no longer with 8 (493 s against 525 s) and an edit of a test
# recompiles half as many files.
set(PELORA_TEST_UNITY_BATCH 8 CACHE STRING "Source files per unity batch of a test program")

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
  pelora_register_pch(${target} lib)
endfunction()

# A shared library that must resolve every symbol when it is linked (logic that calls into
# widgets fails here). Not in the sanitised build: the sanitizer runtimes live in the program, so
# their symbols stay undefined in the libraries until a program loads them.
function(pelora_no_undefined target)
  if(NOT PELORA_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Precompiled headers: the Qt, JSON, coroutine and test headers that nearly every file includes
# cost a few seconds of parsing in each unity batch, several minutes of a clean two-core build.
# A header is reused only where the compiler accepts it (same optimisation level), and a logic
# target never gets the widgets one (its QtWidgets includes must keep failing), so there are four:
# libraries and programs, and test code (-O0), each without and with Qt Widgets. Each target that
# takes the shared defaults reuses one; which, is decided once every target is known (see
# pelora_assign_pch below). PELORA_PCH=OFF builds without (to check that each file includes
# what it uses, with PELORA_UNITY=OFF).
option(PELORA_PCH "Reuse precompiled headers across targets" ON)
set(PELORA_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
  <QtCore/QSet> <QtCore/QVariant> <QtCore/QPointer> <QtCore/QTimer> <QtCore/QDateTime>
  <QtCore/QUrl> <QtCore/QFile> <QtCore/QDir> <QtCore/QDebug> <QtCore/QLoggingCategory>
  <QtCore/QRegularExpression> <QtCore/QVariantAnimation>
  <QtGui/QColor> <QtGui/QFont> <QtGui/QPainter> <QtGui/QImage>
  <QtNetwork/QNetworkReply>
  <algorithm> <memory> <optional> <functional> <vector> <string> <chrono>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>)
set(PELORA_PCH_WIDGETS_HEADERS
  <QtWidgets/QWidget> <QtWidgets/QBoxLayout> <QtWidgets/QLabel> <QtWidgets/QApplication>
  <QtWidgets/QScrollArea> <QtWidgets/QLineEdit> <QtWidgets/QAbstractButton>)
set(PELORA_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h> <QtTest/QTest> <QtTest/QSignalSpy>)

function(pelora_pch_host name test widgets)
  add_library(${name} STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pelora_pch.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)
  set(headers ${PELORA_PCH_HEADERS})
  if(widgets)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    list(APPEND headers ${PELORA_PCH_WIDGETS_HEADERS})
  endif()
  if(test)
    # Qt Test's headers without its target: that defines the calling target's own folders
    # (QT_TESTCASE_BUILDDIR), which a shared header must not fix.
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE QT_TESTLIB_LIB)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    list(APPEND headers ${PELORA_PCH_TEST_HEADERS})
    target_compile_options(${name} PRIVATE -O0 -U_FORTIFY_SOURCE)
  endif()
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -U__DEPRECATED)
  target_compile_definitions(${name} PRIVATE QT_NO_FOREACH)
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Every target of the shared defaults, and its kind (lib or test), for pelora_assign_pch.
function(pelora_register_pch target kind)
  if(PELORA_PCH)
    set_property(GLOBAL APPEND PROPERTY PELORA_PCH_TARGETS ${target})
    set_property(TARGET ${target} PROPERTY PELORA_PCH_KIND ${kind})
  endif()
endfunction()

# The targets that target links, directly or through the libraries it links, into out.
function(pelora_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(TARGET ${t})
      get_target_property(aliased ${t} ALIASED_TARGET)
      if(aliased)
        set(t ${aliased})
        list(APPEND seen ${t})
      endif()
      get_target_property(imported ${t} IMPORTED)
      set(libs "")
      if(NOT imported)
        get_target_property(libs ${t} LINK_LIBRARIES)
      endif()
      get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
      foreach(lib IN LISTS libs ilibs)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib AND NOT lib MATCHES "^\\$<" AND NOT lib MATCHES "-NOTFOUND$")
          list(APPEND queue ${lib})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Runs after the whole tree is configured: each registered target reuses the header of its kind,
# with widgets only when it links them and is not a logic target (cmake/logic_only).
function(pelora_assign_pch)
  # Made here, at the end of the top folder, so they take every option the tree adds to its
  # targets (the sanitised build's among them).
  pelora_pch_host(pelora_pch_lib FALSE FALSE)
  pelora_pch_host(pelora_pch_lib_widgets FALSE TRUE)
  if(TARGET GTest::gtest)
    pelora_pch_host(pelora_pch_test TRUE FALSE)
    pelora_pch_host(pelora_pch_test_widgets TRUE TRUE)
  endif()
  get_property(targets GLOBAL PROPERTY PELORA_PCH_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} PELORA_PCH_KIND)
    get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
    pelora_link_closure(${target} linked)
    # Qt Core makes its users position-independent (-fPIC), as the headers were built; a
    # program without Qt (-fPIE) cannot take them.
    if(NOT "Qt6::Core" IN_LIST linked)
      continue()
    endif()
    set(widgets FALSE)
    if("Qt6::Widgets" IN_LIST linked AND NOT dirs MATCHES "/cmake/logic_only")
      set(widgets TRUE)
    endif()
    set(host pelora_pch_${kind})
    if(widgets)
      string(APPEND host _widgets)
    endif()
    if(NOT TARGET ${host})
      message(FATAL_ERROR "no precompiled header ${host} for ${target}")
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    # Each source includes the moc file of its own header (#include "moc_<name>.cpp"), so moc's
    # code compiles inside the unity batches and AUTOMOC's own translation unit stays empty:
    # without the header it costs nothing, where loading the header took about two seconds a
    # target.
    get_target_property(bindir ${target} BINARY_DIR)
    set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

if(PELORA_PCH)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pelora_assign_pch)
endif()

# Test code is compiled without optimisation: it runs briefly, and optimising gtest's and the
# fixtures' templates was a third of a clean build. The libraries under test keep -O2. Without
# optimisation glibc cannot fortify (and warns that it cannot): the tests go without it.
function(pelora_test_target_defaults target)
  pelora_target_defaults(${target})
  if(PELORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${PELORA_TEST_UNITY_BATCH})
  endif()
  target_compile_options(${target} PRIVATE -O0 -U_FORTIFY_SOURCE)
  pelora_register_pch(${target} test)
endfunction()
