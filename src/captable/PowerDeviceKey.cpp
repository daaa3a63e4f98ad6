/*
 * Reads values from a section of device data under names that may be aliased or qualified. A name
 * is checked against the aliases first, and a hit goes straight to the target without any
 * qualifiers; otherwise qualified candidates are tried until one exists. The value, integer and
 * row-count readers follow this same order, so they agree on the entry that a name means.
 * Qualifiers and aliases are consulted afresh on each read, so they must be set beforehand.
 */
#include "captable/PowerDeviceKey.h"

#include <cstring>

namespace {

// 2^k candidates are tried per read; beyond 16 qualifiers the search would
// stall, and the mask would soon overflow.
constexpr int kMaxQualifiers = 16;

// Maps -3 to 0 and 20 to 16, so the result can size the slots and never exceeds the fixed array
// used in the candidate search.
int clampQualifierCount(int count) {
    if (count < 0) {
        return 0;
    }
    return count > kMaxQualifiers ? kMaxQualifiers : count;
}

}  // namespace

// The cast selects the description overload; without it the constructor would delegate to itself.
Power_DeviceKey::Power_DeviceKey(const char* sectionName, DevicePart& part, int qualifierCount,
                                 unsigned char flag1, unsigned char flag2, unsigned char flag3)
    : Power_DeviceKey(sectionName, static_cast<const DevicePartDescription&>(part), qualifierCount,
                      flag1, flag2, flag3) {}

// The base class gets the normalized section name, while m_sectionName keeps the caller's
// spelling.
Power_DeviceKey::Power_DeviceKey(const char* sectionName, const DevicePartDescription& description,
                                 int qualifierCount, unsigned char flag1, unsigned char flag2,
                                 unsigned char flag3)
    : DeviceDataKey(TessarelDeviceDb::normalizeName(sectionName), description, flag1, flag2, flag3),
      m_sectionName(sectionName != nullptr ? sectionName : "") {
    setQualifierCount(qualifierCount);
}

Power_DeviceKey::~Power_DeviceKey() = default;

// Earlier texts are dropped even when the count stays the same, so call this before setQualifier.
void Power_DeviceKey::setQualifierCount(int count) {
    m_qualifierCount = clampQualifierCount(count);
    m_qualifiers.assign(static_cast<std::size_t>(m_qualifierCount), std::nullopt);
}

void Power_DeviceKey::setQualifier(int index, const char* text) {
    if (index < 0 || index >= m_qualifierCount) {
        return;
    }
    auto& slot = m_qualifiers[static_cast<std::size_t>(index)];
    if (text != nullptr) {
        slot = std::string(text);
    } else {
        // Null takes the slot out of the search. An empty text would still fill it and add a lone
        // underscore to the candidates.
        slot.reset();
    }
}

void Power_DeviceKey::addAlias(const char* key, const char* target) {
    if (key == nullptr) {
        return;
    }
    // Removing first keeps keys unique, which lets the searches stop at the first match. A
    // replaced alias moves to the end of the list.
    removeAlias(key);
    m_aliases.push_back({key, target != nullptr ? target : ""});
}

void Power_DeviceKey::removeAlias(const char* key) {
    if (key == nullptr) {
        return;
    }
    for (auto it = m_aliases.begin(); it != m_aliases.end(); ++it) {
        if (it->key == key) {
            m_aliases.erase(it);
            return;
        }
    }
}

// The pointer refers into the alias vector, so it is good only until the next addAlias or
// removeAlias.
const Power_DeviceKey::AliasEntry* Power_DeviceKey::findAlias(const char* key) const {
    if (key == nullptr) {
        return nullptr;
    }
    for (const AliasEntry& entry : m_aliases) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

namespace {

// Hands the candidates of `name` to `visit`, most specific first, until it
// returns true; false when it never did.
template <typename Visit>
bool forEachCandidate(const std::vector<std::optional<std::string>>& qualifiers, const char* name,
                      Visit&& visit) {
    // Large enough because setQualifierCount caps the slots at the same limit. The pointers are
    // borrowed from the slots, so `visit` must not change the qualifiers.
    const char* held[kMaxQualifiers];
    std::size_t lengthBytes = std::strlen(name) + 1;
    unsigned k = 0;
    for (const auto& slot : qualifiers) {
        if (slot) {
            held[k++] = slot->c_str();
            lengthBytes += slot->size() + 1;
        }
    }
    std::string candidate;
    candidate.reserve(lengthBytes);
    // Q0 is the highest bit of the mask, so it is the last to be dropped.
    for (std::uint32_t mask = (std::uint32_t{1} << k) - 1;; --mask) {
        // With qualifiers A and B and the name X, masks 3, 2, 1 and 0 give A_B_X, A_X, B_X and X.
        // Empty slots are left out of k, so they cause no repeated candidates.
        candidate.clear();
        for (unsigned j = 0; j < k; ++j) {
            if (mask & (std::uint32_t{1} << (k - 1 - j))) {
                candidate += held[j];
                candidate += '_';
            }
        }
        candidate += name;
        if (visit(candidate.c_str())) {
            return true;
        }
        // Tested before the decrement, since an unsigned mask would wrap past 0. Without
        // qualifiers the bare name is the single candidate.
        if (mask == 0) {
            return false;
        }
    }
}

}  // namespace

// Aliases are not considered here. An empty result can mean a null name, no existing candidate or
// an empty selection.
std::string Power_DeviceKey::findQualifiedValue(const char* name, char rowSep,
                                                std::int16_t rowIndex, char fieldSep,
                                                std::int16_t fieldIndex) const {
    std::string result;
    if (name == nullptr) {
        return result;
    }
    forEachCandidate(m_qualifiers, name, [&](const char* candidate) {
        if (!hasValue(candidate)) {
            return false;
        }
        // The first candidate that exists decides, even when the selection
        // in it is empty.
        result = lookupValue(candidate, rowSep, rowIndex, fieldSep, fieldIndex);
        return true;
    });
    return result;
}

std::string Power_DeviceKey::getKeyValue(const char* name, char rowSep, std::int16_t rowIndex,
                                         char fieldSep, std::int16_t fieldIndex) const {
    if (name == nullptr) {
        return std::string();
    }
    if (const AliasEntry* alias = findAlias(name)) {
        return resolveText(alias->target.c_str(), rowSep, rowIndex, fieldSep, fieldIndex);
    }
    return findQualifiedValue(name, rowSep, rowIndex, fieldSep, fieldIndex);
}

std::int32_t Power_DeviceKey::getKeyInt(const char* name, const char* separator1,
                                        std::int16_t index1, const char* separator2,
                                        std::int16_t index2) const {
    // The value is fetched uncut because the separators are applied afterwards, by toInt32.
    const std::string value = getKeyValue(name, '\0', 0, '\0', 0);
    if (value.empty()) {
        return 0;
    }
    return toInt32(value.c_str(), separator1, index1, separator2, index2);
}

std::int32_t Power_DeviceKey::getKeyRowCount(const char* name, char rowSep) const {
    if (name == nullptr) {
        return 0;
    }
    if (const AliasEntry* alias = findAlias(name)) {
        return countRows(alias->target.c_str(), rowSep);
    }
    std::int32_t rows = 0;
    // Stops at the same candidate as findQualifiedValue, so the count belongs to the entry whose
    // rows are read. Counting another candidate could send a row loop past the end.
    forEachCandidate(m_qualifiers, name, [&](const char* candidate) {
        if (!hasValue(candidate)) {
            return false;
        }
        rows = countRows(candidate, rowSep);
        return true;
    });
    return rows;
}
