#pragma once

// The library's reader of one section of a part's device data: a
// DeviceDataKey with qualifiers (texts tried as prefixes of a key name, the
// most specific combination first), aliases and an integer reader.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessarel/DeviceDatabase.h"

class Power_DeviceKey : public DeviceDataKey {
public:
    struct AliasEntry {
        std::string key;     // the name that the alias redirects
        std::string target;  // the text looked up in its place
    };

    Power_DeviceKey(const char* sectionName, DevicePart& part, int qualifierCount,
                    unsigned char flag1, unsigned char flag2, unsigned char flag3);
    Power_DeviceKey(const char* sectionName, const DevicePartDescription& description,
                    int qualifierCount, unsigned char flag1, unsigned char flag2,
                    unsigned char flag3);
    ~Power_DeviceKey();
    Power_DeviceKey(const Power_DeviceKey&) = delete;
    Power_DeviceKey& operator=(const Power_DeviceKey&) = delete;

    // Replaces the qualifier slots by `count` empty ones (a negative count: none).
    void setQualifierCount(int count);
    // Stores a copy of `text` in slot `index`; an index outside the slots
    // changes nothing.
    void setQualifier(int index, const char* text);

    void addAlias(const char* key, const char* target);
    void removeAlias(const char* key);
    const AliasEntry* findAlias(const char* key) const;

    std::string findQualifiedValue(const char* name, char rowSep, std::int16_t rowIndex,
                                   char fieldSep, std::int16_t fieldIndex) const;
    std::string getKeyValue(const char* name, char rowSep = '\0', std::int16_t rowIndex = 0,
                            char fieldSep = '\0', std::int16_t fieldIndex = 0) const;
    std::int32_t getKeyInt(const char* name, const char* separator1 = nullptr,
                           std::int16_t index1 = 0, const char* separator2 = nullptr,
                           std::int16_t index2 = 0) const;

    // Rows of the value that getKeyValue(name) reads whole, cut at rowSep; 0
    // when it is empty. Lets readers stop at the end of the data.
    std::int32_t getKeyRowCount(const char* name, char rowSep) const;

    const std::string& sectionName() const { return m_sectionName; }
    int qualifierCount() const { return m_qualifierCount; }
    const std::vector<AliasEntry>& aliases() const { return m_aliases; }

private:
    std::string m_sectionName;
    std::int32_t m_qualifierCount = 0;
    std::vector<std::optional<std::string>> m_qualifiers;  // empty slot: nullopt
    std::vector<AliasEntry> m_aliases;                     // in the order added
};
