# The installed tessarel program runs from the stage and, with no device
# path set, serves the sample devices installed beside its library.
set(ENV{TESSAREL_DEVICE_PATH} "")
execute_process(COMMAND "${STAGE}/bin/tessarel" parts
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed tessarel failed (${status}):\n${out}\n${err}")
endif()
string(FIND "${out}" "${PART}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed tessarel does not list ${PART}:\n${out}")
endif()
string(FIND "${out}" "${STAGE}/share/tessarel/devices/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the parts do not come from ${STAGE}/share/tessarel/devices:\n${out}")
endif()
