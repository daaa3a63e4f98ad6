/*
 * Fills a fixed hash table from a name list so that find can turn a text into its list position.
 */
#include "VocabularyNames.h"

#include <cstring>
#include <stdexcept>

namespace TessarelDesign {

NameIndex::NameIndex(const char* const* names, std::size_t count, bool foldCase)
    : m_names(names), m_count(count), m_foldCase(foldCase) {
    // At most 32 names in 64 slots: find stops only at a match or an unused slot, so a full table
    // would trap it.
    if (count > kSlots / 2)
        throw std::logic_error("NameIndex: keep the table sparse");
    for (std::size_t i = 0; i < count; ++i) {
        PackedName key;
        if (!detail::packName(names[i], foldCase, key))
            throw std::logic_error("NameIndex: a name longer than 16 bytes");
        // Must probe as find does; of equal names the earliest is found.
        std::size_t slot = slotOf(key);
        while (m_slots[slot].used)
            slot = (slot + 1) % kSlots;
        m_slots[slot] = Slot{key, static_cast<int>(i), true};
    }
}

std::string NameIndex::list(const char* lastSeparator) const {
    std::string text;
    for (std::size_t i = 0; i < m_count; ++i) {
        // Two names with " or " give "A or B".
        if (i > 0)
            text += i + 1 == m_count ? lastSeparator : ", ";
        text += m_names[i];
    }
    return text;
}

const NameIndex kModeNames(Tessarel::bramModeNames());
const NameIndex kWriteModeNames(Tessarel::writeModeNames());
const NameIndex kEccNames(Tessarel::eccConfigModeNames());

}  // namespace TessarelDesign
