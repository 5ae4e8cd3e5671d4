# Fails when a file of a library or test executable includes a header by a
# quoted path that is not rooted: one with a "." or ".." component, one
# whose first component is none of the include roots' top folders (ROOTS),
# or one that names a file beside the including file (but for a file in
# the root folder itself, TOP, where beside is the root). The compiler looks
# beside the including file before the include roots, so such an include
# would build whatever the layering says; rooted, it finds only what the
# target's include roots hold. Run by the build (cmake -P) before the
# target compiles, whenever one of its files changed:
#   cmake -DCONFIG=<file setting ROOTS, TOP and FILES> -DSTAMP=<file> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${CONFIG})

string(JOIN ", " _roots ${ROOTS})
set(_faults)
foreach(_file IN LISTS FILES)
  file(READ ${_file} _text)
  # One list element a line: what CMake would read as list syntax is
  # neutralised first (none of it can stand in an include's path).
  string(REPLACE "\\" "/" _text "${_text}")
  string(REPLACE ";" "," _text "${_text}")
  string(REPLACE "[" "(" _text "${_text}")
  string(REPLACE "]" ")" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  get_filename_component(_beside ${_file} DIRECTORY)
  set(_number 0)
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      continue()
    endif()
    set(_path "${CMAKE_MATCH_1}")
    string(REPLACE "/" ";" _parts "${_path}")
    list(GET _parts 0 _first)
    set(_why)
    if("." IN_LIST _parts OR ".." IN_LIST _parts)
      set(_why "a relative include")
    elseif(NOT _first IN_LIST ROOTS)
      set(_why "an include not rooted at one of ${_roots}")
    elseif(NOT _beside STREQUAL TOP AND EXISTS ${_beside}/${_path})
      set(_why "an include that names a file beside this one")
    endif()
    if(_why)
      list(APPEND _faults "${_file}:${_number}: error: ${_why}: \"${_path}\" (name it by its path from its root)")
    endif()
  endforeach()
endforeach()

if(_faults)
  foreach(_fault IN LISTS _faults)
    message(NOTICE "${_fault}")
  endforeach()
  list(LENGTH _faults _count)
  message(FATAL_ERROR "${_count} include(s) that the include roots do not govern")
endif()
file(TOUCH ${STAMP})
