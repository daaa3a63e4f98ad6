#pragma once

// Tells cheaply whether anything on the device path may have changed: the
// kernel reports every change made in a watched directory or to a watched
// file. A watch that cannot be complete (no notification, too many watches,
// a network file system whose remote changes go unreported) says so, and
// its owner then checks every file as before.

#include <string>

namespace TessarelDeviceDb {

class ChangeWatch {
public:
    ChangeWatch();
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Watches a directory (the files in it) or one file, following links.
    // A name that cannot be watched (gone, a link to nothing) leaves the
    // watch incomplete.
    void watch(const std::string& path);

    // True when every change is reported.
    bool complete() const { return m_fd >= 0 && m_complete; }

    // True when a change was reported since the last call (or the watch is
    // not complete). Never blocks.
    bool changed();

private:
    int m_fd;
    bool m_complete = true;
};

}  // namespace TessarelDeviceDb
