#pragma once

// The numbers around a chart: an axis range with "nice" ticks (steps of 1, 2
// or 5 times a power of ten), the SI prefix that suits a range of values, and
// locale-independent number texts for tick labels and attributes.

#include <string>
#include <vector>

namespace TessarelImpl::report {

struct AxisScale {
    double low = 0.0;   // first tick, in the axis's (prefixed) unit
    double high = 1.0;  // last tick
    double step = 1.0;  // between ticks
    int decimals = 0;   // digits after the point that the tick labels need
    std::vector<double> ticks;
};

// Ticks that cover [low, high] with about `wantedTicks` steps. An empty range
// (low == high) is widened around its value; `fromZero` stretches the range
// to take in 0. Non-finite bounds give the range 0..1.
AxisScale niceScale(double low, double high, int wantedTicks, bool fromZero);

struct UnitPrefix {
    const char* symbol;  // "m", "µ", ... ("" for none)
    double factor;       // value in the prefixed unit = value / factor
};

// The prefix (p to k) under which the largest magnitude of a range reads
// between 1 and 1000: 0.0042 W -> m (4.2 mW). 0 gives no prefix.
UnitPrefix fitPrefix(double largestMagnitude);

// For people: `value` with `decimals` digits after the point ("12.50"),
// in exponent form beyond the range of plain numbers
// (TessarelDesign::formatFixed); "" when it is not finite.
std::string fixedText(double value, int decimals);

// For attributes that programs read: the shortest text that reads back as
// the same double (TessarelDesign::appendNumber); "" when it is not finite.
std::string shortestText(double value);

// For people: TessarelDesign::formatQuantity ("3.12 mW", "512 µW", "0 W",
// "1.00e-15 W"); "n/a" when it is not finite.
std::string withUnit(double value, const std::string& unit);

}  // namespace TessarelImpl::report
