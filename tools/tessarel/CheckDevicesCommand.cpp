// tessarel check-devices: every problem of every device file, by file and key.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Commands.h"
#include "Console.h"
#include "DeviceChecker.h"
#include "tessarel/DeviceDatabase.h"

namespace tessarel::host {

namespace {

bool endsWithJson(const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// The device files of one path entry, as the database finds them: the entry
// itself, or the *.json files directly in a directory, in name order.
bool filesOf(const std::string& entry, std::vector<std::string>& files) {
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        files.push_back(entry);
        return true;
    }
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(entry.c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (!endsWithJson(name)) continue;
            const std::string path = entry + (entry.back() == '/' ? "" : "/") + name;
            struct stat fileInfo {};
            if (::stat(path.c_str(), &fileInfo) == 0 && S_ISREG(fileInfo.st_mode)) found.push_back(path);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int runCheckDevices(const CheckDevicesOptions& options) {
    Console& console = Console::instance();
    const std::vector<std::string> entries =
        options.paths.empty() ? TessarelDeviceDb::searchPathEntries() : options.paths;
    bool missingPath = false;
    std::vector<std::string> files;
    for (const std::string& entry : entries) {
        if (!filesOf(entry, files)) {
            console.error("cannot check " + printable(entry) + ": " + std::strerror(errno));
            missingPath = true;
        }
    }

    std::string out;
    std::size_t problemCount = 0;
    std::size_t filesWithProblems = 0;
    std::map<std::string, std::string> partFiles;  // lower-case part name -> first file
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        DeviceCheck check;
        if (!in.is_open()) {
            check.problems.push_back({"", std::string("cannot read the file: ") + std::strerror(errno)});
        } else {
            std::ostringstream text;
            text << in.rdbuf();
            check = checkDeviceText(text.str());
        }
        for (const std::string& part : check.partNames) {
            const auto [first, added] = partFiles.emplace(lowerCase(part), file);
            if (!added) {
                check.problems.push_back({"parts", "part '" + printable(part) + "' is also declared by " +
                                                       printable(first->second) +
                                                       ", which comes first on the path and serves it"});
            }
        }
        const std::string shownFile = printable(file);
        if (check.problems.empty()) {
            out += shownFile + ": ok (" + std::to_string(check.partNames.size()) +
                   (check.partNames.size() == 1 ? " part)\n" : " parts)\n");
            continue;
        }
        ++filesWithProblems;
        problemCount += check.problems.size();
        for (const DeviceProblem& problem : check.problems) {
            out += shownFile + ": ";
            if (!problem.where.empty()) out += printable(problem.where) + ": ";
            out += printable(problem.message) + "\n";
        }
    }
    out += std::to_string(files.size()) + (files.size() == 1 ? " file checked, " : " files checked, ");
    if (problemCount == 0) {
        out += "no problems.\n";
    } else {
        out += std::to_string(problemCount) + (problemCount == 1 ? " problem" : " problems") + " in " +
               std::to_string(filesWithProblems) + (filesWithProblems == 1 ? " file.\n" : " files.\n");
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (missingPath) return kExitUsage;
    return problemCount == 0 ? kExitOk : kExitProblems;
}

}  // namespace tessarel::host
