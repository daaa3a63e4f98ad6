// The device-data checker behind `tessarel check-devices`: proves what the
// library will read from a device file and names every problem by the place
// where it stands (a top-level field, a part, or a section and key). It lists
// and opens files as the registry does (SearchPath, DeviceFile) and reads
// them with the loader itself (DeviceLoader), so what it checks is what the
// library serves. The section rules (SectionChecks) read the estimator's
// vocabulary (vocab/Vocabulary.h, header-only tables): the names of the
// sections and keys, modes, write modes and ECC configurations it reads.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "devdata/DeviceFile.h"
#include "devdata/DeviceLoader.h"
#include "devdata/SearchPath.h"
#include "devdata/SectionChecks.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/text/AsciiText.h"
#include "vocab/Vocabulary.h"

namespace TessarelDeviceDb {

namespace {

namespace keys = TessarelImpl::devkeys;
using TessarelText::lowerCase;
using TessarelText::upperCase;

// The rules of the file's content, on the record that the loader built.
class Checker {
public:
    explicit Checker(DeviceCheck& result) : m_result(result) {}

    void problem(std::string where, std::string message) {
        m_result.problems.push_back({std::move(where), std::move(message)});
    }

    void check(const DeviceRecord& record) {
        checkParts(record);
        checkSections(record);
    }

private:
    void checkParts(const DeviceRecord& record) {
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < record.parts.size(); ++i) {
            const PartRecord& part = record.parts[i];
            const std::string where = std::string(filekeys::kParts) + "[" + std::to_string(i) + "]";
            const auto [previous, added] = seen.emplace(lowerCase(part.name), i);
            if (!added) {
                problem(where + "." + filekeys::kPartName,
                        "part " + shownInProblem(part.name) + " is also declared by parts[" +
                            std::to_string(previous->second) + "]");
                continue;
            }
            m_result.partNames.push_back(part.name);
            m_speedGrades.push_back(upperCase(part.speedGrade));
            m_partLabels.push_back(part.name);
        }
    }

    // The section's keys with the texts that the database gives for them;
    // an empty text reads as an absent key.
    static SectionTexts sectionTexts(const SectionRecord& section) {
        SectionTexts texts;
        for (const auto& [key, text] : section.values) {
            if (!text.empty())
                texts.emplace(key, text);
        }
        return texts;
    }

    void checkSections(const DeviceRecord& record) {
        const auto data = record.sections.find(keys::kPowerDataSection);
        if (data == record.sections.end()) {
            problem(filekeys::kSections, "no '" + std::string(keys::kPowerDataSection) +
                                             "' section: the parts have no capacitance table");
        } else {
            checkPowerDataSection(sectionTexts(data->second), m_result);
        }
        const auto manager = record.sections.find(keys::kPowerManagerSection);
        if (manager == record.sections.end()) {
            problem(filekeys::kSections, "no '" + std::string(keys::kPowerManagerSection) +
                                             "' section: the parts have no Vccint range");
        } else {
            checkPowerManagerSection(sectionTexts(manager->second), m_speedGrades, m_partLabels,
                                     m_result);
        }
    }

    DeviceCheck& m_result;
    std::vector<std::string> m_speedGrades;  // upper case, per accepted part
    std::vector<std::string> m_partLabels;
};

}  // namespace

DeviceCheck checkDeviceText(const std::string& jsonText) {
    DeviceCheck result;
    // The loader's own reading: what it refuses, and what it reads past.
    const LoadResult loaded = loadDeviceText(jsonText, std::string());
    for (const LoadProblem& found : loaded.problems)
        result.problems.push_back({found.where, found.message});
    if (loaded.record != nullptr)
        Checker(result).check(*loaded.record);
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
            check.warnings = std::move(text.warnings);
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
