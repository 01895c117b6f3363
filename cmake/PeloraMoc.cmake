# moc reads every header it can reach on its include path, the compiler's and the C++ library's
# too, although nothing there is anything moc acts on: about half of each moc run (1 s of 2 a
# header, several minutes of a clean two-core build) went into reading them. Every AUTOMOC target
# runs moc through a wrapper that leaves the compiler's own include folders out; Qt's, QCoro's
# and ours stay, so the generated code is the same, byte for byte.

function(pelora_moc_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    pelora_moc_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(pelora_use_moc_wrapper)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    return()
  endif()
  set(patterns "")
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(patterns)
      string(APPEND patterns "|")
    endif()
    string(APPEND patterns "\"-I${dir}\"")
  endforeach()
  if(NOT patterns)
    return()
  endif()
  set(wrapper ${CMAKE_BINARY_DIR}/pelora-moc)
  file(CONFIGURE OUTPUT ${wrapper}.in @ONLY CONTENT [=[#!/bin/sh
# moc without the compiler's own include folders (made by cmake/PeloraMoc.cmake).
n=$#
while [ "$n" -gt 0 ]; do
  arg=$1
  shift
  n=$((n - 1))
  case "$arg" in
    @patterns@) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "@moc@" "$@"
]=])
  file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                    WORLD_EXECUTE)
  pelora_moc_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(imported ${target} IMPORTED)
    if(automoc AND NOT imported)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pelora_use_moc_wrapper)
