/*
 * Gathers kernel change notices on one inotify descriptor, so that asking whether anything changed
 * means draining one queue. watch() adds paths and changed() empties the queue, and both first ask
 * complete(). One path that cannot be fully covered makes that false for good: watch() then adds
 * nothing and changed() answers true without reading.
 */
#include "devdata/ChangeWatch.h"

#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace TessarelDeviceDb {
namespace {

constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                   IN_MOVE_SELF;

// File systems whose changes made elsewhere are not reported here.
bool isRemote(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) {
        return false;
    }
    // The cast keeps 0xFF534D42 and 0xFE534D42 matching where f_type is a 32-bit signed word,
    // which would hold them as negative numbers.
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x65735546UL:  // FUSE
        case 0x00C36400UL:  // Ceph
        case 0x5346414FUL:  // AFS
        case 0x01021997UL:  // 9P
        case 0x47504653UL:  // GPFS
        case 0x0BD00BD0UL:  // Lustre
            return true;
        default:
            return false;
    }
}

}  // namespace

ChangeWatch::ChangeWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

ChangeWatch::~ChangeWatch() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void ChangeWatch::watch(const std::string& path) {
    if (!complete()) {
        return;
    }
    if (::inotify_add_watch(m_fd, path.c_str(), kChanges) < 0) {
        m_complete = false;
        return;
    }
    if (isRemote(path)) {
        m_complete = false;
    }
}

bool ChangeWatch::changed() {
    if (!complete()) {
        return true;
    }
    bool any = false;
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, events, sizeof events);
        if (got > 0) {
            // Records are not parsed: even the kernel's queue-overflow notice counts as a change.
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The descriptor is non-blocking, so an emptied queue ends the loop with EAGAIN.
        return any;
    }
}

}  // namespace TessarelDeviceDb
