#include "frame/Messages.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "frame/CLocale.h"
#include "tessarel/Tessarel.h"

namespace {

struct Route {
    Tessarel::MessageHandler handler;
    void* context;
};

// The process-wide route; handler and context change together under the lock.
std::mutex g_routeLock;
Route g_route{nullptr, nullptr};

// This thread's innermost capture; a null handler when there is none.
thread_local Route t_capture{nullptr, nullptr};

Route currentRoute() {
    if (t_capture.handler != nullptr) {
        return t_capture;
    }
    const std::lock_guard<std::mutex> lock(g_routeLock);
    return g_route;
}

}  // namespace

namespace Tessarel {

void setMessageHandler(MessageHandler handler, void* context) noexcept {
    const std::lock_guard<std::mutex> lock(g_routeLock);
    g_route = Route{handler, handler != nullptr ? context : nullptr};
}

ScopedMessageCapture::ScopedMessageCapture(MessageHandler handler, void* context) noexcept
    : m_previousHandler(t_capture.handler), m_previousContext(t_capture.context) {
    t_capture = Route{handler, handler != nullptr ? context : nullptr};
}

ScopedMessageCapture::~ScopedMessageCapture() {
    t_capture = Route{m_previousHandler, m_previousContext};
}

}  // namespace Tessarel

namespace TessarelImpl {

void report(const char* format, ...) {
    const Route route = currentRoute();
    const ScopedCLocale numbersAsWritten;
    va_list args;
    va_start(args, format);
    if (route.handler == nullptr) {
        std::vprintf(format, args);
        va_end(args);
        return;
    }
    // Messages are short; a long one (a long mode name) is formatted again
    // into a buffer of its exact size.
    char small[512];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        route.handler(small, route.context);
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    route.handler(large.data(), route.context);
}

}  // namespace TessarelImpl
