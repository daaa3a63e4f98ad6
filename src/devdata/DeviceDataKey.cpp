/*
 * Serves the texts of one section of a device record, whole, cut down to one field, or read as a
 * number. The constructor finds the section once, and the lookups by key go through findValue(). A
 * missing device, section or key is no error: it gives an empty string, zero or false.
 */
#include <string_view>

#include "devdata/DeviceRecord.h"
#include "devdata/Selection.h"
#include "tessarel/DeviceDatabase.h"

using TessarelDeviceDb::SelectionCache;

// The cast selects the other overload; without it this constructor would delegate to itself.
DeviceDataKey::DeviceDataKey(const char* sectionName, DevicePart& part, unsigned char flag1,
                             unsigned char flag2, unsigned char flag3)
    : DeviceDataKey(sectionName, static_cast<const DevicePartDescription&>(part), flag1, flag2,
                    flag3) {}

DeviceDataKey::DeviceDataKey(const char* sectionName, const DevicePartDescription& description,
                             unsigned char, unsigned char, unsigned char)
    : m_device(description.m_device),
      m_sectionName(sectionName != nullptr ? sectionName : ""),
      m_section(nullptr),
      m_cache(std::make_unique<SelectionCache>()) {
    // A null name is kept as "" for location() but never looked up, so it cannot match a section
    // whose name is empty.
    if (m_device != nullptr && sectionName != nullptr) {
        const auto found = m_device->sections.find(std::string_view(sectionName));
        if (found != m_device->sections.end()) {
            // Points into the record's own map, so it is valid only while that record lives.
            m_section = &found->second;
        }
    }
}

DeviceDataKey::~DeviceDataKey() = default;

const std::string* DeviceDataKey::findValue(const char* keyName) const {
    if (m_section == nullptr || keyName == nullptr) {
        return nullptr;
    }
    const auto found = m_section->values.find(std::string_view(keyName));
    return found != m_section->values.end() ? &found->second : nullptr;
}

std::string DeviceDataKey::lookupValue(const char* keyName, char rowSep, std::int16_t rowIndex,
                                       char fieldSep, std::int16_t fieldIndex) const {
    const std::string* value = findValue(keyName);
    if (value == nullptr) {
        return std::string();
    }
    // Only when both separators are NUL and both indexes 0 is the whole value returned without the
    // cache; an index of 1 with NUL separators still goes to select().
    if (rowSep == '\0' && rowIndex == 0 && fieldSep == '\0' && fieldIndex == 0) {
        return *value;
    }
    return std::string(m_cache->select(*value, rowSep, rowIndex, fieldSep, fieldIndex));
}

std::string DeviceDataKey::resolveText(const char* targetText, char rowSep, std::int16_t rowIndex,
                                       char fieldSep, std::int16_t fieldIndex) const {
    // The text is taken as a key name to look up, not as text to cut.
    return lookupValue(targetText, rowSep, rowIndex, fieldSep, fieldIndex);
}

std::int32_t DeviceDataKey::toInt32(const char* text, const char* separator1, std::int16_t index1,
                                    const char* separator2, std::int16_t index2) const {
    if (text == nullptr) {
        return 0;
    }
    const std::string_view whole(text);
    if (separator1 == nullptr && index1 == 0 && separator2 == nullptr && index2 == 0) {
        return TessarelDeviceDb::leadingInt32(whole);
    }
    // A null separator text cuts nothing at its level, as a NUL separator does.
    const char rowSep = separator1 != nullptr ? separator1[0] : '\0';
    // Only the first character separates: ", " cuts at ','. An empty text yields its terminating
    // NUL, the same as a null pointer.
    const char fieldSep = separator2 != nullptr ? separator2[0] : '\0';
    return TessarelDeviceDb::leadingInt32(
        TessarelDeviceDb::selectText(whole, rowSep, index1, fieldSep, index2));
}

std::string DeviceDataKey::location() const {
    const std::string origin = m_device != nullptr ? m_device->origin : std::string();
    return origin + ": " + m_sectionName;
}

std::int32_t DeviceDataKey::countRows(const char* keyName, char rowSep) const {
    const std::string* value = findValue(keyName);
    return value != nullptr ? TessarelDeviceDb::countRowsOf(*value, rowSep) : 0;
}

bool DeviceDataKey::hasValue(const char* keyName) const {
    const std::string* value = findValue(keyName);
    // A key present with an empty text counts as having no value, matching lookupValue(), which
    // returns "" for both.
    return value != nullptr && !value->empty();
}
