/*
 * Writes the host's messages and its progress line to standard error without mixing the two.
 * m_shown records that a progress line is on screen: progressSlow() sets it, and clearProgress(),
 * which error() and endProgress() both call, wipes the line and resets it. The quiet time counts
 * from the first call of instance(), which constructs the object.
 */
#include "Console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "HostDesign.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::host {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(200);

void deviceDiagnostic(const char* line, void*) { Console::instance().error(line); }

}  // namespace

Console& Console::instance() {
    static Console console;
    return console;
}

Console::Console()
    : m_terminal(::isatty(STDERR_FILENO) == 1), m_start(std::chrono::steady_clock::now()) {}

void Console::error(std::string_view text, bool bare) {
    clearProgress();
    std::string line;
    if (!bare)
        line = "tessarel: ";
    appendPrintable(line, text);  // a name in it cannot forge lines or move the cursor
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Console::takeDeviceDiagnostics() {
    TessarelDeviceDb::setDiagnosticHandler(&deviceDiagnostic, nullptr);
}

void Console::progressSlow(std::uint64_t rows, std::uint64_t bytesRead, std::uint64_t bytesTotal) {
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    // m_shown is tested first because m_lastShown holds no drawing time until a line has appeared.
    if (now - m_start < kQuietTime || (m_shown && now - m_lastShown < kRefresh))
        return;
    m_lastShown = now;
    m_shown = true;
    // A total of 0 leaves the percentage out, which also avoids dividing by zero.
    if (bytesTotal > 0) {
        std::fprintf(stderr, "\rtessarel: %llu rows, %3.0f%%",
                     static_cast<unsigned long long>(rows),
                     100.0 * static_cast<double>(bytesRead) / static_cast<double>(bytesTotal));
    } else {
        std::fprintf(stderr, "\rtessarel: %llu rows", static_cast<unsigned long long>(rows));
    }
    std::fflush(stderr);
}

void Console::clearProgress() {
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    m_shown = false;
}

void Console::endProgress() { clearProgress(); }

}  // namespace TessarelImpl::host
