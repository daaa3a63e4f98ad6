#include "captable/ResolvedLookups.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "captable/BRAMCapTable.h"

namespace TessarelImpl {

CapPair capsInRows(const std::vector<CapRow>& rows, int widthBits) {
    for (const CapRow& row : rows) {
        if (row.width == widthBits) {
            return CapPair{row.readCap, row.writeCap, 1};
        }
    }
    return CapPair{};
}

CapPair capsOfRow(const std::vector<CapRow>& rows, int row) {
    const CapRow& found = rows[static_cast<std::size_t>(row)];
    return CapPair{found.readCap, found.writeCap, 1};
}

CapPair snapAndLookUpOutside(const ResolvedMode& mode, const ResolvedConfig& config, int widthBits,
                             std::int32_t& snappedBits) {
    snappedBits = nearestWidth(mode, widthBits);
    return capsAt(mode, config, snappedBits);
}

void ResolvedTable::build(const BRAMCapTable& table) {
    hasCapRows = !table.capMap().empty();
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const char* const modeName = kModes[m].name;
        ResolvedMode& mode = modes[m];
        mode = ResolvedMode();

        const auto widthEntry = table.modeWidths().find(std::string_view(modeName));
        if (widthEntry != table.modeWidths().end()) {
            mode.hasWidths = true;
            const std::set<std::int32_t>& allowed = widthEntry->second;
            mode.widthsFit = allowed.size() <= kMaxResolvedWidths;
            if (mode.widthsFit) {
                for (const std::int32_t width : allowed) {
                    mode.widths[mode.widthCount++] = width;
                }
            }
        }
        for (int width = 0; width < kDirectWidthLimit; ++width) {
            const int nearest = nearestWidth(mode, width);
            mode.nearestIndex[width] = -1;
            for (std::size_t i = 0; i < mode.widthCount; ++i) {
                if (mode.widths[i] == nearest) {
                    mode.nearestIndex[width] = static_cast<std::int8_t>(i);
                    break;
                }
            }
        }

        for (std::size_t w = 0; w < kWriteModeCount; ++w) {
            ResolvedConfig& config = mode.configs[w];
            const BRAMCapTable::CapMap::value_type* const entry =
                hasCapRows ? table.findConfigEntry(modeName, kWriteModes[w].name) : nullptr;
            if (entry == nullptr) {
                continue;
            }
            if (entry->second.size() > static_cast<std::size_t>(INT16_MAX)) {
                continue;  // more rows than 16-bit selection indices address: never
            }
            config.rows = &entry->second;
            config.rowName = entry->first.c_str();
            for (std::size_t i = 0; i < mode.widthCount; ++i) {
                config.caps[i] = capsInRows(*config.rows, mode.widths[i]);
            }
            for (int width = 0; width < kDirectWidthLimit; ++width) {
                config.rowAt[width] = -1;
            }
            // The first row of a width wins.
            for (std::size_t row = config.rows->size(); row-- > 0;) {
                const std::int32_t width = (*config.rows)[row].width;
                if (width >= 0 && width < kDirectWidthLimit) {
                    config.rowAt[width] = static_cast<std::int16_t>(row);
                }
            }
        }
    }
    for (std::size_t m = 0; m < kModeCount; ++m) {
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
        ecc[e] = CapPair{readCap, writeCap, 1};
    }
}

}  // namespace TessarelImpl
