// tessarel parts, and the --device-path option that every sub-command has.

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "Formatting.h"
#include "tessarel/DeviceDatabase.h"

namespace tessarel::host {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

void applyDevicePath(const std::optional<std::string>& devicePath) {
    Console::instance().takeDeviceDiagnostics();
    if (!devicePath) return;
    TessarelDeviceDb::setSearchPath(*devicePath, "--device-path");
    std::size_t start = 0;
    while (start <= devicePath->size()) {
        std::size_t end = devicePath->find(':', start);
        if (end == std::string::npos) end = devicePath->size();
        const std::string entry = devicePath->substr(start, end - start);
        struct stat info {};
        if (!entry.empty() && ::stat(entry.c_str(), &info) != 0) {
            Console::instance().error("device path entry '" + printable(entry) + "' does not exist");
        }
        start = end + 1;
    }
}

int runParts(const PartsOptions& options) {
    std::vector<TessarelDeviceDb::PartInfo> parts = TessarelDeviceDb::listParts();
    if (options.family) {
        const std::string wanted = lowerCase(*options.family);
        parts.erase(std::remove_if(parts.begin(), parts.end(),
                                   [&](const TessarelDeviceDb::PartInfo& part) {
                                       return lowerCase(part.family).find(wanted) == std::string::npos;
                                   }),
                    parts.end());
    }
    std::string b;
    if (options.format == OutputFormat::Json) {
        b = "[";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const TessarelDeviceDb::PartInfo& part = parts[i];
            b += i == 0 ? "\n " : ",\n ";
            b += "{\"part\": ";
            appendJsonString(b, part.name);
            b += ", \"family\": ";
            appendJsonString(b, part.family);
            b += ", \"device\": ";
            appendJsonString(b, part.device);
            b += ", \"speedGrade\": ";
            appendJsonString(b, part.speedGrade);
            b += ", \"file\": ";
            appendJsonString(b, part.file);
            b += '}';
        }
        b += parts.empty() ? "]\n" : "\n]\n";
    } else if (parts.empty()) {
        Console::instance().error(options.family ? "no part of a family matching '" +
                                                       printable(*options.family) + "' is on the device path"
                                                 : "no part is on the device path");
    } else {
        struct Row {
            std::string cells[5];
        };
        std::vector<Row> rows;
        rows.push_back({{"Part", "Family", "Device", "Speed grade", "File"}});
        for (const TessarelDeviceDb::PartInfo& part : parts) {
            rows.push_back({{printable(part.name), printable(part.family), printable(part.device),
                             printable(part.speedGrade), printable(part.file)}});
        }
        std::size_t widths[5] = {};
        for (const Row& row : rows) {
            for (int i = 0; i < 5; ++i) widths[i] = std::max(widths[i], displayWidth(row.cells[i]));
        }
        for (const Row& row : rows) {
            for (int i = 0; i < 5; ++i) {
                b += row.cells[i];
                if (i < 4) b.append(widths[i] - displayWidth(row.cells[i]) + 2, ' ');
            }
            b += '\n';
        }
    }
    std::fwrite(b.data(), 1, b.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitUsage;
    return kExitOk;
}

}  // namespace tessarel::host
