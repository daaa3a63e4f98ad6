# Install rules and the CMake and pkg-config packages.
include(CMakePackageConfigHelpers)

set(TESSAREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessarel)

install(TARGETS Tessarel TessarelDeviceDb TessarelDesign
  EXPORT TessarelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES
  ${PROJECT_SOURCE_DIR}/include/tessarel/Tessarel.h
  ${PROJECT_SOURCE_DIR}/include/tessarel/Vocabulary.h
  ${PROJECT_SOURCE_DIR}/include/tessarel/PowerTerms.h
  ${PROJECT_SOURCE_DIR}/include/tessarel/Export.h
  ${PROJECT_SOURCE_DIR}/include/tessarel/DeviceDatabase.h
  ${PROJECT_SOURCE_DIR}/include/tessarel/DeviceDbExport.h
  ${PROJECT_SOURCE_DIR}/include/tessarel/Design.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tessarel/design/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarel/design
  FILES_MATCHING PATTERN "*.h")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/devices/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tessarel/devices
  FILES_MATCHING PATTERN "*.json")

install(EXPORT TessarelTargets
  NAMESPACE Tessarel::
  DESTINATION ${TESSAREL_CMAKE_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/TessarelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TessarelConfig.cmake
  INSTALL_DESTINATION ${TESSAREL_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/TessarelConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TessarelConfig.cmake
  ${PROJECT_BINARY_DIR}/TessarelConfigVersion.cmake
  DESTINATION ${TESSAREL_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that the tree works
# wherever it is installed (cmake --install --prefix, a staged copy). An
# absolute library folder keeps an absolute prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TESSAREL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TESSAREL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessarel.pc.in
  ${PROJECT_BINARY_DIR}/tessarel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessarel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
