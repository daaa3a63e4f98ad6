# Installs the build tree BUILD_DIR into a fresh STAGE folder.
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE} failed: ${status}")
endif()
foreach(file "${LIBDIR}/libTessarel.so" "${LIBDIR}/libTessarelDeviceDb.so" "${LIBDIR}/libTessarelDesign.so"
    "include/tessarel/Tessarel.h" "include/tessarel/Version.h" "include/tessarel/Design.h" "include/tessarel/design/Estimator.h"
    "${LIBDIR}/cmake/Tessarel/TessarelConfig.cmake"
    "${LIBDIR}/cmake/Tessarel/TessarelConfigVersion.cmake" "${LIBDIR}/pkgconfig/tessarel.pc")
  if(NOT EXISTS "${STAGE}/${file}")
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()
if(WITH_HOST AND NOT EXISTS "${STAGE}/bin/tessarel")
  message(FATAL_ERROR "the install lacks bin/tessarel")
endif()
file(GLOB devices "${STAGE}/share/tessarel/devices/*.json")
if(NOT devices)
  message(FATAL_ERROR "the install lacks the sample devices in share/tessarel/devices")
endif()
