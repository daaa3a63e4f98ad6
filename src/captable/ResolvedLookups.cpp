/*
 * Flattens the capacitance table's text-keyed maps into records indexed by integers. For each
 * mode, the build copies the allowed widths, finds the nearest one for each width of the direct
 * range, and expands the rows of each write mode into a block of records. Pointers to these blocks
 * are set once all of them exist, and mode presence and ECC values follow. The configurations also
 * keep pointers into the source table's map, so the build must be repeated if those entries are
 * replaced.
 */
#include "captable/ResolvedLookups.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "captable/BRAMCapTable.h"

namespace TessarelImpl {

// Where a width occurs twice, the first row wins. A missing width gives zeros with found 0, which
// tells it from a row whose capacitances are zero.
CapPair capsInRows(const std::vector<CapRow>& rows, int widthBits) {
    for (const CapRow& row : rows) {
        if (row.width == widthBits) {
            return CapPair{row.readCap, row.writeCap, 1};
        }
    }
    return CapPair{};
}

// The index is not checked; the caller must pass one that lies within `rows`.
CapPair capsOfRow(const std::vector<CapRow>& rows, int row) {
    const CapRow& found = rows[static_cast<std::size_t>(row)];
    return CapPair{found.readCap, found.writeCap, 1};
}

// Needs a configuration with rows, because capsAt searches them when the snapped width is not an
// allowed one.
DirectEntry resolveWidth(const ResolvedMode& mode, const ResolvedConfig& config, int widthBits) {
    DirectEntry entry;
    entry.snappedBits = nearestWidth(mode, widthBits);
    const CapPair caps = capsAt(mode, config, entry.snappedBits);
    entry.readCap = caps.readCap;
    entry.writeCap = caps.writeCap;
    entry.found = caps.found;
    return entry;
}

void ResolvedTable::build(const BRAMCapTable& table) {
    hasCapRows = !table.capMap().empty();
    directEntries.clear();
    // Where each configuration's records start in directEntries, if it
    // has any. The pointers are set once the storage no longer grows.
    std::size_t directStart[kModeCount][kWriteModeCount];
    constexpr std::size_t kNoRecords = static_cast<std::size_t>(-1);
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const char* const modeName = kModes[m].name;
        ResolvedMode& mode = modes[m];
        // The reset matters on a rebuild: widthCount must restart at 0, and pointers from the
        // previous build must go.
        mode = ResolvedMode();

        const auto widthEntry = table.modeWidths().find(std::string_view(modeName));
        if (widthEntry != table.modeWidths().end()) {
            mode.hasWidths = true;
            const std::set<std::int32_t>& allowed = widthEntry->second;
            // A mode with nine widths keeps hasWidths true but widthCount 0, so its partial state
            // must not be used for lookups.
            mode.widthsFit = allowed.size() <= kMaxResolvedWidths;
            if (mode.widthsFit) {
                for (const std::int32_t width : allowed) {
                    mode.widths[mode.widthCount++] = width;
                }
            }
        }
        // For each width of the direct range: the index in `widths` of its
        // nearest width, or -1 when the nearest is no allowed width (the
        // width itself, outside the allowed range, or 0 without widths).
        int nearestIndex[kDirectWidthLimit];
        for (int width = 0; width < kDirectWidthLimit; ++width) {
            const int nearest = nearestWidth(mode, width);
            // With widths 4, 9 and 18, width 5 snaps to 4 (index 0) and 7 to 9 (index 1), while 3
            // stays 3 and keeps -1.
            nearestIndex[width] = -1;
            for (std::size_t i = 0; i < mode.widthCount; ++i) {
                if (mode.widths[i] == nearest) {
                    nearestIndex[width] = static_cast<int>(i);
                    break;
                }
            }
        }

        for (std::size_t w = 0; w < kWriteModeCount; ++w) {
            directStart[m][w] = kNoRecords;
            ResolvedConfig& config = mode.configs[w];
            const BRAMCapTable::CapMap::value_type* const entry =
                hasCapRows ? table.findConfigEntry(modeName, kWriteModes[w].name) : nullptr;
            if (entry == nullptr) {
                continue;
            }
            config.rows = &entry->second;
            config.rowName = entry->first.c_str();
            for (std::size_t i = 0; i < mode.widthCount; ++i) {
                // Kept parallel to `widths`: the same index gives a width and its capacitances.
                config.caps[i] = capsInRows(*config.rows, mode.widths[i]);
            }
            if (!mode.widthsFit) {
                continue;  // never resolvable: no records
            }
            // Write modes served by the same rows (those of the bare mode)
            // share their records.
            std::size_t shared = kNoRecords;
            for (std::size_t earlier = 0; earlier < w; ++earlier) {
                // Comparing addresses is enough: within one mode the widths are the same, so the
                // same row vector yields identical records.
                if (mode.configs[earlier].rows == config.rows) {
                    shared = directStart[m][earlier];
                    break;
                }
            }
            if (shared != kNoRecords) {
                directStart[m][w] = shared;
                continue;
            }
            // For each width of the direct range: the index of the first of
            // the rows with that width, -1 when none has it.
            std::int64_t rowAt[kDirectWidthLimit];
            for (int width = 0; width < kDirectWidthLimit; ++width) {
                rowAt[width] = -1;
            }
            // Walks backwards so that the first of several equal widths is stored last and wins,
            // as in capsInRows. If rows 0 and 3 both have width 9, rowAt[9] ends as 0.
            for (std::size_t row = config.rows->size(); row-- > 0;) {
                const std::int32_t width = (*config.rows)[row].width;
                // Keeps the array index in bounds. Rows of other widths are still found by
                // resolveWidth, which searches the rows themselves.
                if (width >= 0 && width < kDirectWidthLimit) {
                    rowAt[width] = static_cast<std::int64_t>(row);
                }
            }
            // Stored as an index because later push_back calls may move the records.
            directStart[m][w] = directEntries.size();
            for (int width = 0; width < kDirectWidthLimit; ++width) {
                DirectEntry record;
                CapPair caps;
                const int index = nearestIndex[width];
                if (index >= 0) {
                    record.snappedBits = mode.widths[index];
                    caps = config.caps[index];
                } else {
                    // Mirrors nearestWidth: an unsnapped width stays as it is, and a mode without
                    // widths gives 0. The row search then uses that value, so width 40 above a
                    // largest allowed width of 36 can still find a row of width 40.
                    record.snappedBits = mode.hasWidths ? width : 0;
                    const std::int64_t row = rowAt[record.snappedBits];
                    caps = row < 0 ? CapPair{} : capsOfRow(*config.rows, static_cast<int>(row));
                }
                record.readCap = caps.readCap;
                record.writeCap = caps.writeCap;
                record.found = caps.found;
                directEntries.push_back(record);
            }
        }
    }
    // Must come before the pointers are taken, since shrinking may reallocate the storage.
    directEntries.shrink_to_fit();
    for (std::size_t m = 0; m < kModeCount; ++m) {
        for (std::size_t w = 0; w < kWriteModeCount; ++w) {
            ResolvedConfig& config = modes[m].configs[w];
            config.direct = directStart[m][w] == kNoRecords
                                ? nullptr
                                : directEntries.data() + directStart[m][w];
        }
    }
    for (std::size_t m = 0; m < kModeCount; ++m) {
        // Comes after the widths and rows are filled in, because setInTable derives `resolvable`
        // from both.
        modes[m].setInTable(table.hasBramMode(kModes[m].name));
    }
    for (std::size_t e = 0; e < kEccConfigCount; ++e) {
        ecc[e] = CapPair{};
        if (kEccConfigs[e].name[0] == '\0') {
            continue;  // none: no lookup
        }
        int readCap = 0;
        int writeCap = 0;
        table.getEccCapacitance(kEccConfigs[e].name, readCap, writeCap);
        // Here found is 1 for each configuration looked up, so it does not show whether the table
        // lists that name.
        ecc[e] = CapPair{readCap, writeCap, 1};
    }
}

}  // namespace TessarelImpl
