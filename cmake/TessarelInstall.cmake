# Install rules and the CMake and pkg-config packages.
include(CMakePackageConfigHelpers)

set(TESSAREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessarel)

# Each library is its own component (its own runtime package, see
# TessarelPackaging.cmake); the links for linking go with the headers.
foreach(library Tessarel TessarelDeviceDb TessarelDesign)
  string(TOLOWER "lib${library}" component)
  install(TARGETS ${library}
    EXPORT TessarelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

# Every public header (include/tessarel/ and its folders), and the
# generated one. The activity library is the program's own for now: its
# headers stay in the tree; so do the shared text helpers (text/), which are
# no library's interface.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tessarel/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarel COMPONENT dev
  FILES_MATCHING PATTERN "*.h" PATTERN "activity" EXCLUDE PATTERN "text" EXCLUDE)
install(FILES ${TESSAREL_GENERATED_INCLUDE_DIR}/tessarel/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarel COMPONENT dev)

# The sample devices go with the program.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/devices/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tessarel/devices COMPONENT program
  FILES_MATCHING PATTERN "*.json")

install(EXPORT TessarelTargets
  NAMESPACE Tessarel::
  DESTINATION ${TESSAREL_CMAKE_DIR} COMPONENT dev)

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
  DESTINATION ${TESSAREL_CMAKE_DIR} COMPONENT dev)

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
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessarel-design.pc.in
  ${PROJECT_BINARY_DIR}/tessarel-design.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessarel.pc ${PROJECT_BINARY_DIR}/tessarel-design.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
