#pragma once

// Opening and reading one device file safely: never blocking (a FIFO or a
// device in its place is refused, not waited on), never beyond the size
// limit, and with the stamp that tells later whether it changed.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace TessarelDeviceDb {

// What tells that a file changed on disk since it was read.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t sizeBytes = 0;
    struct timespec modified = {};
    struct timespec changed = {};

    static FileStamp of(const struct stat& info);
    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
    // A file modified within the last few seconds may change again within
    // the same timestamp tick without its stamp showing it; until it has
    // settled, its content is compared as well.
    bool settled() const;
};

// What a name is when it is not a regular file ("a FIFO", "a directory"...).
std::string fileTypeName(mode_t mode);

// Why a name on the device path that is not a regular file cannot serve, for
// "Warning: device file 'X' skipped: REASON": a FIFO, socket or device, a
// link to nothing or a link that loops. Empty when `path` is a regular file
// (following links), a directory, or nothing at all.
std::string notAFileReason(const std::string& path);

struct DeviceFileText {
    bool ok = false;
    std::string text;
    FileStamp stamp;      // of the open descriptor, valid when ok
    std::string reason;   // one line, when not ok
    int errorNumber = 0;  // the errno of a failed open or read, else 0
};

// Opens `path` non-blocking and close-on-exec, checks on the open descriptor
// that it is a regular file within kMaxDeviceTextBytes, and reads it whole.
DeviceFileText readDeviceFile(const std::string& path);

}  // namespace TessarelDeviceDb
