// Lookups on the vocabulary, and the name lists that hosts read.

#include "vocab/Vocabulary.h"

#include "vocab/ModeShapes.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "tessarel/Vocabulary.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelImpl {

namespace {

using TessarelText::equalsIgnoringCase;

// Scans the rows in order and returns the first match. The tables are asserted to be in enumerator
// order, so the index found is also the enumeration value.
template <typename Row, std::size_t N, typename NameOf>
int indexIgnoringCase(const Row (&rows)[N], std::string_view name, NameOf nameOf) {
    for (std::size_t i = 0; i < N; ++i) {
        if (equalsIgnoringCase(name, nameOf(rows[i]))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The host names as arrays of pointers, in enumerator order.
template <typename Row, std::size_t N, typename NameOf, std::size_t... I>
constexpr std::array<const char*, N> namesOf(const Row (&rows)[N], NameOf nameOf,
                                             std::index_sequence<I...>) {
    // The index sequence must run from 0 to N - 1; with a shorter one the remaining pointers would
    // be null.
    return {{nameOf(rows[I])...}};
}

}  // namespace

// Compares exactly, letter case included: "RAMB18" gives 1, but "ramb18" gives kNoMode. An empty
// name matches no row either.
int modeIndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kModeCount; ++i) {
        if (name == kModes[i].name) {
            return static_cast<int>(i);
        }
    }
    return kNoMode;
}

int modeIndexIgnoringCase(std::string_view name) {
    return indexIgnoringCase(kModes, name, [](const ModeInfo& row) { return row.name; });
}

// Matches the host name, not the name the model stores: "none" gives 3, the index of
// WRITE_MODE_NONE, whose stored name is empty.
int writeModeIndexIgnoringCase(std::string_view name) {
    return indexIgnoringCase(kWriteModes, name,
                             [](const WriteModeInfo& row) { return row.hostName; });
}

// Uses the host name as well, so "none" gives 4, the index of BRAM_ECC_NONE.
int eccIndexIgnoringCase(std::string_view name) {
    return indexIgnoringCase(kEccConfigs, name, [](const EccInfo& row) { return row.hostName; });
}

}  // namespace TessarelImpl

namespace {

// These arrays are constants with static storage, so the pointers handed to hosts stay valid for
// the whole run and need no release.
constexpr auto kModeNameArray = TessarelImpl::namesOf(
    TessarelImpl::kModes, [](const TessarelImpl::ModeInfo& row) { return row.name; },
    std::make_index_sequence<TessarelImpl::kModeCount>());
constexpr auto kWriteModeNameArray = TessarelImpl::namesOf(
    TessarelImpl::kWriteModes, [](const TessarelImpl::WriteModeInfo& row) { return row.hostName; },
    std::make_index_sequence<TessarelImpl::kWriteModeCount>());
constexpr auto kEccNameArray = TessarelImpl::namesOf(
    TessarelImpl::kEccConfigs, [](const TessarelImpl::EccInfo& row) { return row.hostName; },
    std::make_index_sequence<TessarelImpl::kEccConfigCount>());

template <std::size_t N>
const char* nameAt(const std::array<const char*, N>& names, int value) {
    // The cast turns a negative value into a very large one, so a single comparison rejects both
    // ends: -1 becomes 4294967295 with a 32-bit unsigned and gives null.
    return static_cast<unsigned>(value) < N ? names[static_cast<std::size_t>(value)] : nullptr;
}

// Writes the value only on success; after a failed lookup the caller's variable is unchanged.
template <typename Enum>
bool store(int index, Enum* value) {
    if (index < 0 || value == nullptr) {
        return false;
    }
    *value = static_cast<Enum>(index);
    return true;
}

}  // namespace

