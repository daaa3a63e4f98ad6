/*
 * Reads a device file whole and puts into words why a name cannot serve as one. readDeviceFile
 * opens the path once and takes type, size and FileStamp from that descriptor, so the checks and
 * the bytes concern the same file even if the path is replaced meanwhile. notAFileReason goes by
 * the path alone and opens nothing. Both use linkReason and notRegular, so a dangling link or a
 * FIFO gets the same wording on either route.
 */
#include "devdata/DeviceFile.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "devdata/DeviceLoader.h"

namespace TessarelDeviceDb {
namespace {

constexpr std::time_t kSettleSeconds = 2;

std::string tooLarge() {
    return "larger than " + std::to_string(kMaxDeviceTextBytes / (1024 * 1024)) +
           " MiB, the limit for device data";
}

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// `error` is the errno of a failed open or stat. Both follow links, so ENOENT alone does not tell
// a missing file from a dangling link; lstat looks at the link itself. Empty means that no link
// explains the error.
std::string linkReason(const std::string& path, int error) {
    struct stat info {};
    if (error == ELOOP) {
        return "a link that loops";
    }
    if (error == ENOENT && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return "a link to nothing";
    }
    return std::string();
}

std::string notRegular(mode_t mode) { return fileTypeName(mode) + ", not a regular file"; }

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && sizeBytes == other.sizeBytes &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

bool FileStamp::settled() const {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The later time counts, because a change of permissions moves only the change time. With 100
    // as the latest second, the file is settled from 103 on; a time in the future is not settled.
    const std::time_t latest = std::max(modified.tv_sec, changed.tv_sec);
    return now.tv_sec - latest > kSettleSeconds;
}

std::string fileTypeName(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    return "not a file";
}

std::string notAFileReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return linkReason(path, errno);
    }
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return std::string();
    }
    return notRegular(info.st_mode);
}

DeviceFileText readDeviceFile(const std::string& path) {
    DeviceFileText result;
    // Non-blocking, so that a FIFO or a terminal put in a file's place does
    // not wait for a writer; the descriptor's own status decides the rest.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // Saved at once, since the lstat in linkReason may overwrite errno.
        const int error = errno;
        result.reason = linkReason(path, error);
        // Link trouble, and ENXIO as open gives it for a socket, are told by the reason alone and
        // leave the number 0.
        result.errorNumber = result.reason.empty() && error != ENXIO ? error : 0;
        if (result.reason.empty()) {
            result.reason = error == ENXIO ? notRegular(S_IFSOCK)
                                           : std::string("cannot be read: ") + std::strerror(error);
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.errorNumber = errno;
        result.reason = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.reason = notRegular(info.st_mode);
        return result;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxDeviceTextBytes) {
        result.reason = tooLarge();
        return result;
    }
    // Taken before the first read, so that a write during the reading shows as a difference from a
    // later stamp.
    result.stamp = FileStamp::of(info);
    // The file may grow while it is read: read up to one byte beyond the
    // limit to tell.
    std::string& text = result.text;
    // The spare byte lets an unchanged file end without growing the buffer: 100 bytes get a buffer
    // of 101, and the second read asks for 1 byte and gets 0. A read of length 0 would look like
    // the end of the file.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > kMaxDeviceTextBytes) {
                result.reason = tooLarge();
                text.clear();
                return result;
            }
            // A full buffer of 101 bytes grows to 4298. The cap of one byte beyond the limit is
            // what the test above recognises.
            text.resize(std::min(text.size() * 2 + 4096, kMaxDeviceTextBytes + 1));
        }
        const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.errorNumber = errno;
            result.reason = std::string("cannot be read: ") + std::strerror(errno);
            text.clear();
            return result;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Drops the unused tail, also when the file shrank after fstat.
    text.resize(filled);
    result.ok = true;
    return result;
}

}  // namespace TessarelDeviceDb
