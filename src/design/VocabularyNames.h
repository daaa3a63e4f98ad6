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
#include <cstring>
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
    inline int find(std::string_view text) const;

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

    static std::size_t slotOf(const PackedName& key) {
        const std::uint64_t mixed =
            (key.low ^ (key.high * 0x9E3779B97F4A7C15ull) ^ key.length) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(mixed >> 58);  // 64 slots
    }

    const char* const* m_names;
    std::size_t m_count;
    bool m_foldCase;
    Slot m_slots[kSlots];
};

// Built when the library is loaded, from the library's lists (constant
// data of libTessarel, ready before any constructor runs).
extern const NameIndex kModeNames;
extern const NameIndex kWriteModeNames;
extern const NameIndex kEccNames;

namespace detail {

inline constexpr std::size_t kMaxPackedName = 16;

// ASCII letters a-z of the eight bytes in upper case, the others unchanged.
inline std::uint64_t upperCase(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const std::uint64_t low7 = bytes & ~kHighBits;
    const std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & kHighBits;
    return bytes - (lower >> 2);  // 0x20 off each lower-case letter
}

inline bool packName(std::string_view text, bool foldCase, NameIndex::PackedName& packed) {
    if (text.empty() || text.size() > kMaxPackedName)
        return false;
    unsigned char bytes[kMaxPackedName] = {};
    std::memcpy(bytes, text.data(), text.size());
    std::memcpy(&packed.low, bytes, 8);
    std::memcpy(&packed.high, bytes + 8, 8);
    if (foldCase) {
        packed.low = upperCase(packed.low);
        packed.high = upperCase(packed.high);
    }
    packed.length = text.size();
    return true;
}

}  // namespace detail

int NameIndex::find(std::string_view text) const {
    PackedName key;
    if (!detail::packName(text, m_foldCase, key))
        return -1;
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) % kSlots) {
        const Slot& candidate = m_slots[slot];
        if (!candidate.used)
            return -1;
        if (candidate.key == key)
            return candidate.value;
    }
}

}  // namespace TessarelDesign
