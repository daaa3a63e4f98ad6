#include "ChartScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace TessarelImpl::report {

namespace {

// 1, 2, 5 or 10 times a power of ten, near `range` (rounded, or the next one
// up).
double niceNumber(double range, bool round) {
    const double exponent = std::floor(std::log10(range));
    const double fraction = range / std::pow(10.0, exponent);
    double nice = 10.0;
    if (round) {
        nice = fraction < 1.5 ? 1.0 : fraction < 3.0 ? 2.0 : fraction < 7.0 ? 5.0 : 10.0;
    } else {
        nice = fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0;
    }
    return nice * std::pow(10.0, exponent);
}

}  // namespace

AxisScale niceScale(double low, double high, int wantedTicks, bool fromZero) {
    AxisScale scale;
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0.0;
        high = 1.0;
    }
    if (low > high)
        std::swap(low, high);
    if (fromZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    if (low == high) {
        // One value: a range around it (with fromZero both bounds are 0 here).
        const double pad = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        if (low != 0.0 || !fromZero)
            low -= pad;
        high += pad;
    }
    wantedTicks = std::clamp(wantedTicks, 2, 50);
    if (!std::isfinite(high - low)) {
        // Beyond the doubles' range (-1e308 to 1e308): the two ends only.
        scale.low = low;
        scale.high = high;
        scale.step = high / 2 - low / 2;
        scale.ticks = {low, high};
        return scale;
    }
    const double range = niceNumber(high - low, false);
    const double step = niceNumber(range / (wantedTicks - 1), true);
    scale.step = step;
    scale.low = std::floor(low / step) * step;
    scale.high = std::ceil(high / step) * step;
    scale.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    const long count = std::lround((scale.high - scale.low) / step);
    scale.ticks.reserve(static_cast<std::size_t>(count) + 1);
    for (long i = 0; i <= count; ++i) {
        double tick = scale.low + static_cast<double>(i) * step;
        if (std::fabs(tick) < step * 1e-9)
            tick = 0.0;
        scale.ticks.push_back(tick);
    }
    return scale;
}

UnitPrefix fitPrefix(double largestMagnitude) {
    static const UnitPrefix kPrefixes[] = {{"k", 1e3},  {"", 1.0},   {"m", 1e-3},
                                           {"µ", 1e-6}, {"n", 1e-9}, {"p", 1e-12}};
    const double magnitude = std::fabs(largestMagnitude);
    if (!std::isfinite(magnitude) || magnitude == 0.0)
        return {"", 1.0};
    for (const UnitPrefix& prefix : kPrefixes) {
        // 999.5 of a unit would print as "1000": take the next prefix up.
        if (magnitude >= prefix.factor * (1.0 - 5e-4))
            return prefix;
    }
    return kPrefixes[std::size(kPrefixes) - 1];
}

std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value))
        return "";
    char text[512];  // the largest double in fixed notation with 17 decimals
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                         std::clamp(decimals, 0, 17));
    std::string out(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
    if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) {
        out.erase(0, 1);
    }
    return out;
}

std::string shortestText(double value) {
    if (!std::isfinite(value))
        return "";
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

std::string withUnit(double value, const std::string& unit) {
    if (!std::isfinite(value))
        return "n/a";
    if (value == 0.0)
        return "0 " + unit;
    const UnitPrefix prefix = fitPrefix(value);
    const double scaled = value / prefix.factor;
    const double magnitude = std::fabs(scaled);
    const int decimals = magnitude >= 99.95 ? 0 : magnitude >= 9.995 ? 1 : 2;
    return fixedText(scaled, decimals) + " " + prefix.symbol + unit;
}

}  // namespace TessarelImpl::report
