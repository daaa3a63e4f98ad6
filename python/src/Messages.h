#pragma once

// The library's messages in the module: they never reach standard output.
// A capture collects what the library says on the current thread while it
// lives; the module then keeps the lines on its result and issues them as
// TessarelWarning warnings.

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

namespace tessarel::python {

// Routes the library's messages and the device database's diagnostics to
// the captures of the threads that raise them. Called once, at import.
void installMessageRouting();

// The design library's estimator takes the process-wide message handler
// while it is made and gives it back when it goes; the module routes it
// anew each time. Code that lets the library print holds `printing()`;
// making or destroying an estimator holds `routing()`, so that no message
// of another thread falls between the two.
std::shared_lock<std::shared_mutex> printing();
std::unique_lock<std::shared_mutex> routing();

// Collects the library's messages raised on this thread while it lives;
// nested captures stack, the innermost one collects. The outermost one
// holds printing(): no estimator may be made or destroyed inside a capture.
class MessageCapture {
public:
    explicit MessageCapture(std::string& sink);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    std::shared_lock<std::shared_mutex> m_printing;
    std::string* m_previous;
};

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
// `stackLevel` frames up; throws when a warning
// filter turned the warning into an error.
void warnLines(const std::vector<std::string>& lines, int stackLevel = 1);

}  // namespace tessarel::python
