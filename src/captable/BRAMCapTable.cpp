#include "captable/BRAMCapTable.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "captable/NumberText.h"
#include "captable/PowerDeviceKey.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "vocab/Vocabulary.h"

namespace {

// Keys and separators of the "Power_Data" section.
using TessarelImpl::devkeys::kEccRowSep;
using TessarelImpl::devkeys::kFieldSep;
using TessarelImpl::devkeys::kRowSep;

// Row and field indices of a selection are 16-bit: nothing past this index
// can be addressed, so reading stops there rather than wrapping around.
constexpr std::int32_t kMaxSelectionIndex = INT16_MAX;
constexpr std::int64_t kMaxAddressable = std::int64_t{kMaxSelectionIndex} + 1;

std::int16_t selectionIndex(std::int64_t index) { return static_cast<std::int16_t>(index); }

}  // namespace

BRAMCapTable::BRAMCapTable(const Power_DeviceKey& key) {
    // A count is a size: a negative one counts as none.
    m_numRows = std::max<std::int32_t>(0, key.getKeyInt(TessarelImpl::devkeys::kNumRows));
    if (!key.getKeyValue(TessarelImpl::devkeys::kWidths).empty()) {
        readListLayout(key);
    } else {
        readLegacyLayout(key);
    }
    readEccAddends(key);
    const std::string scaling = key.getKeyValue(TessarelImpl::devkeys::kScalingFactor);
    if (!scaling.empty()) {
        m_scalingFactor = TessarelImpl::textToDouble(scaling);
    }
    m_resolved.build(*this);
}

BRAMCapTable::~BRAMCapTable() {
    // The capacitance rows go first, then the legacy matrix; the remaining
    // containers release themselves.
    m_capMap.clear();
    m_legacyCaps.clear();
    m_legacyCaps.shrink_to_fit();
}

void BRAMCapTable::readListLayout(const Power_DeviceKey& key) {
    // The widths: fields of row 0, up to the first empty one.
    for (std::int64_t i = 0; i <= kMaxSelectionIndex; ++i) {
        const std::string field = key.getKeyValue(TessarelImpl::devkeys::kWidths, kRowSep, 0,
                                                  kFieldSep, selectionIndex(i));
        if (field.empty()) {
            break;
        }
        m_widths.push_back(TessarelImpl::textToInt32(field));
    }

    // Each row holds a name and then a read and a write capacitance per
    // width: fields 1 .. 2n, as far as they can be addressed.
    const std::int64_t lastField =
        std::min<std::int64_t>(2 * static_cast<std::int64_t>(m_widths.size()), kMaxSelectionIndex);

    // Rows past the data all read as empty: the first of them adds the empty
    // name to the BRAM modes and the others could add nothing more, so
    // reading stops after it, however large the row count.
    const std::int64_t rowsInData = key.getKeyRowCount(TessarelImpl::devkeys::kData, kRowSep);
    const std::int64_t rowsToRead =
        std::min({std::int64_t{m_numRows}, rowsInData + 1, kMaxAddressable});

    for (std::int64_t row = 0; row < rowsToRead; ++row) {
        const std::int16_t rowIndex = selectionIndex(row);
        std::string name =
            key.getKeyValue(TessarelImpl::devkeys::kData, kRowSep, rowIndex, kFieldSep, 0);
        addBramMode(name);

        std::vector<CapRow> rows;
        CapRow pending{0, 0, 0};
        for (std::int64_t k = 1; k <= lastField; ++k) {
            const std::string field = key.getKeyValue(TessarelImpl::devkeys::kData, kRowSep,
                                                      rowIndex, kFieldSep, selectionIndex(k));
            if (field.empty()) {
                break;
            }
            if (k % 2 == 1) {
                pending = CapRow{m_widths[static_cast<std::size_t>((k - 1) / 2)],
                                 TessarelImpl::textToInt32(field), 0};
            } else {
                pending.writeCap = TessarelImpl::textToInt32(field);
                rows.push_back(pending);
            }
        }
        if (!name.empty()) {
            // A later row of the same name replaces the earlier one whole.
            m_capMap.insert_or_assign(std::move(name), std::move(rows));
        }
    }
}

