/*
 * Turns a colon-separated device path into an ordered list of device files without repeats. The
 * entries come from one source at a time, and listDeviceFiles then stats them in order, taking a
 * regular file as it is and expanding a directory through readDirectory. No listing is remembered
 * here between calls: the caller hands the `directories` of one result back as `previous`, which
 * spares a directory with an unchanged stamp a second read. An entry that cannot be used adds a
 * line to `problems`, and the entries after it are still listed.
 */
#include "devdata/SearchPath.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "devdata/DeviceLoader.h"

namespace fs = std::filesystem;

namespace TessarelDeviceDb {
namespace {

// Cuts at each ':' and keeps the non-empty pieces. For "a::b" the pieces end at 1, 2 and 4; the
// middle one begins and ends at 2 and is dropped.
std::vector<std::string> splitEntries(const std::string& path) {
    std::vector<std::string> entries;
    std::size_t begin = 0;
    // `<=` lets the loop run once more when `begin` equals the size, as after a trailing ':'; that
    // last piece is empty and adds nothing.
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
    // The overload with an error code makes a failed lookup answer false instead of throwing.
    std::error_code error;
    return fs::is_directory(path, error);
}

bool endsWithJson(const std::string& name) {
    static const std::string suffix = ".json";
    // The size test keeps the subtraction from wrapping around on short names. The comparison is
    // case-sensitive, so "a.JSON" does not match.
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The *.json names of one directory, sub-directories left out (other kinds
// are left for the caller to name).
DirectoryListing readDirectory(const std::string& path, const FileStamp& stamp) {
    DirectoryListing listing;
    listing.stamp = stamp;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        listing.problem = std::string("cannot be read: ") + std::strerror(errno);
        return listing;
    }
    // `path` cannot be empty here, since opendir fails on an empty path, so back() is valid.
    const std::string prefix = path.back() == '/' ? path : path + "/";
    std::vector<std::pair<std::string, bool>> found;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before every call.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            break;
        }
        const std::string name = item->d_name;
        if (!endsWithJson(name)) {
            continue;
        }
        std::string file = prefix + name;
        unsigned char type = item->d_type;
        // Some file systems do not report the type in the directory entry, so lstat supplies it.
        // Only links and directories matter below; other kinds pass as DT_REG, and a failed lstat
        // leaves the name in the list.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            type = ::lstat(file.c_str(), &info) != 0 ? DT_UNKNOWN
                   : S_ISLNK(info.st_mode)           ? DT_LNK
                   : S_ISDIR(info.st_mode)           ? DT_DIR
                                                     : DT_REG;
        }
        if (type == DT_LNK) {
            // A link to a directory is a directory too.
            struct stat target {};
            // A link whose target is missing fails this stat and therefore stays listed, marked as
            // a link.
            if (::stat(file.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
                continue;
            }
        }
        if (type != DT_DIR) {
            found.emplace_back(std::move(file), type == DT_LNK);
        }
    }
    // Must run before closedir, which may change errno. Names found before the error are still
    // returned along with the problem.
    if (errno != 0) {
        listing.problem = std::string("cannot be read: ") + std::strerror(errno);
    }
    ::closedir(dir);
    // readdir gives no particular order; sorting the pairs keeps each file together with its link
    // flag.
    std::sort(found.begin(), found.end());
    for (auto& [file, isLink] : found) {
        listing.files.push_back(std::move(file));
        listing.isLink.push_back(isLink);
    }
    return listing;
}

std::string entryProblem(const std::string& entry, const std::string& problem) {
    return "Warning: device path entry '" + printableText(entry) + "' " + problem;
}

}  // namespace

