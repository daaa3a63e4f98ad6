// The names by which the model stores its modes: the texts of the public
// enumerations, which are also the keys of the capacitance table.

#include <cstddef>
#include <string>

#include "frame/Messages.h"
#include "tessarel/Tessarel.h"

namespace {

// Indexed by the enumeration value.
constexpr const char* kBramModeNames[] = {
    "RAMB9",  "RAMB18",    "RAMB18_36", "RAMB36", "RAMB18SDP", "RAMB36SDP", "FIFO18",
    "FIFO36", "FIFO18_36", "FIFO36_72", "CASC",   "BRAM",      "FIFO",
};
static_assert(sizeof kBramModeNames / sizeof kBramModeNames[0] == Tessarel::FIFO + 1,
              "one name per BRAM_MODE value");

// WRITE_MODE_NONE has the empty name, as has any value past the list.
constexpr const char* kWriteModeNames[] = {"READ_FIRST", "WRITE_FIRST", "NO_CHANGE"};
static_assert(sizeof kWriteModeNames / sizeof kWriteModeNames[0] == Tessarel::WRITE_MODE_NONE,
              "one name per write mode before WRITE_MODE_NONE");

// BRAM_ECC_NONE has the empty name, as has any value past the list.
constexpr const char* kEccConfigModeNames[] = {"BRAM_ECC", "BRAM_ECC_ENC", "BRAM_ECC_DEC",
                                               "BRAM_ECC_SCRUB"};
static_assert(sizeof kEccConfigModeNames / sizeof kEccConfigModeNames[0] ==
                  Tessarel::BRAM_ECC_NONE,
              "one name per ECC configuration before BRAM_ECC_NONE");

// The name at `value`, or null when the value lies outside the table
// (negative values included).
template <std::size_t N>
const char* nameAt(const char* const (&names)[N], int value) {
    return static_cast<unsigned>(value) < N ? names[value] : nullptr;
}

}  // namespace

std::string PowerBram_ModelImp::getBramMode(Tessarel::BRAM_MODE mode) {
    const char* const name = nameAt(kBramModeNames, mode);
    if (name == nullptr) {
        tessarel::report("Error: Invalid BRAM mode eumerator \n");
        return std::string();
    }
    return name;
}

std::string PowerBram_ModelImp::getWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) {
    const char* const name = nameAt(kWriteModeNames, writeMode);
    return name != nullptr ? std::string(name) : std::string();
}

std::string PowerBram_ModelImp::getEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) {
    const char* const name = nameAt(kEccConfigModeNames, eccMode);
    return name != nullptr ? std::string(name) : std::string();
}
