/*
 * Checks the text of a device file and collects its problems instead of stopping at the first.
 * checkDeviceText() parses the JSON with DuplicateKeyFinder as the parser's callback, then Checker
 * walks the parsed document; both append to the same DeviceCheck. The parts are checked before the
 * sections, because the speed grades gathered from them decide which Power_Manager keys can be
 * read. Section values are turned into texts first, and the table checks split those texts into
 * rows and fields. A text without problems is finally put to the device database itself.
 */
#include "DeviceChecker.h"

#include <charconv>
#include <functional>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "HostDesign.h"
#include "tessarel/DeviceDatabase.h"

namespace tessarel::host {

namespace {

using Json = nlohmann::json;

constexpr const char* kFormatName = "tessarel-device-data";
constexpr const char* kTopLevelFields[] = {"format", "version", "device", "family", "parts", "sections"};
// These keys are optional: their absence is no problem. A key added here must also stand in
// kPowerDataKeys, or checkPowerData() reports it as unknown.
constexpr const char* kEccKeys[] = {"BRAM_ECC", "BRAM_ECC_ENC", "BRAM_ECC_DEC", "BRAM_ECC_SCRUB"};
constexpr const char* kPowerDataKeys[] = {"NUM_BRAM_DATA_ROWS", "BRAM_WIDTHS",   "BRAM_DATA",
                                          "NUM_BRAM_DATA_COLS", "BRAM_ECC",      "BRAM_ECC_ENC",
                                          "BRAM_ECC_DEC",       "BRAM_ECC_SCRUB", "BRAM_SCALING_FACTOR"};
// The order matters: checkPowerManager() stores the values by these indices, 0 for the minimum, 1
// for the maximum and 2 for the default.
constexpr const char* kVccintKeys[] = {"MIN_VCCINT", "MAX_VCCINT", "DEFAULT_VCCINT"};
constexpr const char* kWriteModeSuffixes[] = {"_READ_FIRST", "_WRITE_FIRST", "_NO_CHANGE"};

// Empty fields are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty field.
// The result therefore has at least one element, which lets callers use front() untested. The
// views point into `text`, whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// One leading sign is allowed, so "+5" and "-5" pass while "-" and the empty text fail. Length is
// not limited, so a caller that converts the text must see to overflow itself, and one that wants
// no negative number must test for '-'.
bool isWholeNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Reads a finite decimal number whatever the locale. from_chars() takes no leading '+', so that
// sign is removed first.
std::optional<double> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text, so "1.0V" is refused. from_chars() also reads
    // "inf" and "nan", which the last test turns away.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "1 field", "3 fields".
std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Quotes a value from the file for a message: at most 40 bytes of it, with control characters
// replaced by '?'.
std::string shown(std::string_view text) {
    std::string result = "'";
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and the
    // letters of UTF-8 texts would turn into '?'.
    for (const char c : text.substr(0, 40)) result += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    if (text.size() > 40) result += "...";
    return result + "'";
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A configuration-mode name that a model can look up: one of the thirteen
// mode names, alone or with a write-mode suffix.
bool isConfigModeName(std::string_view name) {
    // The round trip through modeName() demands exactly the spelling that modeName() gives,
    // whatever other spellings parseModeName() may take.
    if (parseModeName(name) && name == modeName(*parseModeName(name))) return true;
    for (const char* suffix : kWriteModeSuffixes) {
        const std::string_view s(suffix);
        // The name must be longer than the suffix, so a suffix alone is not accepted. No suffix in
        // the list ends with another one, so the first match can decide.
        if (name.size() > s.size() && name.substr(name.size() - s.size()) == s) {
            const std::string_view base = name.substr(0, name.size() - s.size());
            const auto mode = parseModeName(base);
            return mode && base == modeName(*mode);
        }
    }
    return false;
}

// The text that the database gives for a value: strings as they stand,
// numbers as their shortest round-trip text.
std::optional<std::string> valueText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) {
        // Unsigned and signed values are converted apart, so that a number above the signed 64-bit
        // range keeps its value.
        return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                          : std::to_string(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        // The shortest text of a double needs at most 24 characters, so 32 are enough. A 1.0 in
        // the file becomes "1" and then passes as a whole number.
        char text[32];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value.get<double>());
        return std::string(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
    }
    return std::nullopt;
}

// The wording carries its article, to fit after "must be a text, not ". The default case takes the
// integer, unsigned and floating-point types.
const char* typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::string: return "a text";
        default: return "a number";
    }
}

