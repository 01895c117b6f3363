# Plants each fault the include-order check names in a small tree of its own and runs the check
# over it: the clean tree passes, and every planted fault fails with its own message.
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P include_order_faults.cmake

cmake_minimum_required(VERSION 3.25)

set(checker ${SOURCE_DIR}/cmake/check_include_order.cmake)
set(failures)

# Writes the clean tree into dir: app/low below app/high, each with logic and widgets.
function(write_clean_tree dir)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/order.cmake "set(PELORA_DOMAIN_ORDER app/low app/high)\n")
  file(WRITE ${dir}/app/low/low.h "#pragma once\n#include <QtCore/QString>\n#include <net/if.h>\n")
  file(WRITE ${dir}/app/low/low.cpp "#include \"low/low.h\"\n#include \"low.h\"\n")
  file(WRITE ${dir}/app/low/widgets/low_view.h "#pragma once\n#include \"low/low.h\"\n")
  file(WRITE ${dir}/app/low/screens/low_page.h "#pragma once\n#include \"low/widgets/low_view.h\"\n")
  file(WRITE ${dir}/app/high/high.h "#pragma once\n#include <low/low.h>\n")
  file(WRITE ${dir}/app/high/high.cpp "#include \"high/high.h\"\n#include \"low/widgets/low_view.h\"\n")
endfunction()

# Plants one fault (files and their texts, given in pairs after expected) and runs the check; the
# run must end as expected: "pass", or failing with a text its output holds.
function(check_case name expected)
  set(dir ${WORK_DIR}/${name})
  write_clean_tree(${dir})
  set(planted ${ARGN})
  while(planted)
    list(POP_FRONT planted file text)
    file(WRITE ${dir}/${file} "${text}")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DORDER_FILE=${dir}/order.cmake -P ${checker}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: the clean tree failed:\n${all}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: the planted fault passed the check")
  else()
    string(FIND "${all}" "${expected}" at)
    if(at LESS 0)
      list(APPEND failures "${name}: failed, but without \"${expected}\":\n${all}")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(up "app/low/low.cpp -> app/high/high.h (app/low comes before app/high)")
check_case(clean pass)
check_case(quoted_back_edge "${up}" app/low/low.cpp "#include \"high/high.h\"\n")
check_case(angle_back_edge "${up}" app/low/low.cpp "#include <high/high.h>\n")
check_case(angle_spaced "${up}" app/low/low.cpp "  #  include<high/high.h>\n")
check_case(hpp_includes "app/low/extra.hpp -> app/high/high.h"
  app/low/extra.hpp "#pragma once\n#include \"high/high.h\"\n")
check_case(hpp_included "app/low/low.cpp -> app/high/part.hpp"
  app/high/part.hpp "#pragma once\n" app/low/low.cpp "#include \"high/part.hpp\"\n")
check_case(macro_include "Includes through a macro"
  app/low/low.cpp "#define LOW_PART \"high/high.h\"\n#include LOW_PART\n")
check_case(logic_includes_widgets "app/low/low.cpp -> app/low/widgets/low_view.h"
  app/low/low.cpp "#include \"low/widgets/low_view.h\"\n")
check_case(widgets_include_screens "app/low/widgets/low_view.h -> app/low/screens/low_page.h"
  app/low/widgets/low_view.h "#pragma once\n#include \"low/screens/low_page.h\"\n")
check_case(unplaced_file "Files in no place" app/stray/stray.cpp "int stray;\n")

# The tunnel placed above the App: the order alone would let it include app/, its own rule does not.
set(tunnel_order "set(PELORA_DOMAIN_ORDER shared app/low app/high plugins Tunvale)
set(PELORA_TUNVALE_MAY_INCLUDE shared plugins Tunvale)\n")
set(tunnel_parts order.cmake "${tunnel_order}" shared/group.h "#pragma once\n"
  plugins/engine/files.h "#pragma once\n#include \"group.h\"\n" Tunvale/tunnel.h "#pragma once\n")
check_case(tunnel_own_includes pass ${tunnel_parts}
  Tunvale/tunnel.cpp "#include \"tunnel.h\"\n#include \"group.h\"\n#include <engine/files.h>\n")
check_case(tunnel_includes_app "Tunvale/tunnel.cpp -> app/low/low.h (Tunvale includes only shared, plugins, Tunvale)"
  ${tunnel_parts} Tunvale/tunnel.cpp "#include \"tunnel.h\"\n#include \"low/low.h\"\n")

# A place that names nothing: the order lists app/nothing.
set(dir ${WORK_DIR}/empty_place)
write_clean_tree(${dir})
file(WRITE ${dir}/order.cmake "set(PELORA_DOMAIN_ORDER app/low app/nothing app/high)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DORDER_FILE=${dir}/order.cmake -P ${checker}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "name no folder or" OR NOT "${out}${err}" MATCHES "app/nothing")
  list(APPEND failures "empty_place: app/nothing was accepted:\n${out}${err}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "include order check: every planted fault fails")
