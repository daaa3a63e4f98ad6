#pragma once

// Small fixtures of the device-data tests: device records built in memory,
// device files in a scratch directory (the diagnostics: support/TestSupport.h).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devdata/DeviceRecord.h"
#include "support/TestSupport.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::test {

using Values = std::map<std::string, std::string>;

// A device with one part ("tp-1", speed grade "1") whose section `section`
// holds `values`.
std::shared_ptr<const TessarelDeviceDb::DeviceRecord> makeDevice(
    const Values& values, const std::string& section = "Power_Data");

// A valid version-1 device-data document declaring `partName`, with the JSON
// object `sectionJson` as its section "Power_Data".
std::string deviceDocument(const std::string& partName, const std::string& sectionJson = "{}");

// A scratch directory, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return m_path; }
    // Writes `text` to `name` (relative; parent directories are made) and
    // returns the file's path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

}  // namespace TessarelImpl::test
