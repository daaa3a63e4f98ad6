#include "VocabularyNames.h"

#include <cstring>
#include <stdexcept>

namespace TessarelDesign {

namespace {

// ASCII only: the result never depends on the locale.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` (at most 16 bytes) in upper case, zero-padded, as two words.
template <typename Packed>
Packed packUpper(const char* text, std::size_t length) {
    char bytes[sizeof(Packed)] = {};
    for (std::size_t c = 0; c < length; ++c) {
        bytes[c] = upperAscii(text[c]);
    }
    Packed packed;
    std::memcpy(&packed, bytes, sizeof packed);
    return packed;
}

}  // namespace

NameIndex::NameIndex(Tessarel::NameList list) : m_names(list) {
    if (list.count > kMaxNames) {
        throw std::logic_error("NameIndex: more names than it holds");
    }
    // Counting sort by length, keeping the enumeration order within a length.
    std::size_t perLength[kMaxLength + 1] = {};
    for (std::size_t i = 0; i < list.count; ++i) {
        const std::size_t length = std::strlen(list.names[i]);
        if (length > kMaxLength) {
            throw std::logic_error("NameIndex: a name longer than it holds");
        }
        ++perLength[length];
    }
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
        m_firstOfLength[length + 1] = m_firstOfLength[length] + perLength[length];
    }
    std::size_t next[kMaxLength + 1];
    std::memcpy(next, m_firstOfLength, sizeof next);
    for (std::size_t i = 0; i < list.count; ++i) {
        const char* name = list.names[i];
        const std::size_t length = std::strlen(name);
        Entry& entry = m_entries[next[length]++];
        entry.upper = packUpper<Packed>(name, length);
        entry.value = static_cast<int>(i);
    }
}

int NameIndex::find(std::string_view text) const {
    const std::size_t length = text.size();
    if (length > kMaxLength) {
        return -1;
    }
    const Packed upper = packUpper<Packed>(text.data(), length);
    for (std::size_t i = m_firstOfLength[length]; i < m_firstOfLength[length + 1]; ++i) {
        const Packed& candidate = m_entries[i].upper;
        if (candidate.words[0] == upper.words[0] && candidate.words[1] == upper.words[1]) {
            return m_entries[i].value;
        }
    }
    return -1;
}

std::string NameIndex::list(const char* lastSeparator) const {
    std::string text;
    for (std::size_t i = 0; i < m_names.count; ++i) {
        if (i > 0) {
            text += i + 1 == m_names.count ? lastSeparator : ", ";
        }
        text += m_names.names[i];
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
