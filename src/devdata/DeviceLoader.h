#pragma once

// Reads one device-data text (JSON, format "tessarel-device-data" version 1)
// into a DeviceRecord, or explains why it is not valid device data.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devdata/DeviceRecord.h"

namespace TessarelDeviceDb {

// The value of the field "format" of every device file.
constexpr const char kFormatName[] = "tessarel-device-data";

// The fields of a device file that the database reads: those of the top
// level, in the format's order, and those of a part. The reader and the
// checker read them here.
namespace filekeys {
constexpr const char kFormat[] = "format";
constexpr const char kVersion[] = "version";
constexpr const char kDevice[] = "device";
constexpr const char kFamily[] = "family";
constexpr const char kParts[] = "parts";
constexpr const char kSections[] = "sections";
constexpr const char* kTopLevel[] = {kFormat, kVersion, kDevice, kFamily, kParts, kSections};
constexpr const char kPartName[] = "name";
constexpr const char kSpeedGrade[] = "speedGrade";
constexpr const char kBramSites[] = "bramSites";  // optional: 36-kbit BRAM sites of the part
}  // namespace filekeys

// Device files are a few kilobytes; a text beyond this is refused before it
// is parsed, so that no file can exhaust memory.
constexpr std::size_t kMaxDeviceTextBytes = std::size_t{64} * 1024 * 1024;

// Objects and arrays nested deeper than this are refused (the format itself
// needs three levels).
constexpr int kMaxNestingDepth = 64;

// One thing the reader found, named by the place where it stands: "" (the
// whole text), a top-level field ("format"), a part ("parts[2].name"), a
// section ("sections/Extra") or a section's key ("Power_Data/BRAM_DATA").
struct LoadProblem {
    std::string where;
    std::string message;   // what is wrong there, without the place
    bool refuses = false;  // the text is refused for it; else the reader reads past it
};

struct LoadResult {
    std::shared_ptr<const DeviceRecord> record;  // null when the text is refused
    std::string error;                           // the reason, one line; "" on success
    // Every refusal (the first of them is `error`) and everything read past
    // (unknown fields, a count of sites that cannot be one), in the order
    // of the text. The checker reports these: what it says is refused is
    // exactly what the loader refuses.
    std::vector<LoadProblem> problems;
};

// `origin` is stored in the record (file path or in-memory name); it never
// appears in `error`, which callers prefix with it as they see fit. A text
// is valid only if all of its bytes are: a NUL byte anywhere refuses it.
LoadResult loadDeviceText(std::string_view jsonText, const std::string& origin);

// A name or text from a file made safe for a one-line message: control
// characters escaped as \xNN and long texts cut short with "...".
std::string printableText(std::string_view text);

}  // namespace TessarelDeviceDb
