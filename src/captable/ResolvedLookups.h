#pragma once

// The capacitance table's lookups resolved once per table, indexed by
// integers: for each mode of the vocabulary its presence, its allowed widths
// and, per write mode, the rows that the lookups read with the capacitances
// at each allowed width; the ECC addends per ECC configuration. Built when
// the table is built (and again when its mode widths are), so that the model
// resolves a calculation with integer indices instead of text searches.
// Everything here gives exactly what the text-keyed queries give.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocab/Vocabulary.h"

struct CapRow;
class BRAMCapTable;

namespace TessarelImpl {

// The rules give at most six widths per mode; a mode with more is left to
// the text-keyed queries.
inline constexpr std::size_t kMaxResolvedWidths = 8;

// Widths from 0 to below this limit find their nearest allowed width in one
// step (every width the rules allow lies below it).
inline constexpr int kDirectWidthLimit = 128;

struct CapPair {
    std::int32_t readCap = 0;
    std::int32_t writeCap = 0;
    // A row of that width exists (0 or 1; a full word, so that copies of the
    // record are whole-word moves).
    std::int32_t found = 0;
};

// What the lookups give at one stored width of the direct range: the
// nearest allowed width and the capacitances there, in one record.
struct alignas(16) DirectEntry {
    std::int32_t snappedBits = 0;
    std::int32_t readCap = 0;
    std::int32_t writeCap = 0;
    std::int32_t found = 0;  // as CapPair::found
};

struct ResolvedConfig {
    // The rows that getCapacitance reads for the mode and write mode (with
    // the suffix, else the bare mode's); null when the lookup would print.
    const std::vector<CapRow>* rows = nullptr;
    const char* rowName = nullptr;  // their configuration mode
    // The mode is in the table, its widths fit and the rows exist: the
    // lookups print nothing and can be taken from here.
    bool resolvable = false;
    CapPair caps[kMaxResolvedWidths];  // at the mode's allowed widths
    // kDirectWidthLimit records, one per stored width from 0, in the
    // table's storage; null when the rows are missing or the widths do not
    // fit.
    const DirectEntry* direct = nullptr;
};

struct ResolvedMode {
    bool inTable = false;    // hasBramMode
    bool hasWidths = false;  // the mode widths have an entry for the mode
    bool widthsFit = true;   // ... of at most kMaxResolvedWidths widths
    std::uint8_t widthCount = 0;
    std::int32_t widths[kMaxResolvedWidths] = {};  // ascending
    ResolvedConfig configs[kWriteModeCount];

    // Sets inTable and what follows from it.
    void setInTable(bool present) {
        inTable = present;
        for (ResolvedConfig& config : configs) {
            config.resolvable = inTable && widthsFit && config.rows != nullptr;
        }
    }
};

struct ResolvedTable {
    bool hasCapRows = false;  // the capacitance map is not empty
    ResolvedMode modes[kModeCount];
    CapPair ecc[kEccConfigCount];  // none, and names the table lacks: 0 and 0
    // The direct records: one block of kDirectWidthLimit per mode and set
    // of rows (write modes that read the same rows share a block), so the
    // size follows the device data; the configurations point into it.
    std::vector<DirectEntry> directEntries;

    ResolvedTable() = default;
    // The configurations point into the table's own storage.
    ResolvedTable(const ResolvedTable&) = delete;
    ResolvedTable& operator=(const ResolvedTable&) = delete;

    // Fills everything from the table's present maps.
    void build(const BRAMCapTable& table);
};

// The capacitances of `rows` at `widthBits`: the first row of that width.
CapPair capsInRows(const std::vector<CapRow>& rows, int widthBits);
// The capacitances of row `row` of `rows`.
CapPair capsOfRow(const std::vector<CapRow>& rows, int row);

// getNearestWidth's rule over ascending widths [begin, end).
template <typename Iterator>
int nearestWidthIn(Iterator begin, Iterator end, int widthBits) {
    for (Iterator it = begin; it != end; ++it) {
        if (*it == widthBits) {
            return widthBits;
        }
    }
    // The lower neighbour starts above every allowed width, so a width below
    // the smallest or above the largest comes back unchanged. Distances are
    // 64-bit so that no width of the int range overflows them.
    const std::int64_t width = widthBits;
    std::int64_t lower = 1000;
    for (Iterator it = begin; it != end; ++it) {
        const std::int64_t c = *it;
        if (lower < width && width < c) {
            // Nearer one wins; a tie goes to the lower neighbour.
            return static_cast<int>(c - width < width - lower ? c : lower);
        }
        lower = c;
    }
    return widthBits;
}

// The nearest width of a resolved mode (0 when it has no widths).
inline int nearestWidth(const ResolvedMode& mode, int widthBits) {
    if (!mode.hasWidths) {
        return 0;
    }
    return nearestWidthIn(mode.widths, mode.widths + mode.widthCount, widthBits);
}

// The capacitances of a resolved configuration at a snapped width.
inline CapPair capsAt(const ResolvedMode& mode, const ResolvedConfig& config, int widthBits) {
    for (std::size_t i = 0; i < mode.widthCount; ++i) {
        if (mode.widths[i] == widthBits) {
            return config.caps[i];
        }
    }
    return capsInRows(*config.rows, widthBits);
}

// What the lookups give at a stored width of a resolvable configuration:
// the nearest allowed width and the capacitances there (what nearestWidth
// and capsAt give). The records of the direct range hold the same, built in
// one pass over the rows.
DirectEntry resolveWidth(const ResolvedMode& mode, const ResolvedConfig& config, int widthBits);

// The same, from the configuration's record within the direct range; a
// width outside it, the rare case, is resolved out of line.
inline DirectEntry lookUpWidth(const ResolvedMode& mode, const ResolvedConfig& config,
                               int widthBits) {
    if (static_cast<unsigned>(widthBits) < static_cast<unsigned>(kDirectWidthLimit)) {
        return config.direct[widthBits];
    }
    return resolveWidth(mode, config, widthBits);
}

}  // namespace TessarelImpl
