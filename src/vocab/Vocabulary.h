#pragma once

// The library's vocabulary: every BRAM mode, write mode and ECC configuration
// with the texts and rules that go with it, and the names of the device-data
// sections, keys and separators that the library reads. Everything else
// (the model, the capacitance table, the environment, the exported name
// lists) reads these tables; no other file spells these names.
//
// How to add a BRAM mode:
//   1. Add its enumerator to Tessarel::BRAM_MODE in tessarel/Tessarel.h,
//      after FIFO (the values are part of the binary interface).
//   2. Add one row to kModes below, at the index of its value: its name (the
//      text the model stores and the capacitance table is keyed by), its
//      port code and its width rule.
//   3. If its widths follow none of the existing WidthRule values, add one
//      and give its widths in src/captable/ModeWidthRules.cpp.
//   4. Give the mode rows in the device data ("BRAM_DATA", see
//      docs/device-data.md). The static_asserts below and the vocabulary
//      tests check that the rows stay in enumerator order.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tessarel/Tessarel.h"

namespace TessarelImpl {

// The widths a mode allows in the families with per-mode rules
// (src/captable/ModeWidthRules.cpp); Other: the rule for all other modes.
enum class WidthRule : std::uint8_t {
    Ramb18,
    Ramb36,
    Fifo18,
    Fifo36,
    Fifo18_36,
    Ramb18Sdp,
    Casc,
    Other,
};

// The port code of a mode: 1 is single-port (only the busier port counts,
// and outside the "pelmora" family port A is not routed); the other codes
// tell the dual-port kinds apart but are treated alike. It is the code of
// the first of the words "RAMB18", "RAMB36", "CASC" (0), "SDP" (2), "FIFO",
// "BRAM" (3) that the name contains, 1 when it contains none.
inline constexpr int kSinglePortCode = 1;

struct ModeInfo {
    Tessarel::BRAM_MODE mode;
    const char* name;  // stored by the model, key of the capacitance table
    int portCode;
    WidthRule widthRule;
};

// Indexed by the enumeration value.
inline constexpr ModeInfo kModes[] = {
    {Tessarel::RAMB9, "RAMB9", 1, WidthRule::Other},
    {Tessarel::RAMB18, "RAMB18", 0, WidthRule::Ramb18},
    {Tessarel::RAMB18_36, "RAMB18_36", 0, WidthRule::Other},
    {Tessarel::RAMB36, "RAMB36", 0, WidthRule::Ramb36},
    {Tessarel::RAMB18SDP, "RAMB18SDP", 0, WidthRule::Ramb18Sdp},
    {Tessarel::RAMB36SDP, "RAMB36SDP", 0, WidthRule::Other},
    {Tessarel::FIFO18, "FIFO18", 3, WidthRule::Fifo18},
    {Tessarel::FIFO36, "FIFO36", 3, WidthRule::Fifo36},
    {Tessarel::FIFO18_36, "FIFO18_36", 3, WidthRule::Fifo18_36},
    {Tessarel::FIFO36_72, "FIFO36_72", 3, WidthRule::Other},
    {Tessarel::CASC, "CASC", 0, WidthRule::Casc},
    {Tessarel::BRAM, "BRAM", 3, WidthRule::Other},
    {Tessarel::FIFO, "FIFO", 3, WidthRule::Other},
};
inline constexpr std::size_t kModeCount = sizeof kModes / sizeof kModes[0];

struct WriteModeInfo {
    Tessarel::BRAM_WRITE_MODE mode;
    const char* name;      // stored by the model; empty for none
    const char* suffix;    // of the configuration-mode names in the device data
    const char* hostName;  // the name hosts show and accept
};

// Indexed by the enumeration value. The suffixes are also tested in this
// order when a configuration-mode name is cut to its base mode.
inline constexpr WriteModeInfo kWriteModes[] = {
    {Tessarel::READ_FIRST, "READ_FIRST", "_READ_FIRST", "READ_FIRST"},
    {Tessarel::WRITE_FIRST, "WRITE_FIRST", "_WRITE_FIRST", "WRITE_FIRST"},
    {Tessarel::NO_CHANGE, "NO_CHANGE", "_NO_CHANGE", "NO_CHANGE"},
    {Tessarel::WRITE_MODE_NONE, "", "", "NONE"},
};
inline constexpr std::size_t kWriteModeCount = sizeof kWriteModes / sizeof kWriteModes[0];

struct EccInfo {
    Tessarel::BRAM_ECC_CONFIG_MODE mode;
    const char* name;      // stored by the model and the device-data key; empty for none
    const char* hostName;  // the name hosts show and accept
};

// Indexed by the enumeration value; the device data's ECC keys are read in
// this order.
inline constexpr EccInfo kEccConfigs[] = {
    {Tessarel::BRAM_ECC, "BRAM_ECC", "BRAM_ECC"},
    {Tessarel::BRAM_ECC_ENC, "BRAM_ECC_ENC", "BRAM_ECC_ENC"},
    {Tessarel::BRAM_ECC_DEC, "BRAM_ECC_DEC", "BRAM_ECC_DEC"},
    {Tessarel::BRAM_ECC_SCRUB, "BRAM_ECC_SCRUB", "BRAM_ECC_SCRUB"},
    {Tessarel::BRAM_ECC_NONE, "", "NONE"},
};
inline constexpr std::size_t kEccConfigCount = sizeof kEccConfigs / sizeof kEccConfigs[0];

// Rows in enumerator order, so that a value indexes its row.
constexpr bool rowsInEnumeratorOrder() {
    for (std::size_t i = 0; i < kModeCount; ++i) {
        if (static_cast<std::size_t>(kModes[i].mode) != i) {
            return false;
        }
    }
    for (std::size_t i = 0; i < kWriteModeCount; ++i) {
        if (static_cast<std::size_t>(kWriteModes[i].mode) != i) {
            return false;
        }
    }
    for (std::size_t i = 0; i < kEccConfigCount; ++i) {
        if (static_cast<std::size_t>(kEccConfigs[i].mode) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInEnumeratorOrder(), "vocabulary rows are indexed by the enumeration value");
static_assert(kModeCount == Tessarel::FIFO + 1, "one row per BRAM_MODE value");
static_assert(kWriteModeCount == Tessarel::WRITE_MODE_NONE + 1, "one row per write mode");
static_assert(kEccConfigCount == Tessarel::BRAM_ECC_NONE + 1, "one row per ECC configuration");

// Indices of the none values, and of a mode that is not set (empty name).
inline constexpr int kWriteModeNone = Tessarel::WRITE_MODE_NONE;
inline constexpr int kEccNone = Tessarel::BRAM_ECC_NONE;
inline constexpr int kNoMode = -1;

// The row of a value, or null outside the table (negative values included).
inline const ModeInfo* modeInfo(int mode) {
    return static_cast<unsigned>(mode) < kModeCount ? &kModes[mode] : nullptr;
}
inline const WriteModeInfo* writeModeInfo(int writeMode) {
    return static_cast<unsigned>(writeMode) < kWriteModeCount ? &kWriteModes[writeMode] : nullptr;
}
inline const EccInfo* eccInfo(int ecc) {
    return static_cast<unsigned>(ecc) < kEccConfigCount ? &kEccConfigs[ecc] : nullptr;
}

// The index of the mode with exactly this name; kNoMode for any other.
int modeIndexOf(std::string_view name);

// The index of the value whose host name (or library name, for the modes)
// equals `name` ignoring ASCII letter case; -1 when none does.
int modeIndexIgnoringCase(std::string_view name);
int writeModeIndexIgnoringCase(std::string_view name);
int eccIndexIgnoringCase(std::string_view name);

// Names of the device data the library reads.
namespace devkeys {

inline constexpr const char kPowerDataSection[] = "Power_Data";
inline constexpr const char kPowerManagerSection[] = "Power_Manager";

// Keys of "Power_Data" (the ECC keys are the ECC names above).
inline constexpr const char kNumRows[] = "NUM_BRAM_DATA_ROWS";
inline constexpr const char kNumCols[] = "NUM_BRAM_DATA_COLS";
inline constexpr const char kWidths[] = "BRAM_WIDTHS";
inline constexpr const char kData[] = "BRAM_DATA";
inline constexpr const char kScalingFactor[] = "BRAM_SCALING_FACTOR";

// Keys of "Power_Manager", in volts; a speed grade may qualify them
// ("1L_DEFAULT_VCCINT").
inline constexpr const char kMinVccint[] = "MIN_VCCINT";
inline constexpr const char kMaxVccint[] = "MAX_VCCINT";
inline constexpr const char kDefaultVccint[] = "DEFAULT_VCCINT";

// Separators of the values: rows and fields of "BRAM_WIDTHS" and
// "BRAM_DATA", and the rows of the ECC values.
inline constexpr char kRowSep = ':';
inline constexpr char kFieldSep = ',';
inline constexpr char kEccRowSep = ';';

}  // namespace devkeys

}  // namespace TessarelImpl
