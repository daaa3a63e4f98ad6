# Each page of PAGES formats without a warning (man --warnings) and has a
# NAME line that lexgrog reads as "name - summary"; tessarel(1) has a
# section for every command.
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
    foreach(wanted "SYNOPSIS" "COMMANDS" "   parts" "   estimate" "   batch" "   check-devices"
        "EXIT STATUS" "ENVIRONMENT" "TESSAREL_DEVICE_PATH" "EXAMPLES" "SEE ALSO")
      string(FIND "${text}" "${wanted}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${page} lacks '${wanted}':\n${text}")
      endif()
    endforeach()
  endif()
  message(STATUS "${whatis}")
endforeach()
