#pragma once

// What one device file holds once it has been read: the device, its family,
// the parts that share its data and the sections of named values. Records are
// immutable after loading and shared (by shared_ptr) between the registry,
// the parts and the keys opened on them.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TessarelDeviceDb {

struct PartRecord {
    std::string name;             // as the file spells it; compared ignoring ASCII case
    std::string speedGrade;       // may be empty
    std::int64_t bramSites = -1;  // 36-kbit BRAM sites; -1 when the file does not say
};

struct SectionRecord {
    std::string name;
    // Key name -> value text. A value never holds a NUL character (texts are
    // taken up to their first NUL, as C text would read them). std::less<>
    // lets a lookup by const char* proceed without building a std::string.
    std::map<std::string, std::string, std::less<>> values;
};

struct DeviceRecord {
    std::string origin;  // file path, or the origin given to addDeviceText
    std::string device;
    std::string family;             // never empty
    std::vector<PartRecord> parts;  // never empty
    std::map<std::string, SectionRecord, std::less<>> sections;
};

}  // namespace TessarelDeviceDb