namespace Tessarel {

// A name's position in the list is its enumeration value.
NameList bramModeNames() noexcept { return {kModeNameArray.data(), kModeNameArray.size()}; }
NameList writeModeNames() noexcept {
    return {kWriteModeNameArray.data(), kWriteModeNameArray.size()};
}
NameList eccConfigModeNames() noexcept { return {kEccNameArray.data(), kEccNameArray.size()}; }

const char* bramModeName(BRAM_MODE mode) noexcept { return nameAt(kModeNameArray, mode); }
const char* writeModeName(BRAM_WRITE_MODE writeMode) noexcept {
    return nameAt(kWriteModeNameArray, writeMode);
}
const char* eccConfigModeName(BRAM_ECC_CONFIG_MODE eccMode) noexcept {
    return nameAt(kEccNameArray, eccMode);
}

// The null test must come first, because a string_view cannot be made from a null pointer.
bool bramModeFromName(const char* name, BRAM_MODE* value) noexcept {
    return name != nullptr && store(TessarelImpl::modeIndexIgnoringCase(name), value);
}
bool writeModeFromName(const char* name, BRAM_WRITE_MODE* value) noexcept {
    return name != nullptr && store(TessarelImpl::writeModeIndexIgnoringCase(name), value);
}
bool eccConfigModeFromName(const char* name, BRAM_ECC_CONFIG_MODE* value) noexcept {
    return name != nullptr && store(TessarelImpl::eccIndexIgnoringCase(name), value);
}

}  // namespace Tessarel

namespace {

// The public shapes, built once from kModeShapes: each mode's widths that
// it can have, in ascending order.
struct ShapeTables {
    // The shapes point into this array of the same object, so a copied ShapeTables would still
    // refer to the original's depths.
    Tessarel::BramModeDepth depths[TessarelImpl::kModeCount][TessarelImpl::kShapeWidthCount];
    Tessarel::BramModeShape shapes[TessarelImpl::kModeCount];

    ShapeTables() : depths(), shapes() {
        for (std::size_t m = 0; m < TessarelImpl::kModeCount; ++m) {
            const TessarelImpl::ModeShapeRow& row = TessarelImpl::kModeShapes[m];
            std::size_t count = 0;
            for (std::size_t w = 0; w < TessarelImpl::kShapeWidthCount; ++w) {
                // Closes the gaps: FIFO18 has 0 at 1 and 2 bits, so its list starts with 4 bits
                // and 4096 words and has five entries.
                if (row.depthWords[w] > 0) {
                    depths[m][count++] = {TessarelImpl::kShapeWidths[w], row.depthWords[w]};
                }
            }
            shapes[m] = {row.siteQuarters, row.memoryKinds, row.cascade, depths[m], count};
        }
    }
};

const ShapeTables& shapeTables() {
    // Built on the first call, once even when several threads arrive together, and kept until the
    // program ends, so callers may hold pointers into it.
    static const ShapeTables tables;
    return tables;
}

}  // namespace

namespace Tessarel {

// Null for a value outside the enumeration; otherwise the pointer leads into the shared tables and
// must not be freed.
const BramModeShape* bramModeShape(BRAM_MODE mode) noexcept {
    if (static_cast<unsigned>(mode) >= TessarelImpl::kModeCount) {
        return nullptr;
    }
    return &shapeTables().shapes[mode];
}

// Reads the constant rows directly, without building the shared tables. RAMB18 at 18 bits gives
// 1024 words. The result is 0 for an unknown mode, for a width outside the list such as 16, and
// for a width the mode never has, such as FIFO18 at 1 bit.
int bramModeDepth(BRAM_MODE mode, int widthBits) noexcept {
    if (static_cast<unsigned>(mode) >= TessarelImpl::kModeCount) {
        return 0;
    }
    const TessarelImpl::ModeShapeRow& row = TessarelImpl::kModeShapes[mode];
    for (std::size_t w = 0; w < TessarelImpl::kShapeWidthCount; ++w) {
        if (TessarelImpl::kShapeWidths[w] == widthBits) {
            return row.depthWords[w];
        }
    }
    return 0;
}

}  // namespace Tessarel