// Serves one document: the speed grades and labels gathered from its parts stay in the object. The
// DeviceCheck is held by reference and must outlive the checker.
class Checker {
public:
    explicit Checker(DeviceCheck& result) : m_result(result) {}

    void problem(std::string where, std::string message) {
        m_result.problems.push_back({std::move(where), std::move(message)});
    }

    void check(const Json& document) {
        if (!document.is_object()) {
            problem("", std::string("the file holds ") + typeName(document) + ", not a device object");
            return;
        }
        for (const auto& [name, value] : document.items()) {
            bool known = false;
            // An unknown field is reported but does not end the check.
            for (const char* field : kTopLevelFields) known = known || name == field;
            if (!known) problem(name, "unknown top-level field; the database ignores it");
            (void)value;
        }
        checkHeader(document);
        // Must come before checkSections(): it fills m_speedGrades and m_partLabels, without which
        // the sections' Vccint keys with a grade would be reported as read by no part.
        checkParts(document);
        checkSections(document);
    }

private:
    // Reports a missing field under `where` and returns null, so callers just skip what depends on
    // it. Otherwise the pointer leads into `object` and lives as long as that does.
    const Json* field(const Json& object, const char* name, const char* where) {
        const auto found = object.find(name);
        if (found == object.end()) {
            problem(where, std::string("missing field '") + name + "'");
            return nullptr;
        }
        return &*found;
    }

    void requireText(const Json& document, const char* name, bool nonEmpty) {
        const Json* value = field(document, name, "");
        if (value == nullptr) return;
        if (!value->is_string()) {
            problem(name, std::string("must be a text, not ") + typeName(*value));
        } else if (nonEmpty && value->get<std::string>().empty()) {
            problem(name, "must not be empty");
        }
    }

    void checkHeader(const Json& document) {
        if (const Json* format = field(document, "format", "")) {
            if (!format->is_string() || format->get<std::string>() != kFormatName) {
                problem("format", std::string("must be \"") + kFormatName + "\"");
            }
        }
        if (const Json* version = field(document, "version", "")) {
            // A version of 1.0 is parsed as floating point and refused here. Whole numbers are
            // compared below through their dump() text, which needs no conversion and also serves
            // for the message.
            if (!version->is_number_integer()) {
                problem("version", std::string("must be the whole number 1, not ") + typeName(*version));
            } else if (version->dump() != "1") {
                problem("version", "version " + version->dump() + " is not supported (only 1)");
            }
        }
        requireText(document, "device", true);
        requireText(document, "family", true);
    }

