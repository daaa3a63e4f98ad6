// The device-data checker behind `tessarel check-devices`: proves what the
// library will read from a device file and names every problem by the place
// where it stands (a top-level field, a part, or a section and key). It lists
// and opens files as the registry does (SearchPath, DeviceFile), so what it
// checks is what the library serves.

#include <sys/stat.h>
#include <cstdint>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "devdata/DeviceFile.h"
#include "devdata/DeviceLoader.h"
#include "devdata/SearchPath.h"
#include "devdata/SectionChecks.h"
#include "tessarel/DeviceDatabase.h"
#include "vocab/Vocabulary.h"

namespace TessarelDeviceDb {

namespace {

using Json = nlohmann::json;
namespace keys = TessarelImpl::devkeys;
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The text that the database gives for a value: strings as they stand,
// numbers as their shortest round-trip text.
std::optional<std::string> valueText(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                          : std::to_string(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        char text[32];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value.get<double>());
        return std::string(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
    }
    return std::nullopt;
}

const char* typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::string:
            return "a text";
        default:
            return "a number";
    }
}

class Checker {
public:
    explicit Checker(DeviceCheck& result) : m_result(result) {}

    void problem(std::string where, std::string message) {
        m_result.problems.push_back({std::move(where), std::move(message)});
    }

    void check(const Json& document) {
        if (!document.is_object()) {
            problem("",
                    std::string("the file holds ") + typeName(document) + ", not a device object");
            return;
        }
        for (const auto& [name, value] : document.items()) {
            bool known = false;
            for (const char* field : filekeys::kTopLevel)
                known = known || name == field;
            if (!known)
                problem(name, "unknown top-level field; the database ignores it");
            (void)value;
        }
        checkHeader(document);
        checkParts(document);
        checkSections(document);
    }

private:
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
        if (value == nullptr)
            return;
        if (!value->is_string()) {
            problem(name, std::string("must be a text, not ") + typeName(*value));
        } else if (nonEmpty && value->get<std::string>().empty()) {
            problem(name, "must not be empty");
        }
    }

    void checkHeader(const Json& document) {
        if (const Json* format = field(document, filekeys::kFormat, "")) {
            if (!format->is_string() || format->get<std::string>() != kFormatName) {
                problem(filekeys::kFormat, std::string("must be \"") + kFormatName + "\"");
            }
        }
        if (const Json* version = field(document, filekeys::kVersion, "")) {
            if (!version->is_number_integer()) {
                problem(filekeys::kVersion,
                        std::string("must be the whole number 1, not ") + typeName(*version));
            } else if (version->dump() != "1") {
                problem(filekeys::kVersion,
                        "version " + version->dump() + " is not supported (only 1)");
            }
        }
        requireText(document, filekeys::kDevice, true);
        requireText(document, filekeys::kFamily, true);
    }

    void checkParts(const Json& document) {
        const Json* parts = field(document, filekeys::kParts, "");
        if (parts == nullptr)
            return;
        if (!parts->is_array()) {
            problem(filekeys::kParts, std::string("must be an array, not ") + typeName(*parts));
            return;
        }
        if (parts->empty())
            problem(filekeys::kParts, "must list at least one part");
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const Json& part = (*parts)[i];
            const std::string where = std::string(filekeys::kParts) + "[" + std::to_string(i) + "]";
            if (!part.is_object()) {
                problem(where, std::string("must be an object, not ") + typeName(part));
                continue;
            }
            for (const auto& [key, value] : part.items()) {
                if (key != filekeys::kPartName && key != filekeys::kSpeedGrade &&
                    key != filekeys::kBramSites)
                    problem(where + "." + key, "unknown field; the database ignores it");
                // As the loader reads it (DeviceLoader): a whole number of
                // 36-kbit sites, else unknown.
                if (key == filekeys::kBramSites &&
                    !(value.is_number_unsigned() && value.get<std::uint64_t>() <= 1000000000u))
                    problem(
                        where + "." + filekeys::kBramSites,
                        "must be a whole number of 36-kbit BRAM sites from 0 to 1000000000; the "
                        "database ignores it");
            }
            const Json* name = field(part, filekeys::kPartName, where.c_str());
            if (name != nullptr && (!name->is_string() || name->get<std::string>().empty())) {
                problem(where + "." + filekeys::kPartName, "must be a non-empty text");
                name = nullptr;
            }
            const Json* grade = field(part, filekeys::kSpeedGrade, where.c_str());
            if (grade != nullptr && !grade->is_string()) {
                problem(where + "." + filekeys::kSpeedGrade,
                        std::string("must be a text, not ") + typeName(*grade));
                grade = nullptr;
            }
            if (name == nullptr)
                continue;
            const std::string partName = name->get<std::string>();
            const auto [previous, added] = seen.emplace(lowerCase(partName), i);
            if (!added) {
                problem(where + "." + filekeys::kPartName,
                        "part " + shownInProblem(partName) + " is also declared by parts[" +
                            std::to_string(previous->second) + "]");
                continue;
            }
            m_result.partNames.push_back(partName);
            m_speedGrades.push_back(grade != nullptr ? upperCase(grade->get<std::string>()) : "");
            m_partLabels.push_back(partName);
        }
    }

    // The section's keys as the database reads them: texts, or problems.
    std::map<std::string, std::string> sectionTexts(const Json& section,
                                                    const std::string& sectionName) {
        std::map<std::string, std::string> texts;
        for (const auto& [key, value] : section.items()) {
            const std::optional<std::string> text = valueText(value);
            if (!text) {
                problem(sectionName + "/" + key,
                        std::string("must be a text or a number, not ") + typeName(value));
                continue;
            }
            if (!text->empty())
                texts.emplace(key, *text);
        }
        return texts;
    }

    void checkSections(const Json& document) {
        const Json* sections = field(document, filekeys::kSections, "");
        if (sections == nullptr)
            return;
        if (!sections->is_object()) {
            problem(filekeys::kSections,
                    std::string("must be an object, not ") + typeName(*sections));
            return;
        }
        for (const auto& [name, section] : sections->items()) {
            if (!section.is_object())
                problem(std::string(filekeys::kSections) + "/" + name,
                        std::string("must be an object, not ") + typeName(section));
        }
        const auto data = sections->find(keys::kPowerDataSection);
        if (data == sections->end()) {
            problem(filekeys::kSections, "no '" + std::string(keys::kPowerDataSection) +
                                             "' section: the parts have no capacitance table");
        } else if (data->is_object()) {
            checkPowerDataSection(sectionTexts(*data, keys::kPowerDataSection), m_result.problems);
        }
        const auto manager = sections->find(keys::kPowerManagerSection);
        if (manager == sections->end()) {
            problem(filekeys::kSections, "no '" + std::string(keys::kPowerManagerSection) +
                                             "' section: the parts have no Vccint range");
        } else if (manager->is_object()) {
            checkPowerManagerSection(sectionTexts(*manager, keys::kPowerManagerSection),
                                     m_speedGrades, m_partLabels, m_result.problems);
        }
    }

    DeviceCheck& m_result;
    std::vector<std::string> m_speedGrades;  // upper case, per accepted part
    std::vector<std::string> m_partLabels;
};

