# Writes the built-in library table: every JSON file under data/interfaces,
# data/parts and data/blocks, as (path, text) in that group order, each group
# by path bytes. Run at build time:
#   cmake -DDATA=<folder> -DOUT=<file.cpp> [-DFUNCTION=<name>] [-DSTRICT=ON] -P builtin_table.cmake
# STRICT (the program's own library) refuses a file outside the three
# folders, a name that is not an id and ".json", and text that is not UTF-8
# JSON, so that a stray or broken file stops the build instead of shipping
# as a load problem on every start.
if(NOT FUNCTION)
  set(FUNCTION builtin_entries)
endif()

# True when every byte sequence of `text` is well-formed UTF-8 (no overlong
# forms, no surrogates, nothing past U+10FFFF). Works on the hex digits, one
# byte a token, so the patterns cannot match across a byte boundary.
function(kv_is_utf8 text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  set(c "[89ab][0-9a-f] ")
  # Longest forms first: removing a shorter one could join the bytes around
  # it into a form that only looks whole.
  string(REGEX REPLACE "(f0 [9ab][0-9a-f]|f[1-3] [89ab][0-9a-f]|f4 8[0-9a-f]) ${c}${c}" ""
         bytes "${bytes}")
  string(REGEX REPLACE "(e0 [ab][0-9a-f]|e[1-9a-cef] [89ab][0-9a-f]|ed [89][0-9a-f]) ${c}" ""
         bytes "${bytes}")
  string(REGEX REPLACE "(c[2-9a-f]|d[0-9a-f]) ${c}" "" bytes "${bytes}")
  string(REGEX REPLACE "[0-7][0-9a-f] " "" bytes "${bytes}")
  if(bytes STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(STRICT)
  file(GLOB_RECURSE every RELATIVE ${DATA} LIST_DIRECTORIES false ${DATA}/*)
  list(SORT every)
  foreach(rel ${every})
    if(NOT rel MATCHES "^(interfaces|parts|blocks)/([^/]*)$")
      message(FATAL_ERROR "${rel}: library files go in interfaces/, parts/ or blocks/")
    endif()
    set(file_name "${CMAKE_MATCH_2}")
    string(LENGTH "${file_name}" length)
    if(NOT file_name MATCHES "^[a-z0-9][a-z0-9._-]*\\.json$" OR length GREATER 69)
      message(FATAL_ERROR "${rel}: a library file is named by its id (1 to 64 lower-case letters, "
                          "digits, '-', '_' or '.') and \".json\"")
    endif()
    file(READ ${DATA}/${rel} text)
    kv_is_utf8("${text}" utf8)
    if(NOT utf8)
      message(FATAL_ERROR "${rel}: not UTF-8 text")
    endif()
    string(JSON kind ERROR_VARIABLE json_error TYPE "${text}")
    if(json_error)
      message(FATAL_ERROR "${rel}: not JSON: ${json_error}")
    endif()
  endforeach()
endif()
set(body "")
set(count 0)
foreach(group interfaces parts blocks)
  file(GLOB files RELATIVE ${DATA} ${DATA}/${group}/*.json)
  list(SORT files COMPARE STRING CASE SENSITIVE)
  foreach(rel ${files})
    file(READ ${DATA}/${rel} text)
    string(FIND "${text}" ")kvlib\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${rel} holds the table's raw-string delimiter")
    endif()
    string(APPEND body "    {\"${rel}\", R\"kvlib(${text})kvlib\"},\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()
if(count EQUAL 0)
  set(table "std::span<const LibraryEntry> ${FUNCTION}() {\n  return {};\n}\n")
else()
  set(table "namespace {\nconst LibraryEntry TABLE[] = {\n${body}};\n}  // namespace\n\nstd::span<const LibraryEntry> ${FUNCTION}() {\n  return TABLE;\n}\n")
endif()
set(source "// Generated at build time from the library's data folder: the files built\n// into the program.\n#include \"kv-library/library.hpp\"\n\nnamespace kv_library {\n\n${table}\n}  // namespace kv_library\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE ${OUT} "${source}")
