// The capacitance lookups of the power calculation. They run for every port
// of every estimate, so they allocate nothing: the configuration-mode key is
// composed in a stack buffer and the maps are searched by string view.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "captable/BRAMCapTable.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "vocab/Vocabulary.h"

namespace {

// The suffix of the write mode whose name equals `writeModeName` whole and
// exactly; none for any other name (the empty one included).
std::string_view suffixOf(std::string_view writeModeName) {
    for (const TessarelImpl::WriteModeInfo& entry : TessarelImpl::kWriteModes) {
        if (entry.name == writeModeName) {
            return entry.suffix;
        }
    }
    return {};
}

// The configuration-mode key: the mode name followed by the write mode's
// suffix, composed in a stack buffer. Mode names are a few characters; only
// a name too long for the buffer is composed on the heap.
class ComposedKey {
public:
    ComposedKey(std::string_view modeName, std::string_view writeModeName) {
        const std::string_view suffix = suffixOf(writeModeName);
        const std::size_t length = modeName.size() + suffix.size();
        char* out = m_buffer;
        if (length >= sizeof m_buffer) {
            m_longKey.resize(length);
            out = m_longKey.data();
        }
        if (!modeName.empty()) {
            std::memcpy(out, modeName.data(), modeName.size());
        }
        if (!suffix.empty()) {
            std::memcpy(out + modeName.size(), suffix.data(), suffix.size());
        }
        out[length] = '\0';
        m_text = out;
        m_length = length;
    }
    ComposedKey(const ComposedKey&) = delete;
    ComposedKey& operator=(const ComposedKey&) = delete;

    std::string_view view() const { return {m_text, m_length}; }
    const char* c_str() const { return m_text; }

private:
    char m_buffer[128];
    std::string m_longKey;
    const char* m_text = nullptr;
    std::size_t m_length = 0;
};

}  // namespace

const BRAMCapTable::CapMap::value_type* BRAMCapTable::findConfigEntry(
    std::string_view modeName, std::string_view writeModeName) const {
    const ComposedKey key(modeName, writeModeName);
    auto entry = m_capMap.find(key.view());
    if (entry == m_capMap.end()) {
        entry = m_capMap.find(modeName);
    }
    return entry == m_capMap.end() ? nullptr : &*entry;
}

const std::vector<CapRow>* BRAMCapTable::findConfigRows(std::string_view modeName,
                                                        std::string_view writeModeName) const {
    const CapMap::value_type* const entry = findConfigEntry(modeName, writeModeName);
    return entry == nullptr ? nullptr : &entry->second;
}

int BRAMCapTable::getCapacitance(int widthBits, std::string_view modeName,
                                 std::string_view writeModeName, int isWrite) const {
    if (m_capMap.empty()) {
        TessarelImpl::report(TessarelImpl::text::kMissingCapMap);
        return 0;
    }
    const std::vector<CapRow>* const rows = findConfigRows(modeName, writeModeName);
    if (rows == nullptr) {
        // The message names the composed key, not the bare mode name.
        const ComposedKey key(modeName, writeModeName);
        TessarelImpl::report(TessarelImpl::text::kConfigModeNotFound, key.c_str());
        return 0;
    }
    for (const CapRow& row : *rows) {
        if (row.width == widthBits) {
            return isWrite != 0 ? row.writeCap : row.readCap;
        }
    }
    return 0;
}

void BRAMCapTable::getEccCapacitance(std::string_view eccModeName, int& readCap,
                                     int& writeCap) const {
    const auto entry = m_eccCaps.find(eccModeName);
    if (entry == m_eccCaps.end()) {
        readCap = 0;
        writeCap = 0;
        return;
    }
    readCap = entry->second.readCap;
    writeCap = entry->second.writeCap;
}