// Keys given twice in one object: the parser keeps only the last.
struct DuplicateKeyFinder {
    struct Frame {
        std::string name;
        std::set<std::string> keys;
        std::string lastKey;
        bool isObject;
    };
    std::vector<Frame> frames;
    std::vector<DeviceProblem>& problems;

    std::string path() const {
        std::string text;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (!text.empty())
                text += '/';
            text += frames[i].name;
        }
        return text;
    }

    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                frames.push_back({frames.empty() ? "" : frames.back().lastKey,
                                  {},
                                  "",
                                  event == Json::parse_event_t::object_start});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!frames.empty())
                    frames.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!frames.empty()) {
                    Frame& frame = frames.back();
                    frame.lastKey = parsed.get<std::string>();
                    if (!frame.keys.insert(frame.lastKey).second) {
                        const std::string where = path();
                        problems.push_back(
                            {where.empty() ? frame.lastKey : where + "/" + frame.lastKey,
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
        document = Json::parse(jsonText, std::ref(finder));
    } catch (const Json::parse_error& error) {
        std::string what = error.what();
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos)
            what.erase(0, bracket + 2);
        result.problems.push_back({"", "not valid JSON: " + what});
        return result;
    }
    Checker checker(result);
    checker.check(document);
    if (result.problems.empty()) {
        const std::string refusal = TessarelDeviceDb::validateDeviceText(jsonText);
        if (!refusal.empty())
            result.problems.push_back({"", "the device database refuses the file: " + refusal});
    }
    return result;
}

DeviceCheckReport checkDeviceFiles(const std::vector<std::string>& entries) {
    DeviceCheckReport report;
    std::vector<std::string> files;
    for (const std::string& entry : entries) {
        struct stat info {};
        if (::stat(entry.c_str(), &info) != 0) {
            report.unreachable.push_back({entry, std::strerror(errno)});
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            files.push_back(entry);
            continue;
        }
        // The directory's device files as the registry lists them.
        const DirectoryListing listing = listDirectory(entry);
        if (!listing.problem.empty()) {
            static const std::string prefix = "cannot be read: ";
            report.unreachable.push_back(
                {entry, listing.problem.compare(0, prefix.size(), prefix) == 0
                            ? listing.problem.substr(prefix.size())
                            : listing.problem});
        }
        files.insert(files.end(), listing.files.begin(), listing.files.end());
    }

    std::map<std::string, std::string> partFiles;  // lower-case part name -> first file
    for (const std::string& file : files) {
        DeviceFileCheck check;
        check.file = file;
        const DeviceFileText read = readDeviceFile(file);
        if (!read.ok) {
            check.problems.push_back(
                {"", "cannot read the file: " + (read.errorNumber != 0
                                                     ? std::string(std::strerror(read.errorNumber))
                                                     : read.reason)});
        } else {
            DeviceCheck text = checkDeviceText(read.text);
            check.problems = std::move(text.problems);
            check.partNames = std::move(text.partNames);
        }
        for (const std::string& part : check.partNames) {
            const auto [first, added] = partFiles.emplace(lowerCase(part), file);
            if (!added) {
                check.problems.push_back(
                    {filekeys::kParts, "part '" + part + "' is also declared by " + first->second +
                                           ", which comes first on the path and serves it"});
            }
        }
        report.files.push_back(std::move(check));
    }
    return report;
}

}  // namespace TessarelDeviceDb
