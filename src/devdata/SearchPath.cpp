#include "devdata/SearchPath.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "devdata/DeviceLoader.h"

namespace fs = std::filesystem;

namespace TessarelDeviceDb {
namespace {

std::vector<std::string> splitEntries(const std::string& path) {
    std::vector<std::string> entries;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > begin) {
            entries.push_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return entries;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool endsWithJson(const std::string& name) {
    static const std::string suffix = ".json";
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string entryProblem(const std::string& entry, const std::string& problem) {
    return "Warning: device path entry '" + printableText(entry) + "' " + problem;
}

}  // namespace

std::string bundledDeviceDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bundledDeviceDirectory), &info) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        const fs::path nextToLibrary =
            fs::path(info.dli_fname).parent_path() / TESSAREL_INSTALL_DATADIR_FROM_LIBDIR;
        if (isDirectory(nextToLibrary)) {
            return nextToLibrary.lexically_normal().string();
        }
    }
    if (isDirectory(TESSAREL_SOURCE_DEVICE_DIR)) {
        return TESSAREL_SOURCE_DEVICE_DIR;
    }
    return TESSAREL_INSTALL_DEVICE_DIR;
}

std::vector<std::string> effectiveSearchEntries(const std::string& overridePath) {
    if (!overridePath.empty()) {
        return splitEntries(overridePath);
    }
    const char* variable = std::getenv("TESSAREL_DEVICE_PATH");
    if (variable != nullptr && variable[0] != '\0') {
        std::vector<std::string> entries = splitEntries(variable);
        if (!entries.empty()) {
            return entries;
        }
    }
    return {bundledDeviceDirectory()};
}

DeviceFileListing listDeviceFiles(const std::vector<std::string>& entries) {
    DeviceFileListing listing;
    std::set<std::string> seen;
    const auto add = [&](const fs::path& file) {
        std::string name = file.lexically_normal().string();
        if (seen.insert(name).second) {
            listing.files.push_back(std::move(name));
        }
    };
    for (const std::string& entry : entries) {
        std::error_code error;
        const fs::file_status status = fs::status(entry, error);
        if (fs::is_directory(status)) {
            std::vector<fs::path> files;
            fs::directory_iterator it(entry, error);
            if (error) {
                listing.problems.push_back(entryProblem(entry, "cannot be read: " + error.message()));
                continue;
            }
            for (const fs::directory_iterator end; it != end; it.increment(error)) {
                std::error_code typeError;
                if (it->is_regular_file(typeError) && endsWithJson(it->path().filename().string())) {
                    files.push_back(it->path());
                }
            }
            if (error) {
                listing.problems.push_back(entryProblem(entry, "cannot be read: " + error.message()));
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                add(file);
            }
        } else if (fs::is_regular_file(status)) {
            add(entry);
        } else if (!fs::exists(status)) {
            listing.problems.push_back(entryProblem(entry, "does not exist"));
        } else {
            listing.problems.push_back(entryProblem(entry, "is neither a directory nor a regular file"));
        }
    }
    return listing;
}

}  // namespace TessarelDeviceDb
