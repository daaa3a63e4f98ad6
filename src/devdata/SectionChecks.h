#pragma once

// The checks of the sections that the library reads, for the device-data
// checker: each problem named by section and key ("Power_Data/BRAM_DATA").

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/DeviceDatabase.h"

namespace TessarelDeviceDb {

// A section's keys with the texts that the database gives for them.
using SectionTexts = std::map<std::string, std::string>;

// 'text' for a problem message: at most 40 characters, control characters
// shown as \xHH.
std::string shownInProblem(std::string_view text);

// Each adds to `result`'s problems (what the library cannot read as meant)
// and warnings (what it reads, but no device has: a capacitance, factor or
// voltage not above 0 or not finite, widths out of order).
void checkPowerDataSection(const SectionTexts& texts, DeviceCheck& result);

// `speedGrades` (upper case) and `partNames` name the file's parts, in order.
void checkPowerManagerSection(const SectionTexts& texts,
                              const std::vector<std::string>& speedGrades,
                              const std::vector<std::string>& partNames, DeviceCheck& result);

}  // namespace TessarelDeviceDb
