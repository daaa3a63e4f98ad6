# Read by cpack for each generator. Each Debian package's description
# starts with its own summary line; without this, CPack would put the
# project's summary in front of it.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
