# Plants calls into places that are not declared in a small tree of its own, built with the place
# libraries of cmake/PeloraPlaceLibraries.cmake: the clean tree links, and each planted call fails
# to link its place's check library, in the platform layers, the App (logic and widgets) and the
# tunnel alike.
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> [-DCXX_COMPILER=clang++-19]
#         [-DGENERATOR=Ninja] -P place_link_faults.cmake

cmake_minimum_required(VERSION 3.25)
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()

# The tree: plugins/base (a static library, as plugins/http), plugins/headers (headers only,
# handing on plugins/base), plugins/side (an object library, as a platform layer), app/low and
# app/high with logic and widgets (object libraries, as the App's), Tunvale/geo and Tunvale
# (static libraries, as the tunnel's). Each file defines one function and calls what its place
# declares.
set(places "pelora_place(plugins/base)
pelora_place(plugins/headers DEPENDS plugins/base)
pelora_place(plugins/side DEPENDS plugins/headers)
pelora_place(app/low DEPENDS plugins/side plugins/headers)
pelora_place(app/high DEPENDS app/low)
pelora_place(Tunvale/geo DEPENDS plugins/base)
pelora_place(Tunvale DEPENDS Tunvale/geo)
")
set(project "cmake_minimum_required(VERSION 3.25)
project(place_link_faults LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(PELORA_PCH OFF)
set(PELORA_PLACES_FILE \${CMAKE_SOURCE_DIR}/places.cmake)
include(${SOURCE_DIR}/cmake/PeloraTargets.cmake)
include(${SOURCE_DIR}/cmake/PeloraPlaceLibraries.cmake)
add_library(base STATIC base.cpp)
pelora_place_unit(plugins/base base)
add_library(side OBJECT side.cpp)
pelora_place_unit(plugins/side side)
add_library(low OBJECT low.cpp)
pelora_place_unit(app/low low)
add_library(low_ui OBJECT low_ui.cpp)
pelora_place_unit(app/low low_ui WIDGETS)
add_library(high OBJECT high.cpp)
pelora_place_unit(app/high high)
add_library(high_ui OBJECT high_ui.cpp)
pelora_place_unit(app/high high_ui WIDGETS)
add_library(geo STATIC geo.cpp)
pelora_place_unit(Tunvale/geo geo)
add_library(tunnel STATIC tunnel.cpp)
pelora_place_unit(Tunvale tunnel)
")
# Sources as name and text; "@" stands for ";", which would split the list.
set(clean
  base.cpp "int base() { return 1@ }\n"
  side.cpp "int base()@\nint side() { return base()@ }\n"
  low.cpp "int side()@\nint low() { return side()@ }\n"
  low_ui.cpp "int low()@\nint base()@\nint lowUi() { return low() + base()@ }\n"
  high.cpp "int low()@\nint high() { return low()@ }\n"
  high_ui.cpp "int high()@\nint lowUi()@\nint highUi() { return high() + lowUi()@ }\n"
  geo.cpp "int base()@\nint geo() { return base()@ }\n"
  tunnel.cpp "int geo()@\nint tunnel() { return geo()@ }\n")
# Each planted call, the check library that must fail and the symbol it misses.
set(planted
  side.cpp "int base()@\nint high()@\nint side() { return base() + high()@ }\n" plugins_side_layer high
  low.cpp "int side()@\nint lowUi()@\nint low() { return side() + lowUi()@ }\n" app_low_layer lowUi
  high_ui.cpp "int high()@\nint geo()@\nint highUi() { return high() + geo()@ }\n" app_high_ui_layer geo
  geo.cpp "int base()@\nint tunnel()@\nint geo() { return base() + tunnel()@ }\n" Tunvale_geo_layer tunnel
  tunnel.cpp "int geo()@\nint side()@\nint tunnel() { return geo() + side()@ }\n" Tunvale_layer side)

function(write_files dir files)
  while(files)
    list(POP_FRONT files name text)
    string(REPLACE "@" ";" text "${text}")
    file(WRITE ${dir}/${name} "${text}")
  endwhile()
endfunction()

function(build dir out_result out_log)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build --target pelora_place_checks
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_log} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures)
set(dir ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${dir})
file(WRITE ${dir}/CMakeLists.txt "${project}")
file(WRITE ${dir}/places.cmake "${places}")
write_files(${dir} "${clean}")
set(rest ${clean})
while(rest)
  list(POP_FRONT rest name text)
  set(clean_${name} "${text}")
endwhile()
set(compiler)
if(CXX_COMPILER)
  set(compiler -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -G ${GENERATOR} ${compiler}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the tree did not configure:\n${out}${err}")
endif()
build(${dir} result log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the clean tree did not link:\n${log}")
endif()

# One planted call at a time, in the tree built clean: its check library fails on its symbol.
set(rest ${planted})
while(rest)
  list(POP_FRONT rest name text library symbol)
  write_files(${dir} "${name};${text}")
  build(${dir} result log)
  string(REGEX MATCH "FAILED: [^\n]*lib${library}\\.so" failed "${log}")
  # lld's words, or ld.bfd's.
  if(result EQUAL 0 OR NOT failed OR NOT log MATCHES "undefined (symbol: |reference to .)${symbol}\\(\\)")
    list(APPEND failures "${library}: the call to ${symbol}() it does not declare did not fail it:\n${log}")
  endif()
  write_files(${dir} "${name};${clean_${name}}")
endwhile()
build(${dir} result log)
if(NOT result EQUAL 0)
  list(APPEND failures "the clean tree did not link again:\n${log}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "place libraries: every planted call fails to link")
