# Plants each fault the include-order check names in a small tree of its own and runs the check
# over it: the clean tree passes, and every planted fault fails with its own message.
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P include_order_faults.cmake

cmake_minimum_required(VERSION 3.25)

set(checker ${SOURCE_DIR}/cmake/check_include_order.cmake)
set(failures)

# Writes the clean tree into dir: app/high depends on app/low, each with logic and widgets.
function(write_clean_tree dir)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/order.cmake "pelora_place(app/low)\npelora_place(app/high DEPENDS app/low)\n")
  file(WRITE ${dir}/app/low/low.h "#pragma once\n#include <QtCore/QString>\n#include <net/if.h>\n")
  file(WRITE ${dir}/app/low/low.cpp "#include \"low/low.h\"\n#include \"low.h\"\n")
  file(WRITE ${dir}/app/low/widgets/low_view.h "#pragma once\n#include \"low/low.h\"\n")
  file(WRITE ${dir}/app/low/screens/low_page.h "#pragma once\n#include \"low/widgets/low_view.h\"\n")
  file(WRITE ${dir}/app/high/high.h "#pragma once\n#include <low/low.h>\n")
  file(WRITE ${dir}/app/high/high.cpp "#include \"high/high.h\"\n")
  file(WRITE ${dir}/app/high/widgets/high_view.cpp "#include \"high/high.h\"\n#include \"low/widgets/low_view.h\"\n")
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
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DPLACES_FILE=${dir}/order.cmake -P ${checker}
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

set(up "app/low/low.cpp -> app/high/high.h (app/low does not declare app/high)")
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
# Includes hidden from a line-by-line reading: the preprocessor drops comments before it reads a
# directive, joins lines at a backslash and reads %: as #.
check_case(after_comment "${up}" app/low/low.cpp "/* the view */ #include \"high/high.h\"\n")
check_case(after_comments "${up}" app/low/low.cpp "/**/ /* a */\t#include <high/high.h>\n")
check_case(comment_in_directive "${up}" app/low/low.cpp "# /* a */ include /* b */ \"high/high.h\"\n")
check_case(after_block_comment "${up}" app/low/low.cpp "/* the view,\n   kept */ #include \"high/high.h\"\n")
check_case(digraph "${up}" app/low/low.cpp "%:include \"high/high.h\"\n")
check_case(joined_lines "${up}" app/low/low.cpp "#inc\\\nlude \\\n\"high/high.h\"\n")
check_case(commented_out pass app/low/low.cpp "// #include \"high/high.h\"\n/* #include \"high/high.h\" */\n")
# Declarations: a dependency not declared, or declared before its own place.
check_case(undeclared_neighbour "app/high/high.cpp -> app/side/side.h (app/high does not declare app/side)"
  order.cmake "pelora_place(app/low)\npelora_place(app/side)\npelora_place(app/high DEPENDS app/low)\n"
  app/side/side.h "#pragma once\n" app/high/high.cpp "#include \"side/side.h\"\n")
check_case(declared_after "app/low depends on app/high, which is not declared before it"
  order.cmake "pelora_place(app/low DEPENDS app/high)\npelora_place(app/high DEPENDS app/low)\n")
check_case(logic_includes_other_widgets "(the logic of app/high includes no widgets or screens)"
  app/high/high.cpp "#include \"low/widgets/low_view.h\"\n")
check_case(logic_includes_widgets "app/low/low.cpp -> app/low/widgets/low_view.h"
  app/low/low.cpp "#include \"low/widgets/low_view.h\"\n")
check_case(widgets_include_screens "app/low/widgets/low_view.h -> app/low/screens/low_page.h"
  app/low/widgets/low_view.h "#pragma once\n#include \"low/screens/low_page.h\"\n")
check_case(unplaced_file "Files in no place" app/stray/stray.cpp "int stray;\n")

# Includes the scan once missed: template parts, headers without an extension, #import and
# #include_next, and paths that climb into the tests or the program.
check_case(inc_includes "app/low/table.inc -> app/high/high.h"
  app/low/table.inc "#include \"high/high.h\"\n")
check_case(tpp_included "app/low/low.cpp -> app/high/impl.tpp"
  app/high/impl.tpp "#pragma once\n" app/low/low.cpp "#include \"high/impl.tpp\"\n")
check_case(extensionless_included "app/low/low.cpp -> app/high/HighThing"
  app/high/HighThing "#pragma once\n" app/low/low.cpp "#include <high/HighThing>\n")
