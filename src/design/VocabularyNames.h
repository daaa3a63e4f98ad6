#pragma once

// The library's names of the BRAM modes, write modes and ECC configurations
// (tessarel/Vocabulary.h) as the design fields use them: lists for help and
// messages, and lookups by name that ignore ASCII letter case. The lookups
// run for every row of a design, so each list is indexed once, by length,
// and a name is found with a few fixed-size comparisons.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessarel/Vocabulary.h"

namespace TessarelDesign {

class NameIndex {
public:
    explicit NameIndex(Tessarel::NameList list);

    // The enumeration value named `text` ignoring ASCII letter case; -1
    // when none is.
    int find(std::string_view text) const;

    // The name of `value`; "" outside the list.
    const char* name(int value) const {
        return static_cast<std::size_t>(value) < m_names.count ? m_names.names[value] : "";
    }

    // "A, B, C", or with `lastSeparator` " or ": "A, B or C".
    std::string list(const char* lastSeparator = ", ") const;

private:
    static constexpr std::size_t kMaxLength = 16;  // longer texts name nothing
    static constexpr std::size_t kMaxNames = 16;

    // A name of up to 16 bytes in upper case, zero-padded, as two words: a
    // candidate is compared in two integer comparisons.
    struct Packed {
        std::uint64_t words[2];
    };
    struct Entry {
        Packed upper;
        int value;
    };

    Tessarel::NameList m_names;
    Entry m_entries[kMaxNames] = {};
    // m_entries is sorted by length; a length's entries start at
    // m_firstOfLength[length] and end at m_firstOfLength[length + 1].
    std::size_t m_firstOfLength[kMaxLength + 2] = {};
};

// Built once, from the library's lists.
const NameIndex& modeNames();
const NameIndex& writeModeNames();
const NameIndex& eccNames();

}  // namespace TessarelDesign
