#pragma once

// Where an output's numbers came from: the Tessarel version, and for each
// part the device file that served it, the SHA-256 of that file's bytes and
// the Vccint used. Two runs on different device data are then told apart.
//
// In JSON outputs under the key "source":
//   {"tessarel": "1.0.0",
//    "devices": [{"part": "cv5m40-2", "file": "devices/cv5m40.json",
//                 "sha256": "9f2c...", "vccint": 1.0}]}
// "sha256" is null when the file cannot be read (a device given as text).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace TessarelImpl::report {

struct PartSource {
    std::string part;        // as the device file spells it
    std::string deviceFile;  // as the device path names it
    std::string sha256;      // hex; empty when the file cannot be read
    double vccintV = 0.0;
};

struct RunSource {
    std::string version;  // of Tessarel
    std::vector<PartSource> parts;
};

// The source of part `partName` as the device path serves it now; the part
// name as given when no file declares it.
PartSource describePart(const std::string& partName, double vccintV);

nlohmann::ordered_json sourceJson(const RunSource& source);
// The reverse, for outputs read back (missing keys read as empty).
RunSource sourceFromJson(const nlohmann::json& source);

}  // namespace TessarelImpl::report
