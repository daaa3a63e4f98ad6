#pragma once

// The library's messages in the module: they never reach standard output.
// The design library's estimator keeps what the library says during each of
// its calls (on the calling thread only); the module keeps those lines on
// its results and issues them as TessarelWarning warnings. The device
// database's diagnostics are captured per thread the same way.

#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

namespace TessarelImpl::python {

// Routes what no capture collects away from standard output (library
// messages and device-database diagnostics to standard error). Called once,
// at import.
void installMessageRouting();

// Collects the device database's diagnostics (skipped files, unusable
// path entries) raised on this thread while it lives, one line each.
class DiagnosticCapture {
public:
    explicit DiagnosticCapture(std::vector<std::string>& lines);
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

private:
    std::vector<std::string>* m_previous;
};

// The lines of captured text, without line ends or empty lines.
std::vector<std::string> messageLines(std::string_view text);

// Issues each line as a tessarel.TessarelWarning attributed to the caller
// `stackLevel` frames up; throws when a warning filter turned the warning
// into an error.
void warnLines(const std::vector<std::string>& lines, int stackLevel = 1);

}  // namespace TessarelImpl::python
