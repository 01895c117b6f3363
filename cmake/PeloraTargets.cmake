# Shared compile settings for every target of the tree.
set(PELORA_QT_PCH
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
  <QtCore/QVariant> <QtCore/QPointer> <QtCore/QTimer> <QtCore/QDateTime> <QtCore/QUrl>
  <QtCore/QDebug> <QtCore/QLoggingCategory>
  <memory> <optional> <functional> <vector> <string>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>)
set(PELORA_WIDGETS_PCH ${PELORA_QT_PCH}
  <QtGui/QColor> <QtGui/QFont> <QtGui/QPainter> <QtWidgets/QWidget> <QtWidgets/QLabel>
  <QtWidgets/QBoxLayout> <QtWidgets/QPushButton>)

function(pelora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE QT_NO_FOREACH)
endfunction()

# Precompiled headers: measured on this tree they cost more than they save (each target builds
# its own large header and every compile maps it), so they are off unless asked for.
option(PELORA_PCH "Precompile the Qt, JSON and coroutine headers per target" OFF)

function(pelora_pch target)
  if(NOT PELORA_PCH)
    return()
  endif()
  cmake_parse_arguments(P "WIDGETS" "" "" ${ARGN})
  if(P_WIDGETS)
    target_precompile_headers(${target} PRIVATE ${PELORA_WIDGETS_PCH})
  else()
    target_precompile_headers(${target} PRIVATE ${PELORA_QT_PCH})
  endif()
endfunction()

# Sources of one directory tree, split by the rule of the App: screens and widgets sit on top
# of the logic, which must not include QtWidgets.
function(pelora_collect_sources root out_logic out_ui)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
    RELATIVE ${root} ${root}/*.cpp ${root}/*.h)
  set(logic)
  set(ui)
  foreach(f IN LISTS all)
    if(f MATCHES "(^|/)(screens|widgets)/" OR NOT f MATCHES "/")
      list(APPEND ui ${root}/${f})
    else()
      list(APPEND logic ${root}/${f})
    endif()
  endforeach()
  set(${out_logic} ${logic} PARENT_SCOPE)
  set(${out_ui} ${ui} PARENT_SCOPE)
endfunction()
