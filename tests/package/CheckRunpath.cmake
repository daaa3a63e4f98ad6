# Reads the run path of every program, library and module built (and of the
# staged install, once it is there): each entry must be an absolute
# directory or one relative to $ORIGIN. An empty entry, or one relative to
# the working directory, lets a library of the same name in whatever
# directory the program runs from be loaded instead.
#
#   cmake -DREADELF=readelf -DDIRS="build;stage" -P CheckRunpath.cmake
cmake_minimum_required(VERSION 3.20)

set(checked 0)
set(failures "")
foreach(dir IN LISTS DIRS)
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${dir}/*")
  foreach(file IN LISTS candidates)
    if(file MATCHES "/CMakeFiles/|/tests/package/(consumer|design_consumer)/|\\.(o|a|cmake|txt|py|pyc|json|csv|log|h|cpp)$")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic
                    ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" paths "${dynamic}")
    foreach(line IN LISTS paths)
      string(REGEX REPLACE ".*\\[([^]\n]*)\\]" "\\1" path "${line}")
      # Entries one by one, the empty ones too (a CMake list would drop them).
      set(rest "${path}:")
      while(NOT rest STREQUAL "")
        string(FIND "${rest}" ":" colon)
        string(SUBSTRING "${rest}" 0 ${colon} entry)
        math(EXPR next "${colon} + 1")
        string(SUBSTRING "${rest}" ${next} -1 rest)
        if(entry STREQUAL "")
          list(APPEND failures "${file}: an empty entry in '${path}'")
        elseif(NOT entry MATCHES "^/" AND NOT entry MATCHES "^\\$ORIGIN(/|$)")
          list(APPEND failures "${file}: '${entry}' is neither absolute nor relative to $ORIGIN")
        endif()
      endwhile()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no program or library found in ${DIRS}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "run paths that reach the working directory:\n  ${text}")
endif()
message(STATUS "${checked} programs, libraries and modules: every run path entry absolute or from $ORIGIN")