std::string bundledDeviceDirectory() {
    Dl_info info{};
    // Asks the dynamic linker which loaded file contains this very function, so the data is found
    // relative to wherever the library was installed.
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

std::vector<std::string> effectiveSearchEntries(const std::string& overridePath,
                                                std::string* namedNothing, bool* bundled) {
    if (bundled != nullptr) {
        *bundled = false;
    }
    if (!overridePath.empty()) {
        // An override made only of colons gives an empty list; unlike the variable below, it does
        // not fall back to the bundled data.
        return splitEntries(overridePath);
    }
    const char* variable = std::getenv("TESSAREL_DEVICE_PATH");
    if (variable != nullptr && variable[0] != '\0') {
        std::vector<std::string> entries = splitEntries(variable);
        if (!entries.empty()) {
            return entries;
        }
        if (namedNothing != nullptr) {
            *namedNothing = "TESSAREL_DEVICE_PATH";
        }
    }
    if (bundled != nullptr) {
        *bundled = true;
    }
    return {bundledDeviceDirectory()};
}

std::string sampleDataNote(const std::string& source) {
    return "Warning: " + source +
           " names no device file or directory; the bundled sample devices serve, and their "
           "values are invented";
}

bool isDeviceFileName(const std::string& name) { return endsWithJson(name); }

DirectoryListing listDirectory(const std::string& path) {
    struct stat info {};
    // When stat fails, the listing carries a default stamp.
    return readDirectory(path,
                         ::stat(path.c_str(), &info) == 0 ? FileStamp::of(info) : FileStamp{});
}

EntryStamp entryStamp(const std::string& entry) {
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp::of(info);
}

DeviceFileListing listDeviceFiles(const std::vector<std::string>& entries,
                                  const ListingCache* previous, ChangeWatch* watch) {
    DeviceFileListing listing;
    std::set<std::string> seen;
    const auto add = [&](const std::string& file, bool isLink) {
        // Paths are compared by spelling after normalising: "d/./x.json" and "d/x.json" count as
        // one file, which keeps its first position.
        std::string name = fs::path(file).lexically_normal().string();
        if (seen.insert(name).second) {
            if (isLink) {
                listing.links.push_back(name);
            }
            listing.files.push_back(std::move(name));
        }
    };
    for (const std::string& entry : entries) {
        struct stat info {};
        const bool exists = ::stat(entry.c_str(), &info) == 0;
        // Saved at once, because the lstat below would overwrite errno.
        const int statError = errno;
        listing.entryStamps.push_back(exists ? EntryStamp(FileStamp::of(info)) : std::nullopt);
        if (!exists) {
            struct stat linkInfo {};
            // stat follows links and lstat does not: if stat finds nothing but lstat succeeds, the
            // entry is a dangling link.
            if (statError == ENOENT && ::lstat(entry.c_str(), &linkInfo) != 0) {
                listing.problems.push_back(entryProblem(entry, "does not exist"));
            } else {
                listing.problems.push_back(entryProblem(
                    entry, statError == ENOENT
                               ? "is a link to nothing"
                               : "cannot be read: " + std::string(std::strerror(statError))));
            }
            continue;
        }
        if (watch != nullptr) {
            watch->watch(entry);
        }
        if (S_ISREG(info.st_mode)) {
            add(entry, false);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            listing.problems.push_back(
                entryProblem(entry, "is neither a directory nor a regular file"));
            continue;
        }
        // The stamp was taken before the directory is read, so a change made during the read
        // leaves an older stamp in the cache and the next call reads again.
        const FileStamp stamp = FileStamp::of(info);
        const DirectoryListing* kept = nullptr;
        if (previous != nullptr) {
            const auto found = previous->find(entry);
            // Equal stamps are not enough: a stamp that is not settled() also forces a new read.
            if (found != previous->end() && found->second.stamp == stamp && stamp.settled()) {
                kept = &found->second;
            }
        }
        if (kept == nullptr) {
            listing.directories[entry] = readDirectory(entry, stamp);
        } else {
            // Copied, so that the new result holds a complete cache of its own and does not depend
            // on `previous`.
            listing.directories[entry] = *kept;
        }
        const DirectoryListing& directory = listing.directories[entry];
        if (!directory.problem.empty()) {
            listing.problems.push_back(entryProblem(entry, directory.problem));
        }
        for (std::size_t i = 0; i < directory.files.size(); ++i) {
            add(directory.files[i], directory.isLink[i]);
        }
    }
    return listing;
}

}  // namespace TessarelDeviceDb
