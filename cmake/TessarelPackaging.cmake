# Packages: a set of .deb files split the way Debian splits a library, and
# one relocatable .tar.gz of everything. scripts/package builds them from a
# fresh build tree (TESSAREL_RELEASE=ON, prefix /usr).
#
# Every install() rule names one of these components; a component gets a
# package only when some rule installs into it, so the Python module's
# package appears when its target is built and is skipped otherwise.
#
#   libtessarel          libtessarel<SOVERSION>          libTessarel.so.N
#   libtessareldevicedb  libtessareldevicedb<SOVERSION>  libTessarelDeviceDb.so.N
#   libtessareldesign    libtessareldesign<SOVERSION>    libTessarelDesign.so.N
#   dev                  libtessarel-dev                 headers, .so links, CMake package, tessarel.pc
#   program              tessarel                        the program, sample devices, man pages
#   python               python3-tessarel                the Python module

set(TESSAREL_SOVERSION ${PROJECT_VERSION_MAJOR})

# name;section;depends-on-components;summary;description
# component|package|section|components it depends on|summary|description
# (lines of the description are separated by "\n").
set(TESSAREL_PACKAGE_LIST
  "libtessarel|libtessarel${TESSAREL_SOVERSION}|libs|libtessareldevicedb|block-RAM power estimator - library|libTessarel computes the power that one block-RAM primitive of a\nprogrammable-logic part draws, from the part's device data and the\nBRAM's mode, widths, clocks and rates."
  "libtessareldevicedb|libtessareldevicedb${TESSAREL_SOVERSION}|libs||block-RAM power estimator - device database|libTessarelDeviceDb finds device-data files (JSON) on the device path\nand serves the named values of a part's device data to libTessarel."
  "libtessareldesign|libtessareldesign${TESSAREL_SOVERSION}|libs|libtessarel|block-RAM power estimator - design library|libTessarelDesign reads a design's BRAM inventory (CSV or JSON),\nestimates every row with libTessarel and writes the results."
  "dev|libtessarel-dev|libdevel|libtessarel libtessareldevicedb libtessareldesign|block-RAM power estimator - development files|Headers, the CMake package (find_package(Tessarel)) and the pkg-config\nfile tessarel.pc for building hosts of libTessarel."
  "program|tessarel|electronics|libtessarel libtessareldevicedb libtessareldesign|block-RAM power estimator - command-line program|The tessarel program lists the parts of the device path, estimates one\nBRAM or a design's whole BRAM inventory, and checks device-data files.\nIt comes with invented sample device data and the manual pages\ntessarel(1) and tessarel-devices(5)."
  "python|python3-tessarel|python|libtessarel libtessareldevicedb libtessareldesign|block-RAM power estimator - Python module|The Python 3 module of Tessarel: estimates of single BRAMs and of\nwhole designs from Python.")

if(TESSAREL_RELEASE)
  # Each package carries its copyright and changelog, as Debian asks.
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  string(TIMESTAMP TESSAREL_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${changelog}
    "tessarel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}; see CHANGELOG.md of the sources.\n\n"
    " -- Tessarel developers <tessarel@example.org>  ${TESSAREL_RELEASE_DATE}\n")
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9nkf ${changelog}
    DEPENDS ${changelog})
  add_custom_target(tessarel_changelog ALL DEPENDS ${changelog}.gz)
endif()

get_cmake_property(TESSAREL_INSTALLED_COMPONENTS COMPONENTS)
# A rule without a component would be left out of every package.
if("Unspecified" IN_LIST TESSAREL_INSTALLED_COMPONENTS AND TESSAREL_RELEASE)
  message(FATAL_ERROR "an install() rule names no COMPONENT; give it one of those of cmake/TessarelPackaging.cmake")
endif()
set(CPACK_COMPONENTS_ALL "")
foreach(entry IN LISTS TESSAREL_PACKAGE_LIST)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 depends)
  string(REPLACE " " ";" depends "${depends}")
  list(GET fields 4 summary)
  list(GET fields 5 description)
  string(REPLACE "\\n" "\n" description "${description}")
  if(NOT component IN_LIST TESSAREL_INSTALLED_COMPONENTS)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${upper}_DISPLAY_NAME "${summary}")
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}")
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${description}")
  if(component MATCHES "^lib")
    # ldconfig runs through Debian's trigger.
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  endif()
  set(wanted "")
  foreach(other IN LISTS depends)
    if(other IN_LIST TESSAREL_INSTALLED_COMPONENTS)
      list(APPEND wanted ${other})
    endif()
  endforeach()
  set(CPACK_COMPONENT_${upper}_DEPENDS ${wanted})
  if(TESSAREL_RELEASE)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog}.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
endforeach()
# The compiled module serves the one Python version it was built for.
if(DEFINED Python3_VERSION_MINOR)
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
else()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3")
endif()
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "man-db")

set(CPACK_PACKAGE_NAME tessarel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Tessarel developers <tessarel@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/CPackOptions.cmake)

# Debian: one package per component, dependencies between them pinned to
# this version, the others found by dpkg-shlibdeps; the libraries declare
# their shlibs and run ldconfig.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build tree; the dependencies between
# our packages come from the component dependencies above.
# Each library is built in the build folder of its own source folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(library TessarelDeviceDb Tessarel TessarelDesign)
  get_target_property(library_dir ${library} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
endforeach()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)

# The archive: every component in one tree that runs wherever it is
# unpacked (the program and libraries find each other and the devices
# through $ORIGIN).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_FILE_NAME tessarel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

# `make package_source`: the sources without build trees or version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME tessarel-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/out/" "\\\\.swp$")

include(CPack)
