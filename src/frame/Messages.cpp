#include "frame/Messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "frame/CLocale.h"
#include "tessarel/Tessarel.h"

namespace {

struct HandlerSlot {
    Tessarel::MessageHandler handler;
    void* context;
};

// Swapped whole so that a handler is never seen with another's context.
std::atomic<const HandlerSlot*> g_handler{nullptr};
HandlerSlot g_slots[2];
unsigned g_nextSlot = 0;

}  // namespace

namespace Tessarel {

void setMessageHandler(MessageHandler handler, void* context) noexcept {
    if (handler == nullptr) {
        g_handler.store(nullptr);
        return;
    }
    HandlerSlot& slot = g_slots[g_nextSlot];
    g_nextSlot ^= 1u;
    slot = HandlerSlot{handler, context};
    g_handler.store(&slot);
}

}  // namespace Tessarel

namespace tessarel {

void report(const char* format, ...) {
    const HandlerSlot* slot = g_handler.load();
    const ScopedCLocale numbersAsWritten;
    va_list args;
    va_start(args, format);
    if (slot == nullptr) {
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
        slot->handler(small, slot->context);
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    slot->handler(large.data(), slot->context);
}

}  // namespace tessarel
