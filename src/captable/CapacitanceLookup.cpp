// The capacitance lookups of the power calculation. They run for every port
// of every estimate, so they allocate nothing: the configuration-mode key is
// composed in a stack buffer and the maps are searched by string view.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "captable/BRAMCapTable.h"
#include "frame/Messages.h"

namespace {

struct WriteModeSuffix {
    std::string_view writeModeName;  // compared whole and exactly
    std::string_view suffix;         // appended to the mode name
};

constexpr WriteModeSuffix kWriteModeSuffixes[] = {
    {"NO_CHANGE", "_NO_CHANGE"},
    {"READ_FIRST", "_READ_FIRST"},
    {"WRITE_FIRST", "_WRITE_FIRST"},
};

std::string_view suffixOf(std::string_view writeModeName) {
    for (const WriteModeSuffix& entry : kWriteModeSuffixes) {
        if (entry.writeModeName == writeModeName) {
            return entry.suffix;
        }
    }
    return {};
}

// Mode names are a few characters; the buffer holds any real one.
constexpr std::size_t kKeyBufferSize = 128;

}  // namespace

int BRAMCapTable::getCapacitance(int widthBits, std::string_view modeName,
                                 std::string_view writeModeName, int isWrite) const {
    if (m_capMap.empty()) {
        tessarel::report("ERROR: Missing BRAMCapMap!");
        return 0;
    }

    const std::string_view suffix = suffixOf(writeModeName);
    char buffer[kKeyBufferSize];
    std::string longKey;  // only for a mode name too long for the buffer
    const char* composed = buffer;
    const std::size_t length = modeName.size() + suffix.size();
    if (length < sizeof buffer) {
        if (!modeName.empty()) {
            std::memcpy(buffer, modeName.data(), modeName.size());
        }
        if (!suffix.empty()) {
            std::memcpy(buffer + modeName.size(), suffix.data(), suffix.size());
        }
        buffer[length] = '\0';
    } else {
        longKey.reserve(length);
        longKey.append(modeName).append(suffix);
        composed = longKey.c_str();
    }
    const std::string_view key(composed, length);

    auto entry = m_capMap.find(key);
    if (entry == m_capMap.end()) {
        entry = m_capMap.find(modeName);
    }
    if (entry == m_capMap.end()) {
        tessarel::report("ERROR: Config Mode %s is not found in the cap Table\n", composed);
        return 0;
    }
    for (const CapRow& row : entry->second) {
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
