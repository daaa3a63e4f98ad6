#pragma once

// The C locale, for reading and writing numbers alike whatever locale the
// process has set (a host's decimal comma must not turn 0.85 into 0 or print
// "0,000").

#include <locale.h>

namespace TessarelImpl {

// The C locale object, made once.
inline locale_t cLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Makes the C locale the current thread's locale while it lives, so that the
// printf family formats numbers with a decimal point.
class ScopedCLocale {
public:
    ScopedCLocale() : m_previous(cLocale() != nullptr ? ::uselocale(cLocale()) : nullptr) {}
    ~ScopedCLocale() {
        if (m_previous != nullptr) {
            ::uselocale(m_previous);
        }
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};

}  // namespace TessarelImpl