    // A faulty part does not stop the loop, so one run names the problems of the whole array.
    // Parts with a usable, new name are recorded for checkPowerManager().
    void checkParts(const Json& document) {
        const Json* parts = field(document, "parts", "");
        if (parts == nullptr) return;
        if (!parts->is_array()) {
            problem("parts", std::string("must be an array, not ") + typeName(*parts));
            return;
        }
        if (parts->empty()) problem("parts", "must list at least one part");
        // Maps a lower-case part name to the index that declared it first, so "ab1" in parts[0]
        // and "AB1" in parts[3] clash, and the problem at parts[3] points back to parts[0].
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const Json& part = (*parts)[i];
            const std::string where = "parts[" + std::to_string(i) + "]";
            if (!part.is_object()) {
                problem(where, std::string("must be an object, not ") + typeName(part));
                continue;
            }
            for (const auto& [key, value] : part.items()) {
                if (key != "name" && key != "speedGrade") problem(where + "." + key, "unknown field; the database ignores it");
                (void)value;
            }
            const Json* name = field(part, "name", where.c_str());
            if (name != nullptr && (!name->is_string() || name->get<std::string>().empty())) {
                problem(where + ".name", "must be a non-empty text");
                // Null marks the name as unusable without leaving the loop yet, so that the speed
                // grade of the same part is still checked.
                name = nullptr;
            }
            const Json* grade = field(part, "speedGrade", where.c_str());
            if (grade != nullptr && !grade->is_string()) {
                problem(where + ".speedGrade", std::string("must be a text, not ") + typeName(*grade));
                grade = nullptr;
            }
            if (name == nullptr) continue;
            const std::string partName = name->get<std::string>();
            const auto [previous, added] = seen.emplace(lowerCase(partName), i);
            if (!added) {
                problem(where + ".name", "part " + shown(partName) + " is also declared by parts[" +
                                             std::to_string(previous->second) + "]");
                // A repeated part is not recorded, so checkPowerManager() does not look up its
                // voltages a second time.
                continue;
            }
            // The three lists grow together: one index means the same part in each. A part whose
            // grade is missing or not a text still gets an entry, which keeps them aligned. Grades
            // are stored in upper case because the section keys are looked up that way.
            m_result.partNames.push_back(partName);
            m_speedGrades.push_back(grade != nullptr ? upperCase(grade->get<std::string>()) : "");
            m_partLabels.push_back(partName);
        }
    }

    // The section's keys as the database reads them: texts, or problems.
    std::map<std::string, std::string> sectionTexts(const Json& section, const std::string& sectionName) {
        std::map<std::string, std::string> texts;
        for (const auto& [key, value] : section.items()) {
            const std::optional<std::string> text = valueText(value);
            if (!text) {
                problem(sectionName + "/" + key, std::string("must be a text or a number, not ") + typeName(value));
                continue;
            }
            // An empty text is left out, so later checks treat its key as absent. An empty
            // BRAM_WIDTHS, for instance, selects the legacy layout.
            if (!text->empty()) texts.emplace(key, *text);
        }
        return texts;
    }

    void checkSections(const Json& document) {
        const Json* sections = field(document, "sections", "");
        if (sections == nullptr) return;
        if (!sections->is_object()) {
            problem("sections", std::string("must be an object, not ") + typeName(*sections));
            return;
        }
        // Covers sections of whatever name. A Power_Data or Power_Manager that is not an object is
        // reported here, so the branches below pass over it silently.
        for (const auto& [name, section] : sections->items()) {
            if (!section.is_object()) problem("sections/" + name, std::string("must be an object, not ") + typeName(section));
        }
        const auto data = sections->find("Power_Data");
        if (data == sections->end()) {
            problem("sections", "no 'Power_Data' section: the parts have no capacitance table");
        } else if (data->is_object()) {
            checkPowerData(sectionTexts(*data, "Power_Data"));
        }
        const auto manager = sections->find("Power_Manager");
        if (manager == sections->end()) {
            problem("sections", "no 'Power_Manager' section: the parts have no Vccint range");
        } else if (manager->is_object()) {
            checkPowerManager(sectionTexts(*manager, "Power_Manager"));
        }
    }

    // Null means that the key is absent or had no usable text. The pointer leads into `texts` and
    // is valid while that map lives.
    static const std::string* find(const std::map<std::string, std::string>& texts, const char* key) {
        const auto found = texts.find(key);
        return found == texts.end() ? nullptr : &found->second;
    }

    // A count key: a whole number, 0 or more; -1 when absent or not one.
    std::int64_t count(const std::map<std::string, std::string>& texts, const char* key, bool required) {
        const std::string where = std::string("Power_Data/") + key;
        const std::string* text = find(texts, key);
        if (text == nullptr) {
            // The key is reported only when required, but -1 is returned either way, and callers
            // then drop the comparison that needs the count.
            if (required) problem(where, "missing; it is read as 0");
            return -1;
        }
        if (!isWholeNumber(*text) || text->front() == '-') {
            problem(where, shown(*text) + " is not a whole number of 0 or more");
            return -1;
        }
        // Texts of more than nine characters are capped, so std::stoll() cannot overflow:
        // "12345678901" gives 999999999, while "12" gives 12.
        return text->size() > 9 ? 999999999 : std::stoll(*text);
    }

    // Reports unknown keys first, then compares the table with its declared size, and hands its
    // rows to the check for the layout in use.
    void checkPowerData(const std::map<std::string, std::string>& texts) {
        for (const auto& [key, text] : texts) {
            bool known = false;
            for (const char* name : kPowerDataKeys) known = known || key == name;
            if (!known) problem("Power_Data/" + key, "unknown key; the library does not read it");
            (void)text;
        }
        const std::int64_t rows = count(texts, "NUM_BRAM_DATA_ROWS", true);
        const std::string* widths = find(texts, "BRAM_WIDTHS");
        const std::string* data = find(texts, "BRAM_DATA");
        // Views into the BRAM_DATA text held by `texts`. Without that key the list stays empty and
        // the layout checks below find no rows to examine.
        std::vector<std::string_view> dataRows;
        if (data == nullptr) {
            problem("Power_Data/BRAM_DATA", "missing: the table has no capacitances");
        } else {
            dataRows = split(*data, ':');
            // With a declared count of 3, the text "a,1,2:b,3,4" is reported as 2 rows. A count of
            // -1 skips the test, so an unusable NUM_BRAM_DATA_ROWS does not lead to a second
            // problem.
            if (rows >= 0 && static_cast<std::int64_t>(dataRows.size()) != rows) {
                problem("Power_Data/BRAM_DATA", counted(dataRows.size(), "row") + ", but NUM_BRAM_DATA_ROWS is " +
                                                    std::to_string(rows));
            }
        }
        // The presence of BRAM_WIDTHS alone decides between the two layouts.
        if (widths != nullptr) {
            checkListLayout(*widths, dataRows, texts);
        } else {
            checkLegacyLayout(dataRows, texts);
        }
        for (const char* key : kEccKeys) {
            if (const std::string* text = find(texts, key)) checkEcc(key, *text);
        }
        if (const std::string* factor = find(texts, "BRAM_SCALING_FACTOR")) {
            if (!decimal(*factor)) problem("Power_Data/BRAM_SCALING_FACTOR", shown(*factor) + " is not a number; it is read as 0");
        }
    }

    // In this layout a row is a mode name followed by a read and a write capacitance for each
    // width. Two widths, as in "9,18", thus call for four capacitance fields after the name.
    void checkListLayout(const std::string& widthsText, const std::vector<std::string_view>& dataRows,
                         const std::map<std::string, std::string>& texts) {
        const std::string where = "Power_Data/BRAM_WIDTHS";
        if (find(texts, "NUM_BRAM_DATA_COLS") != nullptr) {
            problem("Power_Data/NUM_BRAM_DATA_COLS", "is read only in the legacy layout (without BRAM_WIDTHS)");
        }
        const std::vector<std::string_view> widthRows = split(widthsText, ':');
        if (widthRows.size() > 1) problem(where, "only the first row is read; the text after ':' is ignored");
        std::vector<std::string_view> widths = split(widthRows.front(), ',');
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (widths[i].empty()) {
                problem(where, "field " + std::to_string(i) + " is empty; no width after it is read");
                // Drops the empty field and what follows, so that the rows are measured against
                // the widths that are read: "9,,36" leaves one width.
                widths.resize(i);
                break;
            }
            // The numeric test refuses 0. A number too large for a double makes decimal() return
            // nothing, which value_or(0) turns into a refusal as well. A refused width still
            // counts as one of the pairs.
            if (!isWholeNumber(widths[i]) || widths[i].front() == '-' || decimal(widths[i]).value_or(0) < 1) {
                problem(where, "field " + std::to_string(i) + " " + shown(widths[i]) + " is not a width in bits");
            }
        }
        const std::size_t pairs = widths.size();
        // Maps a mode name, in its exact letter case, to the latest row that used it.
        std::map<std::string, std::size_t> seen;
        for (std::size_t j = 0; j < dataRows.size(); ++j) {
            const std::vector<std::string_view> fields = split(dataRows[j], ',');
            const std::string name(fields.front());
            const std::string rowWhere = "Power_Data/BRAM_DATA";
            const std::string rowLabel = "row " + std::to_string(j) + (name.empty() ? "" : " (" + name + ")");
            if (name.empty()) {
                problem(rowWhere, rowLabel + ": no configuration-mode name");
            } else if (!isConfigModeName(name)) {
                problem(rowWhere, rowLabel + ": " + shown(name) +
                                      " is not a mode name, alone or with _READ_FIRST, _WRITE_FIRST or _NO_CHANGE");
            }
            if (!name.empty()) {
                const auto [previous, added] = seen.emplace(name, j);
                if (!added) {
                    problem(rowWhere, rowLabel + ": the name is also in row " + std::to_string(previous->second) +
                                          "; only the later row is kept");
                    // Moves on to the later row, so that a third row of the same name is reported
                    // against the second, the one kept until then.
                    previous->second = j;
                }
            }
            // split() returns at least the name field, so this cannot wrap below zero.
            const std::size_t caps = fields.size() - 1;
            // For two widths, 2 fields cover one of them, 3 leave a read value without its
            // partner, and 6 are two more than are read. The last branch below asks for an even
            // count, so a short odd row is reported once, not twice.
            if (caps % 2 != 0) {
                problem(rowWhere, rowLabel + ": " + counted(caps, "capacitance field") +
                                      ", an odd number: the last read capacitance has no write "
                                      "capacitance");
            }
            if (caps > 2 * pairs) {
                problem(rowWhere, rowLabel + ": " + counted(caps, "capacitance field") + ", but BRAM_WIDTHS has " +
                                      counted(pairs, "width") + ", so only " + std::to_string(2 * pairs) +
                                      " are read");
            } else if (caps < 2 * pairs && caps % 2 == 0) {
                problem(rowWhere, rowLabel + ": read and write capacitances for " + std::to_string(caps / 2) +
                                      " of the " + std::to_string(pairs) +
                                      " widths of BRAM_WIDTHS; the other widths find no capacitance");
            }
            // Starts after the name and ends with the last field that is read; surplus fields were
            // already reported as a group.
            for (std::size_t k = 1; k < fields.size() && k <= 2 * pairs; ++k) {
                if (fields[k].empty()) {
                    problem(rowWhere, rowLabel + ": field " + std::to_string(k) + " is empty; the row's list ends before it");
                    // Fields after an empty one are not read, so their contents are not judged.
                    break;
                }
                if (!isWholeNumber(fields[k])) {
                    problem(rowWhere, rowLabel + ": field " + std::to_string(k) + " " + shown(fields[k]) +
                                          " is not a whole number");
                }
            }
        }
    }

    // Rows here carry no mode name: the first field is a number like the rest, and fractions are
    // allowed. Row length is compared with NUM_BRAM_DATA_COLS instead of a list of widths.
    void checkLegacyLayout(const std::vector<std::string_view>& dataRows,
                           const std::map<std::string, std::string>& texts) {
        const std::int64_t cols = count(texts, "NUM_BRAM_DATA_COLS", true);
        for (std::size_t j = 0; j < dataRows.size(); ++j) {
            const std::vector<std::string_view> fields = split(dataRows[j], ',');
            const std::string rowLabel = "row " + std::to_string(j);
            // A count of -1 stands for a missing or unusable NUM_BRAM_DATA_COLS, which count() has
            // reported, so row lengths are then left alone.
            if (cols >= 0 && static_cast<std::int64_t>(fields.size()) != cols) {
                problem("Power_Data/BRAM_DATA", rowLabel + ": " + counted(fields.size(), "field") +
                                                    ", but NUM_BRAM_DATA_COLS is " + std::to_string(cols));
            }
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (!decimal(fields[k])) {
                    problem("Power_Data/BRAM_DATA", rowLabel + ": field " + std::to_string(k) + " " + shown(fields[k]) +
                                                        " is not a number");
                }
            }
        }
    }

    // Rows are separated by ';' here, not by ':' as in BRAM_DATA and BRAM_WIDTHS.
    void checkEcc(const char* key, const std::string& text) {
        const std::string where = std::string("Power_Data/") + key;
        const std::vector<std::string_view> rows = split(text, ';');
        if (rows.size() > 1) problem(where, "only the first row is read; the text after ';' is ignored");
        const std::vector<std::string_view> fields = split(rows.front(), ',');
        if (fields.size() != 2) {
            problem(where, counted(fields.size(), "field") + " where a read and a write addend are expected");
        }
        // Surplus fields are covered by the count above: "3,4,x" is reported as 3 fields, with no
        // further problem for the "x".
        for (std::size_t k = 0; k < fields.size() && k < 2; ++k) {
            if (!isWholeNumber(fields[k])) {
                problem(where, "field " + std::to_string(k) + " " + shown(fields[k]) + " is not a whole number");
            }
        }
    }

    // Works in two passes: first over the keys, to find those that no part reads, then over the
    // parts, to find those that lack a value or have an inconsistent range.
    void checkPowerManager(const std::map<std::string, std::string>& texts) {
        // Being a set, it holds a grade shared by several parts once. A part of grade "a", stored
        // as "A", makes A_MIN_VCCINT a known key.
        std::set<std::string> prefixes = {""};
        for (const std::string& grade : m_speedGrades) prefixes.insert(grade + "_");
        for (const auto& [key, text] : texts) {
            bool known = false;
            for (const std::string& prefix : prefixes) {
                for (const char* name : kVccintKeys) known = known || key == prefix + name;
            }
            if (!known) {
                problem("Power_Manager/" + key, "no part reads this key (keys are MIN_VCCINT, MAX_VCCINT and "
                                                "DEFAULT_VCCINT, alone or after a part's upper-case speed grade "
                                                "and '_')");
            } else if (!decimal(text)) {
                problem("Power_Manager/" + key, shown(text) + " is not a number; it is read as 0");
            }
        }
        for (std::size_t i = 0; i < m_speedGrades.size(); ++i) {
            std::optional<double> values[3];
            for (int k = 0; k < 3; ++k) {
                // The key with the part's grade goes before the plain one, and the choice is made
                // for each of the three keys by itself. A part can thus take its default from
                // A_DEFAULT_VCCINT and its limits from the plain keys.
                const std::string* text = find(texts, (m_speedGrades[i] + "_" + kVccintKeys[k]).c_str());
                if (text == nullptr) text = find(texts, kVccintKeys[k]);
                if (text == nullptr) {
                    problem("Power_Manager/" + std::string(kVccintKeys[k]),
                            "part " + shown(m_partLabels[i]) + " finds no value (the library takes " +
                                (k == 2 ? "1.0" : "0.0") + ")");
                } else {
                    // A text that is not a number leaves the value unset. The first pass has
                    // reported it, and the range test below is then skipped.
                    values[k] = decimal(*text);
                }
            }
            // The limits themselves are allowed: a default of 0.9 fits 0.9..1.1. A minimum above
            // the maximum fails for any default, since no value lies between them.
            if (values[0] && values[1] && values[2] && !(*values[0] <= *values[2] && *values[2] <= *values[1])) {
                problem("Power_Manager", "part " + shown(m_partLabels[i]) +
                                             ": DEFAULT_VCCINT lies outside MIN_VCCINT..MAX_VCCINT");
            }
        }
    }

    DeviceCheck& m_result;
    std::vector<std::string> m_speedGrades;  // upper case, per accepted part
    // The part's name as declared, for messages; it has the same index as the grade in
    // m_speedGrades.
    std::vector<std::string> m_partLabels;
};

