/*
 * Cuts device-data texts into rows and fields and reads integers from them, handing back views
 * into the caller's text instead of copies, so a result lasts only as long as that text.
 * selectText scans from the start on each call. SelectionCache::select follows the same rules, but
 * for longer values it looks the field up in offsets that indexFor records in one pass and keeps
 * for later calls.
 */
#include "devdata/Selection.h"

#include <limits>

namespace TessarelDeviceDb {
namespace {

// The piece number `index` of `text` cut at `sep`.
std::string_view piece(std::string_view text, char sep, std::int16_t index) {
    if (index < 0) {
        return std::string_view();
    }
    std::size_t begin = 0;
    for (std::int16_t i = 0; i < index; ++i) {
        const std::size_t next = (sep == '\0') ? std::string_view::npos : text.find(sep, begin);
        if (next == std::string_view::npos) {
            return std::string_view();
        }
        // A separator at the very end leaves begin equal to the size, which substr accepts: piece
        // 1 of "a;" is empty.
        begin = next + 1;
    }
    const std::size_t end = (sep == '\0') ? std::string_view::npos : text.find(sep, begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// A fixed set of characters, so the result does not depend on the process locale as isspace would.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string_view selectText(std::string_view text, char rowSep, std::int16_t rowIndex,
                            char fieldSep, std::int16_t fieldIndex) {
    if (rowIndex < 0 || fieldIndex < 0) {
        return std::string_view();
    }
    // A missing row comes back empty, and cutting an empty text gives an empty field whatever the
    // field index.
    return piece(piece(text, rowSep, rowIndex), fieldSep, fieldIndex);
}

std::int32_t countRowsOf(std::string_view text, char rowSep) {
    if (text.empty()) {
        return 0;
    }
    std::int64_t rows = 1;
    if (rowSep != '\0') {
        for (const char c : text) {
            rows += (c == rowSep);
        }
    }
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rows < most ? rows : most);
}

std::int32_t leadingInt32(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, saturating just past the 32-bit range.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten far inside 64 bits,
        // however many digits follow.
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);  // -limit is INT32_MIN exactly
}

std::string_view SelectionCache::select(const std::string& value, char rowSep,
                                        std::int16_t rowIndex, char fieldSep,
                                        std::int16_t fieldIndex) {
    if (rowIndex < 0 || fieldIndex < 0) {
        return std::string_view();
    }
    if (value.size() < kIndexFromBytes ||
        value.size() > std::numeric_limits<std::uint32_t>::max()) {
        return selectText(value, rowSep, rowIndex, fieldSep, fieldIndex);
    }
    const Index& index = indexFor(value, rowSep, fieldSep);
    const std::size_t row = static_cast<std::size_t>(rowIndex);
    if (row + 1 >= index.rowFirstField.size()) {
        return std::string_view();
    }
    // Fields of all rows lie in one array, so the next row's first entry is the bound. "a,b;c" cut
    // at ';' and ',' gives starts 0, 2, 3; row 0, field 2 reaches entry 2 and is refused instead
    // of yielding "c".
    const std::size_t field = index.rowFirstField[row] + static_cast<std::size_t>(fieldIndex);
    if (field >= index.rowFirstField[row + 1]) {
        return std::string_view();
    }
    const Span span = index.fields[field];
    return std::string_view(value).substr(span.begin, span.end - span.begin);
}

// The returned reference holds only until the next call, which may erase or move entries.
const SelectionCache::Index& SelectionCache::indexFor(const std::string& value, char rowSep,
                                                      char fieldSep) {
    for (const Index& index : m_indexes) {
        if (index.value == &value && index.rowSep == rowSep && index.fieldSep == fieldSep) {
            return index;
        }
    }
    // Eviction goes by age of building; a hit does not move an index back.
    if (m_indexes.size() >= kMaxIndexes) {
        m_indexes.erase(m_indexes.begin());
    }
    Index index{&value, rowSep, fieldSep, {}, {}};
    // Rows beyond the largest 16-bit index can never be selected.
    constexpr std::size_t maxRows = std::size_t{std::numeric_limits<std::int16_t>::max()} + 1;
    std::uint32_t begin = 0;
    index.rowFirstField.push_back(0);
    const std::uint32_t size = static_cast<std::uint32_t>(value.size());
    // The pass includes the position just past the text, which closes the last field and row.
    for (std::uint32_t i = 0; i <= size; ++i) {
        const bool endOfText = i == size;
        const char c = endOfText ? '\0' : value[i];
        const bool endOfRow = endOfText || (rowSep != '\0' && c == rowSep);
        if (endOfRow || (fieldSep != '\0' && c == fieldSep)) {
            index.fields.push_back({begin, i});
            begin = i + 1;
        }
        if (endOfRow) {
            // Stored after the row's last field was added, so the count is where the next row
            // starts.
            index.rowFirstField.push_back(static_cast<std::uint32_t>(index.fields.size()));
            if (index.rowFirstField.size() > maxRows) {
                break;
            }
        }
    }
    m_indexes.push_back(std::move(index));
    return m_indexes.back();
}

}  // namespace TessarelDeviceDb
