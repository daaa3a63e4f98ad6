#pragma once

// Names found by their text: the design fields' names, and the library's
// names of the BRAM modes, write modes and ECC configurations
// (tessarel/Vocabulary.h) as the design fields use them, with lists for help
// and messages. The lookups run for every cell of a design, so each list is
// indexed once: a name of up to 16 bytes packed into two integers (ASCII
// letters in upper case when the letter case is ignored) is the key of a
// small hash table. Longer texts are no name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessarel/Vocabulary.h"

namespace TessarelDesign {

class NameIndex {
public:
    // `names[i]` names the value i; the texts must outlive the index.
    NameIndex(const char* const* names, std::size_t count, bool foldCase);
    explicit NameIndex(Tessarel::NameList list) : NameIndex(list.names, list.count, true) {}

    // The value named `text` (ignoring ASCII letter case when the index
    // folds case); -1 when none is.
    int find(std::string_view text) const;

    // The name of `value`; "" outside the list.
    const char* name(int value) const {
        return static_cast<std::size_t>(value) < m_count ? m_names[value] : "";
    }

    // "A, B, C", or with `lastSeparator` " or ": "A, B or C".
    std::string list(const char* lastSeparator = ", ") const;

    struct PackedName {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::size_t length = 0;
        bool operator==(const PackedName& other) const {
            return low == other.low && high == other.high && length == other.length;
        }
    };

private:
    static constexpr std::size_t kSlots = 64;
    struct Slot {
        PackedName key;
        int value = -1;
        bool used = false;
    };

    static std::size_t slotOf(const PackedName& key);

    const char* const* m_names;
    std::size_t m_count;
    bool m_foldCase;
    Slot m_slots[kSlots];
};

// Built once, from the library's lists.
const NameIndex& modeNames();
const NameIndex& writeModeNames();
const NameIndex& eccNames();

}  // namespace TessarelDesign
