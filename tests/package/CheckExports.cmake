# LIBRARY (libTessarel.so) exports the interface classes and none of the
# members of the helper classes.
execute_process(COMMAND nm -DC --defined-only "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
foreach(helper "BRAMCapTable::" "Power_DeviceKey::" "DevicePart::" "DeviceDataKey::")
  string(FIND "${symbols}" "${helper}" at)
  if(NOT at EQUAL -1)
    string(REGEX MATCHALL "[^\n]*${helper}[^\n]*" found "${symbols}")
    list(JOIN found "\n" found)
    message(FATAL_ERROR "libTessarel exports members of a helper class:\n${found}")
  endif()
endforeach()
foreach(wanted
    "PowerEnvIntf::createPowerEnvIntf()"
    "PowerEnvIntf::~PowerEnvIntf()"
    "PowerBram_ModelIntf::createBramModel()"
    "PowerEnvImp::setPartName(char const*)"
    "PowerEnvImp::setVccint(double)"
    "PowerEnvImp::getBRAMCapTable()"
    "PowerBram_ModelImp::getTotalPower()"
    "PowerBram_ModelImp::setBramParameters(Tessarel::BRAM_PARAMETERS)"
    "PowerBram_ModelImp::setPortBitWidth(int&)"
    "Power_Intf::operator=(Power_Intf const&)"
    "Tessarel::setMessageHandler("
    "Tessarel::version()"
    "vtable for PowerBram_ModelImp"
    "typeinfo for PowerEnvIntf")
  string(FIND "${symbols}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "libTessarel does not export ${wanted}")
  endif()
endforeach()
