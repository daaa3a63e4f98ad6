#pragma once

// Numbers taken from device-data texts, the way the C library's atoi and atof
// read them in the C locale (leading blanks, a sign, the leading number; 0
// when there is none), without their undefined behaviour on out-of-range
// input and whatever locale the process has set.

#include <stdlib.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/CLocale.h"

namespace TessarelImpl {

// atoi: the leading decimal integer, saturated to the 32-bit range.
inline std::int32_t textToInt32(const std::string& text) {
    const int savedErrno = errno;
    const long long value = ::strtoll_l(text.c_str(), nullptr, 10, cLocale());  // saturates itself
    errno = savedErrno;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

// atof: the leading decimal number (inf and nan included).
inline double textToDouble(const std::string& text) {
    const int savedErrno = errno;
    const double value = ::strtod_l(text.c_str(), nullptr, cLocale());
    errno = savedErrno;
    return value;
}

// A double made an integer by adding 0.5 and truncating toward zero;
// out-of-range results saturate and NaN gives 0 instead of undefined
// behaviour.
inline std::int32_t roundHalfUpToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double shifted = std::trunc(value + 0.5);
    if (shifted >= 2147483647.0) {
        return INT32_MAX;
    }
    if (shifted <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(shifted);
}

}  // namespace TessarelImpl