check_case(extensionless_includes "app/low/LowThing -> app/high/high.h"
  app/low/LowThing "#pragma once\n#include \"high/high.h\"\n")
check_case(import_directive "${up}" app/low/low.cpp "#import \"high/high.h\"\n")
check_case(include_next_directive "${up}" app/low/low.cpp "#include_next <high/high.h>\n")
set(reach "(no product file includes tests/ or host/)")
check_case(climbs_into_tests "app/low/low.cpp -> tests/fakes/fake_low.h ${reach}"
  tests/fakes/fake_low.h "#pragma once\n" app/low/low.cpp "#include \"../../tests/fakes/fake_low.h\"\n")
check_case(rooted_in_host "app/high/high.cpp -> host/host_module.h ${reach}"
  host/host_module.h "#pragma once\n" app/high/high.cpp "#include \"host/host_module.h\"\n")

# Circles inside a place: a header with its source is one unit, so a.cpp -> b.h and b.cpp -> a.h
# close one; a circle the order file lists as known passes until it grows or goes.
set(pair app/low/a.h "#pragma once\n" app/low/b.h "#pragma once\n"
  app/low/a.cpp "#include \"low/a.h\"\n#include \"low/b.h\"\n")
set(circle_pair ${pair} app/low/b.cpp "#include \"low/b.h\"\n#include \"low/a.h\"\n")
check_case(circle_of_two "app/low/a.cpp -> app/low/b, app/low/b.cpp -> app/low/a" ${circle_pair})
check_case(no_circle pass ${pair})
check_case(circle_of_headers "circle(s) of includes inside a place"
  app/low/a.h "#pragma once\n#include \"c.h\"\n" app/low/c.h "#pragma once\n#include \"a.h\"\n")
set(known "pelora_place(app/low)\npelora_place(app/high DEPENDS app/low)\nset(PELORA_KNOWN_CIRCLES \"app/low/a app/low/b\")\n")
check_case(known_circle pass ${circle_pair} order.cmake "${known}")
check_case(known_circle_grows "units: app/low/a app/low/b app/low/c" ${circle_pair} order.cmake "${known}"
  app/low/c.h "#pragma once\n#include \"low/a.h\"\n" app/low/b.h "#pragma once\n#include \"low/c.h\"\n")
check_case(known_circle_gone "gone (take them off the list)"
  ${pair} order.cmake "${known}")

# The tunnel: it declares shared and plugins; an include of the App is undeclared, and declaring
# the App fails its own rule.
set(tunnel_order "pelora_place(shared)\npelora_place(app/low)\npelora_place(app/high DEPENDS app/low)
pelora_place(plugins DEPENDS shared)\npelora_place(Tunvale DEPENDS shared plugins)
set(PELORA_TUNVALE_MAY_INCLUDE shared plugins Tunvale)\n")
set(tunnel_parts order.cmake "${tunnel_order}" shared/group.h "#pragma once\n"
  plugins/engine/files.h "#pragma once\n#include \"group.h\"\n" Tunvale/tunnel.h "#pragma once\n")
check_case(tunnel_own_includes pass ${tunnel_parts}
  Tunvale/tunnel.cpp "#include \"tunnel.h\"\n#include \"group.h\"\n#include <engine/files.h>\n")
check_case(tunnel_includes_app "Tunvale/tunnel.cpp -> app/low/low.h (Tunvale does not declare app/low)"
  ${tunnel_parts} Tunvale/tunnel.cpp "#include \"tunnel.h\"\n#include \"low/low.h\"\n")
string(REPLACE "Tunvale DEPENDS shared plugins" "Tunvale DEPENDS shared plugins app/low" app_order "${tunnel_order}")
check_case(tunnel_declares_app "Tunvale depends on app/low (Tunvale includes only shared, plugins, Tunvale)"
  ${tunnel_parts} order.cmake "${app_order}")

# A place that names nothing: the order lists app/nothing.
set(dir ${WORK_DIR}/empty_place)
write_clean_tree(${dir})
file(WRITE ${dir}/order.cmake "pelora_place(app/low)\npelora_place(app/nothing)\npelora_place(app/high DEPENDS app/low)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DPLACES_FILE=${dir}/order.cmake -P ${checker}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "name no folder or" OR NOT "${out}${err}" MATCHES "app/nothing")
  list(APPEND failures "empty_place: app/nothing was accepted:\n${out}${err}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "include order check: every planted fault fails")
