#pragma once

/// @file
/// The keys of the program's outputs: the JSON members of batch, estimate,
/// sweep and diff outputs and the CSV columns of the results. The writers,
/// the reader of an earlier output (diff), the Python module and the tests
/// read them here, so a key is spelled once.

#include <initializer_list>
#include <string>
#include <string_view>

namespace TessarelDesign::keys {

/// @name A row's place in its design
/// A row's place in its design: a CSV design's line number, or a JSON
/// design's index in "brams" (from 0), whatever the design's format.
/// @{
inline constexpr std::string_view kLine = "line";    ///< the key "line"
inline constexpr std::string_view kIndex = "index";  ///< the key "index"
/// @}

/// @name A row's own members, as the results give them back
/// A row's own members, as the results give them back.
/// @{
inline constexpr std::string_view kName = "name";        ///< the key "name"
inline constexpr std::string_view kPart = "part";        ///< the key "part"
inline constexpr std::string_view kCount = "count";      ///< the key "count"
inline constexpr std::string_view kMode = "mode";        ///< the key "mode"
inline constexpr std::string_view kMessage = "message";  ///< the key "message"
/// @}

/// @name The results of a row (and the totals' powers and current)
/// The results of a row (and the totals' powers and current).
/// @{
inline constexpr std::string_view kPowerW = "powerW";      ///< the key "powerW"
inline constexpr std::string_view kPortAW = "portAW";      ///< the key "portAW"
inline constexpr std::string_view kPortBW = "portBW";      ///< the key "portBW"
inline constexpr std::string_view kRoutingW = "routingW";  ///< the key "routingW"
inline constexpr std::string_view kTotalW = "totalW";      ///< the key "totalW"
inline constexpr std::string_view kVccintA = "vccintA";    ///< the key "vccintA"
inline constexpr std::string_view kMessages = "messages";  ///< the key "messages"
inline constexpr std::string_view kNotes = "notes";        ///< the key "notes"
inline constexpr std::string_view kExplain = "explain";    ///< the key "explain"
inline constexpr std::string_view kSites = "sites";        ///< the key "sites"
/// @}

/// @name The members of a run and of its parts
/// The members of a run and of its parts.
/// @{
inline constexpr std::string_view kFamily = "family";                  ///< the key "family"
inline constexpr std::string_view kVccint = "vccint";                  ///< the key "vccint"
inline constexpr std::string_view kVccintSource = "vccintSource";      ///< the key "vccintSource"
inline constexpr std::string_view kDeviceFile = "deviceFile";          ///< the key "deviceFile"
inline constexpr std::string_view kSha256 = "sha256";                  ///< the key "sha256"
inline constexpr std::string_view kSitesAvailable = "sitesAvailable";  ///< the key "sitesAvailable"
inline constexpr std::string_view kBlocks18k = "blocks18k";            ///< the key "blocks18k"
inline constexpr std::string_view kBlocks36k = "blocks36k";            ///< the key "blocks36k"
inline constexpr std::string_view kOverrides = "overrides";            ///< the key "overrides"
inline constexpr std::string_view kRows = "rows";                      ///< the key "rows"
inline constexpr std::string_view kErrors = "errors";                  ///< the key "errors"
inline constexpr std::string_view kByMode = "byMode";                  ///< the key "byMode"
inline constexpr std::string_view kByPart = "byPart";                  ///< the key "byPart"
inline constexpr std::string_view kParts = "parts";                    ///< the key "parts"
inline constexpr std::string_view kSource = "source";                  ///< the key "source"
inline constexpr std::string_view kTessarel = "tessarel";              ///< the key "tessarel"
inline constexpr std::string_view kDevices = "devices";                ///< the key "devices"
inline constexpr std::string_view kFile = "file";                      ///< the key "file"
/// @}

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
    char text[48] = {};    ///< the text, `size` bytes of it used
    std::size_t size = 0;  ///< bytes of `text` used
    /// The text as a view.
    constexpr operator std::string_view() const { return {text, size}; }
};

/// The text of jsonKey's description above, made at compile time.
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
