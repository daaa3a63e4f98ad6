#pragma once

// A capacitance table built from a small in-memory device: the "Power_Data"
// section is given as key/value pairs, and the messages printed while the
// table was built are kept.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "captable/BRAMCapTable.h"
#include "captable/PowerDeviceKey.h"
#include "support/TestSupport.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::test {

using PowerData = std::vector<std::pair<std::string, std::string>>;

inline std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

inline std::string powerDataJson(const PowerData& values) {
    std::string json = "{";
    for (const auto& [key, value] : values) {
        if (json.size() > 1) {
            json += ", ";
        }
        json += jsonText(key) + ": " + jsonText(value);
    }
    return json + "}";
}

struct LoadedTable {
    explicit LoadedTable(const PowerData& values,
                         const std::function<void(Power_DeviceKey&)>& prepareKey = {})
        : partName(nextPartName()),
          device(deviceJson(partName, "testfamily", powerDataJson(values)), partName),
          part(DevicePart::open(partName.c_str())) {
        if (!part) {
            throw std::runtime_error("the test part did not open");
        }
        key = std::make_unique<Power_DeviceKey>("Power_Data", *part, 0, 1, 1, 1);
        if (prepareKey) {
            prepareKey(*key);
        }
        CapturedMessages captured;
        table = std::make_unique<BRAMCapTable>(*key);
        messages = captured.text();
    }

    // Each table has a part of its own, so that tables built side by side
    // never read each other's data.
    static std::string nextPartName() {
        static int count = 0;
        return "captable-part-" + std::to_string(++count);
    }

    std::string partName;
    ScopedDeviceText device;
    std::unique_ptr<DevicePart> part;
    std::unique_ptr<Power_DeviceKey> key;
    std::unique_ptr<BRAMCapTable> table;
    std::string messages;  // printed while the table was built
};

// n rows joined by ':' (for large row counts).
inline std::string joinRows(const std::vector<std::string>& rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) {
            text += ':';
        }
        text += rows[i];
    }
    return text;
}

}  // namespace TessarelImpl::test
