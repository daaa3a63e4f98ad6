#pragma once

/// The keys of the program's outputs: the JSON members of batch, estimate,
/// sweep and diff outputs and the CSV columns of the results. The writers,
/// the reader of an earlier output (diff), the Python module and the tests
/// read them here, so a key is spelled once.

#include <initializer_list>
#include <string>
#include <string_view>

namespace TessarelDesign::keys {

// A row's place in its design: a CSV design's line number, or a JSON
// design's index in "brams" (from 0), whatever the design's format.
inline constexpr std::string_view kLine = "line";
inline constexpr std::string_view kIndex = "index";

// A row's own members, as the results give them back.
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kPart = "part";
inline constexpr std::string_view kCount = "count";
inline constexpr std::string_view kMode = "mode";
inline constexpr std::string_view kMessage = "message";

// The results of a row (and the totals' powers and current).
inline constexpr std::string_view kPowerW = "powerW";
inline constexpr std::string_view kPortAW = "portAW";
inline constexpr std::string_view kPortBW = "portBW";
inline constexpr std::string_view kRoutingW = "routingW";
inline constexpr std::string_view kTotalW = "totalW";
inline constexpr std::string_view kVccintA = "vccintA";
inline constexpr std::string_view kMessages = "messages";
inline constexpr std::string_view kNotes = "notes";
inline constexpr std::string_view kExplain = "explain";
inline constexpr std::string_view kSites = "sites";

// The members of a run and of its parts.
inline constexpr std::string_view kFamily = "family";
inline constexpr std::string_view kVccint = "vccint";
inline constexpr std::string_view kVccintSource = "vccintSource";
inline constexpr std::string_view kDeviceFile = "deviceFile";
inline constexpr std::string_view kSha256 = "sha256";
inline constexpr std::string_view kSitesAvailable = "sitesAvailable";
inline constexpr std::string_view kOverrides = "overrides";
inline constexpr std::string_view kRows = "rows";
inline constexpr std::string_view kErrors = "errors";
inline constexpr std::string_view kByMode = "byMode";
inline constexpr std::string_view kByPart = "byPart";
inline constexpr std::string_view kParts = "parts";
inline constexpr std::string_view kSource = "source";
inline constexpr std::string_view kTessarel = "tessarel";
inline constexpr std::string_view kDevices = "devices";
inline constexpr std::string_view kFile = "file";

/// The members that an output adds to a row beside its inputs: a design
/// that is an earlier output is read with these passed over.
inline constexpr std::string_view kResultKeys[] = {
    kLine,   kIndex,   kPowerW,   kPortAW, kPortBW,  kRoutingW,
    kTotalW, kVccintA, kMessages, kNotes,  kExplain, kSites,
};

/// `before`, then `"key": ` (the key quoted, a colon and a space), then
/// `after`, made at compile time so that the writers of every row append it
/// in one piece: `constexpr JsonKeyText kRowName = jsonKey(", ", kName);`.
struct JsonKeyText {
    char text[48] = {};
    std::size_t size = 0;
    constexpr operator std::string_view() const { return {text, size}; }
};

constexpr JsonKeyText jsonKey(std::string_view before, std::string_view key,
                              std::string_view after = {}) {
    JsonKeyText made;
    const auto put = [&made](std::string_view part) {
        for (const char c : part)
            made.text[made.size++] = c;  // beyond the room: no constant, a compile error
    };
    put(before);
    put("\"");
    put(key);
    put("\": ");
    put(after);
    return made;
}

/// Appends `before`, then `"key": ` (the key quoted, a colon and a space);
/// jsonKey() serves where it is written on every row.
inline void appendJsonKey(std::string& out, std::string_view before, std::string_view key) {
    out += before;
    out += '"';
    out += key;
    out += "\": ";
}

/// Appends `keys` as CSV column names, each after a comma but the first
/// when `leadingComma` is false ("part,mode,count").
inline void appendCsvKeys(std::string& out, std::initializer_list<std::string_view> keys,
                          bool leadingComma = false) {
    for (const std::string_view key : keys) {
        if (leadingComma)
            out += ',';
        leadingComma = true;
        out += key;
    }
}

}  // namespace TessarelDesign::keys
