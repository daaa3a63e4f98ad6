#pragma once

// The shape of one block of each BRAM mode: the sites it occupies, the
// memories it can serve, whether it is a cascade, and its depth at each port
// width. The planner reads these facts to build a logical memory from blocks;
// the design library's site count reads the sites.
//
// Depths follow from a block's data bits: the widths 9, 18, 36 and 72 carry
// one parity bit per byte, so their data part is 8, 16, 32 and 64 bits and a
// 36-kbit block (32 Ki data bits) is 4 Ki deep at 9 bits as at 8. The part's
// width rules (src/captable/ModeWidthRules.cpp) decide which of these widths a
// part allows; a 0 here means the mode never has that width.

#include <cstddef>
#include <cstdint>

#include "tessarel/Tessarel.h"
#include "tessarel/Vocabulary.h"

namespace TessarelImpl {

// The port widths of the depth columns, bits.
inline constexpr std::int32_t kShapeWidths[] = {1, 2, 4, 9, 18, 36, 72};
inline constexpr std::size_t kShapeWidthCount = sizeof kShapeWidths / sizeof kShapeWidths[0];

inline constexpr unsigned kRamKinds = Tessarel::MEMORY_SINGLE_PORT |
                                      Tessarel::MEMORY_SIMPLE_DUAL_PORT |
                                      Tessarel::MEMORY_TRUE_DUAL_PORT;
inline constexpr unsigned kSimpleRamKinds =
    Tessarel::MEMORY_SINGLE_PORT | Tessarel::MEMORY_SIMPLE_DUAL_PORT;

struct ModeShapeRow {
    Tessarel::BRAM_MODE mode;
    int siteQuarters;  // quarters of a 36-kbit site that one block occupies
    unsigned memoryKinds;
    bool cascade;                               // two 36-kbit blocks chained in depth
    std::int32_t depthWords[kShapeWidthCount];  // at kShapeWidths; 0: no such width
};

// Indexed by the enumeration value. Columns: mode, site quarters, memory
// kinds, cascade, then the depth in words at 1, 2, 4, 9, 18, 36 and 72 bits.
// clang-format off
inline constexpr ModeShapeRow kModeShapes[] = {
    {Tessarel::RAMB9, 1, Tessarel::MEMORY_SINGLE_PORT, false, {8192, 4096, 2048, 1024, 512, 256, 128}},
    {Tessarel::RAMB18, 2, kRamKinds, false, {16384, 8192, 4096, 2048, 1024, 512, 256}},
    {Tessarel::RAMB18_36, 2, kRamKinds, false, {0, 0, 0, 0, 0, 512, 256}},
    {Tessarel::RAMB36, 4, kRamKinds, false, {32768, 16384, 8192, 4096, 2048, 1024, 512}},
    {Tessarel::RAMB18SDP, 2, kSimpleRamKinds, false, {0, 0, 0, 0, 0, 512, 256}},
    {Tessarel::RAMB36SDP, 4, kSimpleRamKinds, false, {0, 0, 0, 0, 0, 1024, 512}},
    {Tessarel::FIFO18, 2, Tessarel::MEMORY_FIFO, false, {0, 0, 4096, 2048, 1024, 512, 256}},
    {Tessarel::FIFO36, 4, Tessarel::MEMORY_FIFO, false, {0, 0, 8192, 4096, 2048, 1024, 512}},
    {Tessarel::FIFO18_36, 2, Tessarel::MEMORY_FIFO, false, {0, 0, 0, 0, 0, 512, 256}},
    {Tessarel::FIFO36_72, 4, Tessarel::MEMORY_FIFO, false, {0, 0, 0, 0, 0, 0, 512}},
    {Tessarel::CASC, 8, kRamKinds, true, {65536, 32768, 16384, 8192, 4096, 2048, 1024}},
    {Tessarel::BRAM, 4, kRamKinds, false, {32768, 16384, 8192, 4096, 2048, 1024, 512}},
    {Tessarel::FIFO, 4, Tessarel::MEMORY_FIFO, false, {0, 0, 8192, 4096, 2048, 1024, 512}},
};
// clang-format on

constexpr bool shapesInEnumeratorOrder() {
    for (std::size_t i = 0; i < sizeof kModeShapes / sizeof kModeShapes[0]; ++i) {
        if (static_cast<std::size_t>(kModeShapes[i].mode) != i) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof kModeShapes / sizeof kModeShapes[0] == Tessarel::FIFO + 1,
              "one shape per BRAM_MODE value");
static_assert(shapesInEnumeratorOrder(), "shape rows are indexed by the enumeration value");

}  // namespace TessarelImpl
