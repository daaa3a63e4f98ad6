# Builds the consumer project against the staged install STAGE and runs it
# with PART, one of the installed sample parts. HOW is "cmake" (the CMake
# package) or "pkg-config" (tessarel.pc). FLAGS: extra compile and link
# flags (the sanitizers of a sanitized build). PC_MODULE: the pkg-config
# module (default tessarel).
set(work "${WORK_DIR}/${HOW}")
if(NOT PC_MODULE)
  set(PC_MODULE tessarel)
endif()
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(HOW STREQUAL "cmake")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${work}"
    "-DCMAKE_PREFIX_PATH=${STAGE}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${FLAGS}")
  run("${CMAKE_COMMAND}" --build "${work}")
elseif(HOW STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} "${STAGE}/${LIBDIR}/pkgconfig")
  run(pkg-config --cflags --libs ${PC_MODULE})
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  run(pkg-config --variable=libdir ${PC_MODULE})
  string(STRIP "${run_output}" libdir)
  run("${CXX}" ${extra} "${SOURCE_DIR}/main.cpp" ${pc_flags} "-Wl,-rpath,${libdir}" -o consumer)
else()
  message(FATAL_ERROR "HOW must be cmake or pkg-config")
endif()

set(ENV{TESSAREL_DEVICE_PATH} "")
run("${work}/consumer" "${PART}")
message(STATUS "${run_output}")
