/*
 * Turns raw numbers into what a chart's axes and labels need. niceScale mends the bounds it is
 * given, then calls niceNumber twice, once for the range and once for the step, and lays out ticks
 * as multiples of that step. fitPrefix picks the factor by which a range of values is divided for
 * display, and the text functions keep non-finite values away from the design library's
 * formatters. Nothing here holds state between calls, so the functions can be used in any order.
 */
#include "ChartScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tessarel/design/Formatting.h"

namespace TessarelImpl::report {

namespace {

// 1, 2, 5 or 10 times a power of ten, near `range` (rounded, or the next one
// up).
double niceNumber(double range, bool round) {
    // `range` must be finite and above 0, because log10 of 0 is minus infinity; niceScale sees to
    // that before calling. For 0.23 the exponent is -1 and the fraction 2.3, which gives 0.2 when
    // rounded and 0.5 when taken up.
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

// The bounds are mended in a fixed order: finite, sorted, stretched to 0, then widened if equal.
// For 0 to 87 with 6 wanted ticks the range goes up to 100, 100 / 5 gives a step of 20, and the
// ticks run 0, 20, ... 100. The number of ticks can differ from the wish, since the step is
// rounded.
AxisScale niceScale(double low, double high, int wantedTicks, bool fromZero) {
    AxisScale scale;
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0.0;
        high = 1.0;
    }
    // Swapped bounds are accepted. The sort comes before the stretch to 0, which moves `low` down
    // and `high` up.
    if (low > high)
        std::swap(low, high);
    if (fromZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    if (low == high) {
        // One value: a range around it (with fromZero both bounds are 0 here).
        const double pad = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        // With `fromZero` the low end stays at 0, so a lone 0 gives 0 to 1 instead of -1 to 1. A
        // lone 5 without it gives 4.5 to 5.5.
        if (low != 0.0 || !fromZero)
            low -= pad;
        high += pad;
    }
    // At least 2, because the step divides by `wantedTicks - 1`; the upper limit keeps the tick
    // list short whatever the caller asks for.
    wantedTicks = std::clamp(wantedTicks, 2, 50);
    if (!std::isfinite(high - low)) {
        // Beyond the doubles' range (-1e308 to 1e308): the two ends only.
        scale.low = low;
        scale.high = high;
        // Halving each end before subtracting keeps the result finite where `high - low` is
        // infinite: -1e308 to 1e308 gives 1e308, half the span.
        scale.step = high / 2 - low / 2;
        scale.ticks = {low, high};
        return scale;
    }
    const double range = niceNumber(high - low, false);
    const double step = niceNumber(range / (wantedTicks - 1), true);
    scale.step = step;
    // Both ends move outwards to whole multiples of the step, so the data stays inside the axis
    // and 0 falls on a tick when the range crosses it.
    scale.low = std::floor(low / step) * step;
    scale.high = std::ceil(high / step) * step;
    // A step of 0.05 has log10 of about -1.3, floor -2, so 2 decimals; a step of 20 gives 0. The
    // 1e-9 keeps a power of ten such as 0.001 from gaining a digit when its logarithm comes out
    // just below -3.
    scale.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    // Rounded, not truncated: the quotient can land a hair below a whole number, and the last tick
    // would be lost.
    const long count = std::lround((scale.high - scale.low) / step);
    scale.ticks.reserve(static_cast<std::size_t>(count) + 1);
    for (long i = 0; i <= count; ++i) {
        // Each tick is computed from the low end, since adding the step again and again would pile
        // up rounding errors.
        double tick = scale.low + static_cast<double>(i) * step;
        // Rounding can leave the zero tick at a tiny value or at -0.0, which would spoil its
        // label.
        if (std::fabs(tick) < step * 1e-9)
            tick = 0.0;
        scale.ticks.push_back(tick);
    }
    return scale;
}

// The table runs from the largest factor down and the first one that fits wins, so its order
// matters. For 0.0042 the tests against 999.5 and 0.9995 fail and the one against 0.0009995 holds,
// which gives "m". The symbols are string literals, so the returned pointer stays valid.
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
    // Magnitudes below the smallest prefix still use it and read as less than 1; those above the
    // "k" range stay with "k".
    return kPrefixes[std::size(kPrefixes) - 1];
}

std::string fixedText(double value, int decimals) {
    return std::isfinite(value) ? TessarelDesign::formatFixed(value, decimals) : std::string();
}

std::string shortestText(double value) {
    std::string text;
    if (std::isfinite(value))
        TessarelDesign::appendNumber(text, value);
    return text;
}

std::string withUnit(double value, const std::string& unit) {
    return std::isfinite(value) ? TessarelDesign::formatQuantity(value, unit) : "n/a";
}

}  // namespace TessarelImpl::report
