#pragma once

// The device path: which files are device files, in which order.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devdata/ChangeWatch.h"
#include "devdata/DeviceFile.h"

namespace TessarelDeviceDb {

// The entries in force: `overridePath` when it is not empty, else the
// variable TESSAREL_DEVICE_PATH when it is set and not empty, else the
// bundled sample data. Empty entries ("a::b") are dropped. When the variable
// is set but names no entry (":"), the bundled data serves and `namedNothing`
// (when not null) is set to "TESSAREL_DEVICE_PATH"; `bundled` (when not null)
// tells whether the bundled data serves.
std::vector<std::string> effectiveSearchEntries(const std::string& overridePath,
                                                std::string* namedNothing = nullptr,
                                                bool* bundled = nullptr);

// The line that says the sample data serves in place of what `source` named.
std::string sampleDataNote(const std::string& source);

// The bundled data: the installed data directory next to this library when it
// exists, else the source tree's devices/ (programs run from the build tree),
// else the configured install location.
std::string bundledDeviceDirectory();

// The *.json names directly in one directory, in name order, as they stood
// when the directory had `stamp`.
struct DirectoryListing {
    FileStamp stamp;
    std::vector<std::string> files;  // full paths
    std::vector<bool> isLink;        // per file: a symbolic link
    std::string problem;             // "cannot be read: ..." when it could not be listed
};

// Listings by directory path, re-read only when a directory's stamp changes.
using ListingCache = std::map<std::string, DirectoryListing>;

// The status of one path entry when it was listed: absent when it did not
// exist (or could not be reached).
using EntryStamp = std::optional<FileStamp>;
EntryStamp entryStamp(const std::string& entry);

struct DeviceFileListing {
    std::vector<std::string> files;       // in search order, each once
    std::vector<std::string> links;       // those files that are links
    std::vector<std::string> problems;    // one line per unusable entry
    std::vector<EntryStamp> entryStamps;  // per entry
    ListingCache directories;             // the listings used, for the next call
};

// Every *.json name directly in each directory entry (by name within a
// directory; sub-directories excluded, anything else included for the
// caller to check), and each entry that is itself a file. `previous` holds
// the listings of the last call (may be null); `watch` (may be null) is told
// of each entry before it is read.
DeviceFileListing listDeviceFiles(const std::vector<std::string>& entries,
                                  const ListingCache* previous = nullptr,
                                  ChangeWatch* watch = nullptr);

// The device files of one directory as listDeviceFiles lists them (not
// kept): its *.json names other than directories, in name order, each path
// the directory's path, '/' unless it ends in one, and the name.
DirectoryListing listDirectory(const std::string& path);

// True when a name is a device-file name: it ends in ".json".
bool isDeviceFileName(const std::string& name);

}  // namespace TessarelDeviceDb
