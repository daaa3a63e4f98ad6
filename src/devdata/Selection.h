#pragma once

// Row and field selection on device-data texts.
//
// A value is cut into rows at every rowSep and the chosen row into fields at
// every fieldSep, both counted from 0; a row or field past the last, or a
// negative index, selects the empty text. A NUL separator never matches
// (texts hold no NUL), so it leaves that level uncut: the whole text is row
// (or field) 0 and any other index selects "". With both separators NUL and
// both indices 0 this is the whole value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TessarelDeviceDb {

// One selection, scanning only as far as the chosen field.
std::string_view selectText(std::string_view text, char rowSep, std::int16_t rowIndex,
                            char fieldSep, std::int16_t fieldIndex);

// Rows of `text` cut at rowSep: 0 for the empty text, else separators + 1.
std::int32_t countRowsOf(std::string_view text, char rowSep);

// The leading decimal integer of `text` as atoi reads it (leading white
// space, an optional sign, digits), 0 when there is none, clamped to the
// 32-bit range instead of overflowing.
std::int32_t leadingInt32(std::string_view text);

// Remembers how the values it has seen are cut, so that reading every field
// of every row of a value costs one pass over it in all, not one per read.
// Values are identified by address: they belong to an immutable device
// record that the owner of the cache keeps alive. Not thread-safe; it belongs
// to one key, which is used on one thread at a time.
class SelectionCache {
public:
    std::string_view select(const std::string& value, char rowSep, std::int16_t rowIndex,
                            char fieldSep, std::int16_t fieldIndex);

private:
    struct Span {
        std::uint32_t begin;  // byte offsets in the value
        std::uint32_t end;
    };
    struct Index {
        const std::string* value;
        char rowSep;
        char fieldSep;
        std::vector<std::uint32_t>
            rowFirstField;  // per row, its first entry in fields; one extra at the end
        std::vector<Span> fields;
    };

    const Index& indexFor(const std::string& value, char rowSep, char fieldSep);

    // Small values are scanned directly; indexing them would cost more.
    static constexpr std::size_t kIndexFromBytes = 256;
    // A key reads a handful of values at a time; older indexes are dropped.
    static constexpr std::size_t kMaxIndexes = 8;

    std::vector<Index> m_indexes;  // most recently built last
};

}  // namespace TessarelDeviceDb
