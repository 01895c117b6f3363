# pelora_place(<place> [DEPENDS <place>...]): declares a place of the tree (a folder, or one file
# named without its extension) and the places its files may include and call. cmake/PeloraPlaces.cmake
# holds every declaration; the include scan (cmake/check_include_order.cmake), the place libraries
# (cmake/PeloraPlaceLibraries.cmake) and the architecture diagram (cmake/draw_places.cmake) all read
# them. A place names its dependencies after their own declarations, so the places form no circle.
macro(pelora_place place)
  cmake_parse_arguments(_pp "" "" "DEPENDS" ${ARGN})
  if(_pp_UNPARSED_ARGUMENTS)
    list(APPEND PELORA_PLACE_ERRORS "${place}: unknown words ${_pp_UNPARSED_ARGUMENTS}")
  endif()
  if("${place}" IN_LIST PELORA_PLACES)
    list(APPEND PELORA_PLACE_ERRORS "${place} is declared twice")
  endif()
  foreach(_pp_dep IN LISTS _pp_DEPENDS)
    if(NOT "${_pp_dep}" IN_LIST PELORA_PLACES)
      list(APPEND PELORA_PLACE_ERRORS "${place} depends on ${_pp_dep}, which is not declared before it")
    endif()
  endforeach()
  list(APPEND PELORA_PLACES "${place}")
  set(PELORA_PLACE_DEPENDS_${place} ${_pp_DEPENDS})
endmacro()

# Reads the declarations of <file> (PELORA_PLACES, PELORA_PLACE_DEPENDS_<place>) and stops with
# every one that does not hold.
macro(pelora_read_places file)
  set(PELORA_PLACES)
  set(PELORA_PLACE_ERRORS)
  include(${file})
  if(PELORA_PLACE_ERRORS)
    list(JOIN PELORA_PLACE_ERRORS "\n  " _pp_text)
    message(FATAL_ERROR "Declarations of ${file} that do not hold:\n  ${_pp_text}")
  endif()
endmacro()