void BRAMCapTable::readLegacyLayout(const Power_DeviceKey& key) {
    m_numCols = std::max<std::int32_t>(0, key.getKeyInt(TessarelImpl::devkeys::kNumCols));
    m_hasLegacyMatrix = true;
    m_legacyRowStarts.assign(1, 0);
    if (m_numRows == 0 || m_numCols == 0) {
        TessarelImpl::report(TessarelImpl::text::kLegacyCountsMissing);
        return;
    }

    // Fields per row of the data, for the rows that are both counted and
    // addressable; entries past a row's fields read as empty, which gives 0,
    // so only the fields present are read and stored.
    const std::int64_t rowLimit = std::min<std::int64_t>(m_numRows, kMaxAddressable);
    std::vector<std::int64_t> fieldsPerRow;
    const std::string data = key.getKeyValue(TessarelImpl::devkeys::kData);
    if (!data.empty()) {
        std::int64_t fields = 1;
        for (const char c : data) {
            if (c == kRowSep) {
                fieldsPerRow.push_back(fields);
                fields = 1;
                if (static_cast<std::int64_t>(fieldsPerRow.size()) == rowLimit) {
                    break;
                }
            } else if (c == kFieldSep) {
                ++fields;
            }
        }
        if (static_cast<std::int64_t>(fieldsPerRow.size()) < rowLimit) {
            fieldsPerRow.push_back(fields);
        }
    }

    const std::int64_t colLimit = std::min<std::int64_t>(m_numCols, kMaxAddressable);
    for (std::size_t row = 0; row < fieldsPerRow.size(); ++row) {
        const std::int16_t rowIndex = selectionIndex(static_cast<std::int64_t>(row));
        const std::int64_t cols = std::min(fieldsPerRow[row], colLimit);
        for (std::int64_t k = 0; k < cols; ++k) {
            const std::string field = key.getKeyValue(TessarelImpl::devkeys::kData, kRowSep,
                                                      rowIndex, kFieldSep, selectionIndex(k));
            m_legacyCaps.push_back(
                TessarelImpl::roundHalfUpToInt32(TessarelImpl::textToDouble(field)));
        }
        m_legacyRowStarts.push_back(m_legacyCaps.size());
    }
}

std::int32_t BRAMCapTable::legacyCap(std::int64_t row, std::int64_t col) const {
    if (row < 0 || col < 0 || m_legacyRowStarts.empty()) {
        return 0;
    }
    const std::size_t storedRows = m_legacyRowStarts.size() - 1;
    if (static_cast<std::uint64_t>(row) >= storedRows) {
        return 0;
    }
    const std::size_t begin = m_legacyRowStarts[static_cast<std::size_t>(row)];
    const std::size_t end = m_legacyRowStarts[static_cast<std::size_t>(row) + 1];
    if (static_cast<std::uint64_t>(col) >= end - begin) {
        return 0;
    }
    return m_legacyCaps[begin + static_cast<std::size_t>(col)];
}

void BRAMCapTable::readEccAddends(const Power_DeviceKey& key) {
    // The ECC keys are the names of the ECC configurations (none has none).
    for (const TessarelImpl::EccInfo& ecc : TessarelImpl::kEccConfigs) {
        const char* const name = ecc.name;
        if (name[0] == '\0' || key.getKeyValue(name).empty()) {
            continue;
        }
        // A field that the value lacks leaves its addend 0.
        EccCaps caps{0, 0, 0};
        const std::string readField = key.getKeyValue(name, kEccRowSep, 0, kFieldSep, 0);
        if (!readField.empty()) {
            caps.readCap = TessarelImpl::textToInt32(readField);
        }
        const std::string writeField = key.getKeyValue(name, kEccRowSep, 0, kFieldSep, 1);
        if (!writeField.empty()) {
            caps.writeCap = TessarelImpl::textToInt32(writeField);
        }
        m_eccCaps.insert_or_assign(name, caps);
    }
}

void BRAMCapTable::addBramMode(std::string_view configModeName) {
    // The write modes' suffixes are tested in their order: the first that
    // occurs anywhere in the name cuts the base mode name.
    std::string_view base = configModeName;
    for (const TessarelImpl::WriteModeInfo& writeMode : TessarelImpl::kWriteModes) {
        const std::string_view suffix = writeMode.suffix;
        if (suffix.empty()) {
            continue;
        }
        const std::size_t at = configModeName.find(suffix);
        if (at != std::string_view::npos) {
            base = configModeName.substr(0, at);
            break;
        }
    }
    if (m_bramModes.find(base) == m_bramModes.end()) {
        m_bramModes.emplace(base);
        // Before the constructor resolves the table this marks nothing that
        // the resolution would not mark itself.
        const int mode = TessarelImpl::modeIndexOf(base);
        if (mode != TessarelImpl::kNoMode) {
            m_resolved.modes[mode].setInTable(true);
        }
    }
}
