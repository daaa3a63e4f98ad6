/*
 * Installs two process-wide handlers and turns captured lines into Python warnings. A
 * device-database diagnostic goes to the innermost capture alive on its own thread, through a
 * thread-local pointer, and to standard error when there is none. Lines are collected first and
 * issued later by warnLines(), which needs the GIL.
 */
#include "Messages.h"

#include <cstdio>

#include "Errors.h"
#include "HostApi.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace TessarelImpl::python {

namespace {

thread_local std::vector<std::string>* t_diagnostics = nullptr;

// A library message raised outside the estimator's captures (none is
// expected) still never reaches standard output.
void receiveMessage(const char* text, void*) { std::fputs(text, stderr); }

void receiveDiagnostic(const char* line, void*) {
    if (t_diagnostics != nullptr) {
        t_diagnostics->emplace_back(line);
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}

}  // namespace

void installMessageRouting() {
    Tessarel::setMessageHandler(&receiveMessage, nullptr);
    TessarelDeviceDb::setDiagnosticHandler(&receiveDiagnostic, nullptr);
}

// The outer capture is saved before the pointer moves, so captures nest and must end in reverse
// order, on the thread that began them.
DiagnosticCapture::DiagnosticCapture(std::vector<std::string>& lines) : m_previous(t_diagnostics) {
    t_diagnostics = &lines;
}

DiagnosticCapture::~DiagnosticCapture() { t_diagnostics = m_previous; }

std::vector<std::string> messageLines(std::string_view text) {
    std::vector<std::string> lines;
    design::forEachMessageLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void warnLines(const std::vector<std::string>& lines, int stackLevel) {
    for (const std::string& line : lines) {
        // Nonzero means a Python exception is pending; throwing passes it on, and the remaining
        // lines are not issued.
        if (PyErr_WarnEx(tessarelWarning().ptr(), line.c_str(), stackLevel) != 0) {
            throw pybind11::error_already_set();
        }
    }
}

}  // namespace TessarelImpl::python
