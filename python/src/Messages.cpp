/*
 * Sorts library text by the thread that raised it. The installed handlers append to whatever
 * buffer the current thread's capture has set, or write to stderr when there is none. Captures
 * save the previous buffer and put it back, so they must end in reverse order of their start. A
 * shared mutex keeps threads that print apart from those that swap the process-wide handler.
 */
#include "Messages.h"

#include <cstdio>

#include "Errors.h"
#include "HostApi.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace tessarel::python {

namespace {

thread_local std::string* t_sink = nullptr;

std::shared_mutex g_routing;

// Outside every capture (a library call the module did not expect to talk)
// the text still never reaches standard output.
void receiveMessage(const char* text, void*) {
    if (t_sink != nullptr) {
        *t_sink += text;
    } else {
        std::fputs(text, stderr);
    }
}

thread_local std::vector<std::string>* t_diagnostics = nullptr;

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

std::shared_lock<std::shared_mutex> printing() {
    std::shared_lock<std::shared_mutex> lock(g_routing, std::defer_lock);
    // Trying first keeps the interpreter lock in the uncontended case. Blocking with it held could
    // deadlock, as the mutex's holder may need the interpreter to finish.
    if (!lock.try_lock()) {
        // Waits without the interpreter: the estimator is made without it.
        if (PyGILState_Check()) {
            pybind11::gil_scoped_release release;
            lock.lock();
        } else {
            lock.lock();
        }
    }
    return lock;
}

std::unique_lock<std::shared_mutex> routing() {
    std::unique_lock<std::shared_mutex> lock(g_routing, std::defer_lock);
    if (!lock.try_lock()) {
        if (PyGILState_Check()) {
            pybind11::gil_scoped_release release;
            lock.lock();
        } else {
            lock.lock();
        }
    }
    return lock;
}

MessageCapture::MessageCapture(std::string& sink) : m_previous(t_sink) {
    // A nested capture relies on the outermost one's lock; locking a shared_mutex twice on one
    // thread is undefined.
    if (m_previous == nullptr)
        m_printing = printing();
    t_sink = &sink;
}

// The sink is restored before m_printing, a member, releases its lock.
MessageCapture::~MessageCapture() { t_sink = m_previous; }

DiagnosticCapture::DiagnosticCapture(std::vector<std::string>& lines) : m_previous(t_diagnostics) {
    t_diagnostics = &lines;
}

DiagnosticCapture::~DiagnosticCapture() { t_diagnostics = m_previous; }

std::vector<std::string> messageLines(std::string_view text) {
    std::vector<std::string> lines;
    design::forEachMessageLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Needs the interpreter lock.
void warnLines(const std::vector<std::string>& lines, int stackLevel) {
    for (const std::string& line : lines) {
        if (PyErr_WarnEx(tessarelWarning().ptr(), line.c_str(), stackLevel) != 0) {
            throw pybind11::error_already_set();
        }
    }
}

}  // namespace tessarel::python
