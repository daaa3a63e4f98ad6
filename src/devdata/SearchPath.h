#pragma once

// The device path: which files are device files, in which order.

#include <string>
#include <vector>

namespace TessarelDeviceDb {

// The entries in force: `overridePath` when it is not empty, else the
// variable TESSAREL_DEVICE_PATH when it is set and not empty, else the
// bundled sample data. Empty entries ("a::b") are dropped.
std::vector<std::string> effectiveSearchEntries(const std::string& overridePath);

// The bundled data: the installed data directory next to this library when it
// exists, else the source tree's devices/ (programs run from the build tree),
// else the configured install location.
std::string bundledDeviceDirectory();

struct DeviceFileListing {
    std::vector<std::string> files;     // in search order, each once
    std::vector<std::string> problems;  // one line per unusable entry
};

// Every regular *.json file directly in each directory entry (by name within
// a directory), and each entry that is itself a regular file.
DeviceFileListing listDeviceFiles(const std::vector<std::string>& entries);

}  // namespace TessarelDeviceDb
