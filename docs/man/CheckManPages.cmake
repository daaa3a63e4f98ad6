# Each page of PAGES formats without a warning (man --warnings) and has a
# NAME line that lexgrog reads as "name - summary"; tessarel(1) has its
# sections and one for every sub-command that PROGRAM (when given) lists in
# its --help.
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MAN} --warnings -E UTF-8 -l ${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man --warnings ${page} (${status}):\n${warnings}")
  endif()
  execute_process(COMMAND ${LEXGROG} ${page}
    RESULT_VARIABLE status OUTPUT_VARIABLE whatis ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"[a-z-]+ - [^\"]+\"")
    message(FATAL_ERROR "lexgrog finds no NAME line in ${page}:\n${whatis}${err}")
  endif()
  get_filename_component(name ${page} NAME)
  if(name STREQUAL "tessarel.1")
    set(commands "")
    if(PROGRAM)
      execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
      string(REGEX REPLACE ".*\nSubcommands:\n" "" help "${help}")
      string(REGEX REPLACE "\n\n.*" "" help "${help}")
      string(REGEX MATCHALL "(^|\n)  [a-z-]+" commands "${help}")
      list(TRANSFORM commands REPLACE "^\n?  " "   ")
      if(NOT commands)
        message(FATAL_ERROR "no sub-commands in the --help of ${PROGRAM}")
      endif()
    endif()
    foreach(wanted "SYNOPSIS" "COMMANDS" "   parts" "   estimate" "   batch" "   check-devices" ${commands}
        "EXIT STATUS" "ENVIRONMENT" "TESSAREL_DEVICE_PATH" "EXAMPLES" "SEE ALSO")
      string(FIND "${text}" "${wanted}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${page} lacks '${wanted}':\n${text}")
      endif()
    endforeach()
  endif()
  string(STRIP "${whatis}" whatis)
  message(STATUS "${whatis}")
endforeach()