// Keys given twice in one object: the parser keeps only the last.
struct DuplicateKeyFinder {
    // One object or array that is still open. `keys` holds the names met in it so far, and lastKey
    // the latest, which becomes the name of a container opened as its value.
    struct Frame {
        std::string name;
        std::set<std::string> keys;
        std::string lastKey;
        bool isObject;
    };
    // A stack with the innermost container last; the first frame is the document's root, which has
    // no name.
    std::vector<Frame> frames;
    std::vector<DeviceProblem>& problems;

    // Skips the root and joins the other names: inside the Power_Data section the result is
    // "sections/Power_Data".
    std::string path() const {
        std::string text;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (!text.empty()) text += '/';
            text += frames[i].name;
        }
        return text;
    }

    // The parser calls this as it reads. Returning true keeps the value in the document, so the
    // finder observes without filtering.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // The key event of a member comes before the start of its value, so the parent's
                // lastKey is the new container's name.
                frames.push_back({frames.empty() ? "" : frames.back().lastKey, {}, "",
                                  event == Json::parse_event_t::object_start});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!frames.empty()) frames.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!frames.empty()) {
                    Frame& frame = frames.back();
                    frame.lastKey = parsed.get<std::string>();
                    // insert() reports false when the key is already in this frame. The same key
                    // in another object has a frame of its own and does not count.
                    if (!frame.keys.insert(frame.lastKey).second) {
                        const std::string where = path();
                        problems.push_back({where.empty() ? frame.lastKey : where + "/" + frame.lastKey,
                                            "the key is given twice; only the last value is read"});
                    }
                }
                break;
            default:
                break;
        }
        return true;
    }
};

}  // namespace

DeviceCheck checkDeviceText(const std::string& jsonText) {
    DeviceCheck result;
    Json document;
    try {
        DuplicateKeyFinder finder{{}, result.problems};
        // std::ref makes the parser call this very finder instead of a copy of it.
        document = Json::parse(jsonText, std::ref(finder));
    } catch (const Json::parse_error& error) {
        std::string what = error.what();
        // The library's message begins with an identifier in square brackets; the text up to and
        // including "] " is cut so that only the description is shown.
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what.erase(0, bracket + 2);
        result.problems.push_back({"", "not valid JSON: " + what});
        // Repeated keys found before the syntax error stay in the result, but no part names are
        // given.
        return result;
    }
    Checker checker(result);
    checker.check(document);
    // The database is asked only when nothing was found, so its refusal does not repeat a problem
    // already named. It catches what the checks above do not cover; an empty answer counts as
    // acceptance.
    if (result.problems.empty()) {
        const std::string refusal = TessarelDeviceDb::validateDeviceText(jsonText);
        if (!refusal.empty()) result.problems.push_back({"", "the device database refuses the file: " + refusal});
    }
    return result;
}

}  // namespace tessarel::host
