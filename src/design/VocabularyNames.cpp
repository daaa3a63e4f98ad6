#include "VocabularyNames.h"

#include <cstring>
#include <stdexcept>

namespace TessarelDesign {

namespace {

constexpr std::size_t kMaxPackedName = 16;

// ASCII letters a-z of the eight bytes in upper case, the others unchanged.
std::uint64_t upperCase(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const std::uint64_t low7 = bytes & ~kHighBits;
    const std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & kHighBits;
    return bytes - (lower >> 2);  // 0x20 off each lower-case letter
}

bool packName(std::string_view text, bool foldCase, NameIndex::PackedName& packed) {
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

}  // namespace

NameIndex::NameIndex(const char* const* names, std::size_t count, bool foldCase)
    : m_names(names), m_count(count), m_foldCase(foldCase) {
    if (count > kSlots / 2)
        throw std::logic_error("NameIndex: keep the table sparse");
    for (std::size_t i = 0; i < count; ++i) {
        PackedName key;
        if (!packName(names[i], foldCase, key))
            throw std::logic_error("NameIndex: a name longer than 16 bytes");
        std::size_t slot = slotOf(key);
        while (m_slots[slot].used)
            slot = (slot + 1) % kSlots;
        m_slots[slot] = Slot{key, static_cast<int>(i), true};
    }
}

std::size_t NameIndex::slotOf(const PackedName& key) {
    const std::uint64_t mixed =
        (key.low ^ (key.high * 0x9E3779B97F4A7C15ull) ^ key.length) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(mixed >> 58);  // 64 slots
}

int NameIndex::find(std::string_view text) const {
    PackedName key;
    if (!packName(text, m_foldCase, key))
        return -1;
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) % kSlots) {
        const Slot& candidate = m_slots[slot];
        if (!candidate.used)
            return -1;
        if (candidate.key == key)
            return candidate.value;
    }
}

std::string NameIndex::list(const char* lastSeparator) const {
    std::string text;
    for (std::size_t i = 0; i < m_count; ++i) {
        if (i > 0)
            text += i + 1 == m_count ? lastSeparator : ", ";
        text += m_names[i];
    }
    return text;
}

const NameIndex& modeNames() {
    static const NameIndex index(Tessarel::bramModeNames());
    return index;
}

const NameIndex& writeModeNames() {
    static const NameIndex index(Tessarel::writeModeNames());
    return index;
}

const NameIndex& eccNames() {
    static const NameIndex index(Tessarel::eccConfigModeNames());
    return index;
}

}  // namespace TessarelDesign
