#pragma once

// Standard error of the host: messages for people, and a progress line that
// appears only on a terminal and only once a run has taken more than a
// second. Every message first clears the progress line.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace TessarelImpl::host {

class Console {
public:
    static Console& instance();

    // One line on standard error, "tessarel: " in front unless `bare`;
    // control characters in `text` are escaped (see printable()).
    void error(std::string_view text, bool bare = false);

    // Progress of a long run; cheap enough to call for every row.
    void progress(std::uint64_t rows, std::uint64_t bytesRead, std::uint64_t bytesTotal) {
        if ((rows & 1023u) == 0)
            progressSlow(rows, bytesRead, bytesTotal);
    }
    void endProgress();

    // Routes the device database's diagnostics through error().
    void takeDeviceDiagnostics();

private:
    Console();
    void progressSlow(std::uint64_t rows, std::uint64_t bytesRead, std::uint64_t bytesTotal);
    void clearProgress();

    bool m_terminal;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastShown;
};

}  // namespace TessarelImpl::host
