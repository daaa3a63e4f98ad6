#pragma once

/// @file
/// The names of the library's BRAM modes, write modes and ECC configurations,
/// read-only, so that a host can list and parse them without a copy of its
/// own. Modes are named by their enumerator ("RAMB18"); the write modes and
/// ECC configurations too, and their none values are named "NONE". Lookups by
/// name ignore ASCII letter case and nothing else; they never depend on the
/// process's locale. Every text stays valid for the life of the library.

#include <cstddef>

#include "tessarel/Export.h"
#include "tessarel/Tessarel.h"

namespace Tessarel {

/// A read-only array of `count` zero-terminated names, indexed by the
/// enumeration value.
struct NameList {
    const char* const* names;  ///< the library's own texts; never freed
    std::size_t count;         ///< how many names
};

TESSAREL_API NameList bramModeNames() noexcept;   ///< the thirteen BRAM_MODE names
TESSAREL_API NameList writeModeNames() noexcept;  ///< the BRAM_WRITE_MODE names, "NONE" last
TESSAREL_API NameList
eccConfigModeNames() noexcept;  ///< the BRAM_ECC_CONFIG_MODE names, "NONE" last

/// The name of a value; null for a value outside the enumeration.
TESSAREL_API const char* bramModeName(BRAM_MODE mode) noexcept;
/// The name of a write mode ("NONE" for WRITE_MODE_NONE); null outside the enumeration.
TESSAREL_API const char* writeModeName(BRAM_WRITE_MODE writeMode) noexcept;
/// The name of an ECC configuration ("NONE" for BRAM_ECC_NONE); null outside the enumeration.
TESSAREL_API const char* eccConfigModeName(BRAM_ECC_CONFIG_MODE eccMode) noexcept;

/// The value named `name` (ignoring letter case) into *value; false, with
/// *value untouched, for a null or unknown name.
TESSAREL_API bool bramModeFromName(const char* name, BRAM_MODE* value) noexcept;
/// The write mode named `name` into *value (out), as bramModeFromName().
TESSAREL_API bool writeModeFromName(const char* name, BRAM_WRITE_MODE* value) noexcept;
/// The ECC configuration named `name` into *value (out), as bramModeFromName().
TESSAREL_API bool eccConfigModeFromName(const char* name, BRAM_ECC_CONFIG_MODE* value) noexcept;

/// What a model estimates with until a host sets it: after createBramModel()
/// and again after each setPowerEnv(). (The port widths a bound model starts
/// with come from its part's device data.)
struct BramModelDefaults {
    double toggleRate;             ///< fraction
    double enableRate;             ///< fraction, each port
    double writeRate;              ///< fraction, each port
    double clockMhz;               ///< each port, MHz
    BRAM_WRITE_MODE writeMode;     ///< each port
    BRAM_ECC_CONFIG_MODE eccMode;  ///< of the block
};

/// The model's defaults, read by every host that shows or fills them.
inline constexpr BramModelDefaults kBramModelDefaults{0.5, 0.5,         0.5,
                                                      0.0, WRITE_FIRST, BRAM_ECC_NONE};

/// The logical memories a BRAM mode can serve, as bits of a set.
enum BRAM_MEMORY_KIND : unsigned {
    MEMORY_SINGLE_PORT = 1u << 0,       ///< one port that reads and writes
    MEMORY_SIMPLE_DUAL_PORT = 1u << 1,  ///< one write port, one read port
    MEMORY_TRUE_DUAL_PORT = 1u << 2,    ///< two ports that each read and write
    MEMORY_FIFO = 1u << 3,              ///< a first-in first-out queue
};

/// One block of a mode at one port width: how many words it holds.
struct BramModeDepth {
    int widthBits;   ///< the port width, parity bits included (9, 18, 36, 72)
    int depthWords;  ///< words of that width in one block
};

/// The shape of one block of a mode, whatever the part: the sites it
/// occupies, the memories it serves and its depth at each width it can have
/// (the part's width rules may allow fewer). The widths 9, 18, 36 and 72 hold
/// one parity bit per byte, so a block is as deep at 9 bits as at 8.
struct BramModeShape {
    int siteQuarters;             ///< quarters of a 36-kbit BRAM site one block occupies
    unsigned memoryKinds;         ///< BRAM_MEMORY_KIND bits
    bool cascade;                 ///< the block is two 36-kbit blocks chained in depth
    const BramModeDepth* depths;  ///< ascending width; the library's own data
    std::size_t depthCount;       ///< how many widths
};

/// The shape of `mode`; null for a value outside the enumeration.
TESSAREL_API const BramModeShape* bramModeShape(BRAM_MODE mode) noexcept;
/// The words one block of `mode` holds at `widthBits`; 0 when the mode
/// has no such width (or the value is outside the enumeration).
TESSAREL_API int bramModeDepth(BRAM_MODE mode, int widthBits) noexcept;

}  // namespace Tessarel
