#pragma once

// The device-data checker behind `tessarel check-devices`: proves what the
// library will read from a device file and names every problem by the place
// where it stands (a top-level field, a part, or a section and key).

#include <string>
#include <vector>

namespace tessarel::host {

struct DeviceProblem {
    std::string where;  // "parts[2]", "Power_Data/BRAM_DATA", "" for the whole file
    std::string message;
};

struct DeviceCheck {
    std::vector<DeviceProblem> problems;
    std::vector<std::string> partNames;  // as the file declares them
};

// Checks one device file's text.
DeviceCheck checkDeviceText(const std::string& jsonText);

}  // namespace tessarel::host
