/*
 * Draws line and bar charts as SVG text, built up in one string from top to bottom. Both renderers
 * first fix the plot's box in pixels and open the svg element, then find the range of the finite
 * values, map it to an axis scale and draw ticks, axes and data through that same mapping. Data
 * stays in base units up to Mapped::at(), which applies the unit prefix and the scale together. A
 * chart with nothing to draw ends early in noData(), which closes the element itself.
 */
#include "SvgChart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ChartScale.h"
#include "XmlText.h"

namespace TessarelImpl::report {

namespace {

// Curve colours, told apart also in grey print; after them the colours come
// round again with dashed lines.
const char* const kColours[] = {"#2b6cb0", "#c05621", "#2f855a", "#b83280",
                                "#6b46c1", "#b7791f", "#00838f", "#4a5568"};
constexpr std::size_t kColourCount = std::size(kColours);
// The first entry means a solid line. With 8 colours and 4 dashes, curves 0 to 31 differ from each
// other and curve 32 looks like curve 0 again.
const char* const kDashes[] = {"", "6 3", "2 3", "8 3 2 3"};

// Circles (with their values) are drawn up to this many points per curve;
// longer curves are a line only.
constexpr std::size_t kMaxMarkedPoints = 500;

const char* const kStyle =
    "<style>"
    "text{font-family:sans-serif;font-size:12px;fill:#222}"
    ".title{font-size:15px;font-weight:bold}"
    ".axis-name{font-size:13px}"
    ".grid{stroke:#ddd;stroke-width:1}"
    ".axis{stroke:#444;stroke-width:1}"
    ".curve{fill:none;stroke-width:2}"
    "</style>";

struct Box {
    double left, top, right, bottom;  // px
    // In SVG y grows downwards, so `bottom` is the larger number and the height comes out
    // positive.
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

std::string px(double value) { return fixedText(value, 2); }

// Room above the plot: for the title, or for the top tick's label.
double topMargin(const std::string& title) { return title.empty() ? 14.0 : 40.0; }

// "Total power (mW)", "Toggle rate".
std::string axisTitle(const ChartAxis& axis, const UnitPrefix& prefix) {
    // The result is already escaped, so callers put it into the SVG as it is; escaping it again
    // would show the entities as text.
    std::string title = axis.name;
    if (!axis.unit.empty()) {
        title += " (";
        title += axis.prefixed ? prefix.symbol : "";
        title += axis.unit;
        title += ')';
    }
    return xmlText(title);
}

// The scale of one axis over the values [low, high] in base units.
struct Mapped {
    // The neutral prefix of an axis that takes none: its factor of 1 leaves values as they are.
    UnitPrefix prefix{"", 1.0};
    AxisScale scale;

    // Pixel of `value` (base units) between `from` (low end) and `to`.
    double at(double value, double from, double to) const {
        // `value` is in base units but the scale's ends are in prefixed ones, hence the division.
        // With factor 0.001 and a scale of 0 to 50, 0.025 becomes 25, and 12.5 / 25 puts it
        // halfway.
        const double scaled = value / prefix.factor;
        // Halves keep the span finite across the whole range of doubles.
        const double span = scale.high / 2 - scale.low / 2;
        // A scale without extent maps to the middle, which avoids a division by zero. `from` may
        // be larger than `to`: vertical axes pass the box's bottom first so that larger values lie
        // higher.
        return from + (to - from) * (span > 0.0 ? (scaled / 2 - scale.low / 2) / span : 0.5);
    }
};

Mapped mapAxis(const ChartAxis& axis, double low, double high, int wantedTicks, bool fromZero) {
    Mapped mapped;
    // The larger magnitude of the two ends picks the prefix, so a range that is mostly negative is
    // fitted as well as a positive one.
    if (axis.prefixed)
        mapped.prefix = fitPrefix(std::max(std::fabs(low), std::fabs(high)));
    // The ends are divided before the scale is made, so that the ticks are chosen in the unit that
    // the labels show.
    mapped.scale =
        niceScale(low / mapped.prefix.factor, high / mapped.prefix.factor, wantedTicks, fromZero);
    return mapped;
}

// Leaves the svg element open: whoever calls this must end the text with its closing tag, either
// directly or through noData().
void openSvg(std::string& out, int width, int height, const std::string& title) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\" role=\"img\" aria-label=\"";
    appendXmlText(out, title);
    out += "\">";
    out += kStyle;
    // The background comes first because SVG paints in document order; anything written before it
    // would be covered.
    out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#fff\"/>";
    if (title.empty())
        return;
    out += "<text class=\"title\" x=\"" + px(width / 2.0) + "\" y=\"22\" text-anchor=\"middle\">";
    appendXmlText(out, title);
    out += "</text>";
}

// Closes the svg element too, so the caller must return at once and append nothing more.
void noData(std::string& out, const Box& box) {
    out += "<text class=\"no-data\" x=\"" + px((box.left + box.right) / 2) + "\" y=\"" +
           px((box.top + box.bottom) / 2) + "\" text-anchor=\"middle\">No data</text></svg>\n";
}

// Grid lines and labels of a value axis, vertical (ticks along y) or
// horizontal (ticks along x).
void valueTicks(std::string& out, const Mapped& axis, const Box& box, bool alongY) {
    out += "<g class=\"ticks\">";
    for (const double tick : axis.scale.ticks) {
        // Ticks are in prefixed units while at() expects base units, so the factor is multiplied
        // back in here.
        const double value = tick * axis.prefix.factor;
        const double at =
            alongY ? axis.at(value, box.bottom, box.top) : axis.at(value, box.left, box.right);
        // This attribute holds the tick in the prefixed unit, as labelled, unlike the data
        // attributes of points and bars, which hold base units.
        out += "<g class=\"tick\" data-value=\"" + shortestText(tick) + "\">";
        if (alongY) {
            out += "<line class=\"grid\" x1=\"" + px(box.left) + "\" x2=\"" + px(box.right) +
                   "\" y1=\"" + px(at) + "\" y2=\"" + px(at) + "\"/>";
            // The text's y is its baseline; 4 px further down sets 12 px digits about level with
            // the grid line.
            out += "<text x=\"" + px(box.left - 6) + "\" y=\"" + px(at + 4) +
                   "\" text-anchor=\"end\">";
        } else {
            out += "<line class=\"grid\" x1=\"" + px(at) + "\" x2=\"" + px(at) + "\" y1=\"" +
                   px(box.top) + "\" y2=\"" + px(box.bottom) + "\"/>";
            out += "<text x=\"" + px(at) + "\" y=\"" + px(box.bottom + 16) +
                   "\" text-anchor=\"middle\">";
        }
        // One number of decimals for the whole axis keeps its labels alike.
        out += fixedText(tick, axis.scale.decimals);
        out += "</text></g>";
    }
    out += "</g>";
}

void axisNames(std::string& out, const Box& box, const std::string& xTitle,
               const std::string& yTitle, int height) {
    // Both titles go in unescaped, since axisTitle() has escaped them. The x name is placed from
    // the image's lower edge, not from the box.
    out += "<text class=\"axis-name x-name\" x=\"" + px((box.left + box.right) / 2) + "\" y=\"" +
           px(height - 12.0) + "\" text-anchor=\"middle\">" + xTitle + "</text>";
    const std::string cy = px((box.top + box.bottom) / 2);
    // The turn is about the text's own anchor point, so the name stays centred on the plot's
    // height while it reads upwards.
    out += "<text class=\"axis-name y-name\" x=\"16\" y=\"" + cy +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " + cy + ")\">" + yTitle +
           "</text>";
}

void frame(std::string& out, const Box& box) {
    // One open path: down the left side, then along the bottom.
    out += "<path class=\"axis\" fill=\"none\" d=\"M" + px(box.left) + " " + px(box.top) + "V" +
           px(box.bottom) + "H" + px(box.right) + "\"/>";
}

}  // namespace

std::string renderLineChart(const LineChart& chart) {
    std::string out;
    // A single curve needs no legend, and the plot then gets the 166 px that the legend would take
    // on the right.
    const bool legend = chart.series.size() > 1;
    const Box box{78.0, topMargin(chart.title), chart.widthPx - (legend ? 190.0 : 24.0),
                  chart.heightPx - 56.0};
    openSvg(out, chart.widthPx, chart.heightPx, chart.title);

    // The range starts inside out, so that the first finite point sets all four limits.
    double xLow = std::numeric_limits<double>::infinity();
    double xHigh = -xLow;
    double yLow = xLow;
    double yHigh = -xLow;
    for (const ChartSeries& series : chart.series) {
        for (const ChartPoint& point : series.points) {
            // A point counts just when both coordinates are finite; the drawing loops below repeat
            // this test, so no point is drawn that the range left out.
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                continue;
            xLow = std::min(xLow, point.x);
            xHigh = std::max(xHigh, point.x);
            yLow = std::min(yLow, point.y);
            yHigh = std::max(yHigh, point.y);
        }
    }
    // True when no finite point was found, as infinity is not below minus infinity. This covers a
    // chart without series and one whose series are empty.
    if (!(xLow <= xHigh)) {
        noData(out, box);
        return out;
    }
    const Mapped x = mapAxis(chart.x, xLow, xHigh, 7, false);
    // The y axis is asked to start from zero unless some value is negative; the x axis keeps to
    // its data.
    const Mapped y = mapAxis(chart.y, yLow, yHigh, 6, yLow >= 0.0);
    valueTicks(out, x, box, false);
    valueTicks(out, y, box, true);
    frame(out, box);
    axisNames(out, box, axisTitle(chart.x, x.prefix), axisTitle(chart.y, y.prefix), chart.heightPx);

    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const ChartSeries& series = chart.series[s];
        // The colour moves on with each curve and the dash after each full round: curve 9 gets
        // colour 1 and dash 1. The legend repeats this sum and must stay in step with it.
        const std::string colour = kColours[s % kColourCount];
        const char* dash = kDashes[(s / kColourCount) % std::size(kDashes)];
        out += "<g class=\"series\" data-name=\"";
        appendXmlText(out, series.name);
        out += "\">";
        // One polyline per run of finite points.
        std::string run;
        std::size_t runLength = 0;
        // Writes the points gathered so far and starts afresh. It is called at each gap and once
        // after the last point, without which the final run would be lost. A run of one point
        // gives a line with no length, so such a point shows by its circle alone.
        const auto flush = [&] {
            if (runLength > 0) {
                out += "<polyline class=\"curve\" stroke=\"" + colour + "\"";
                if (*dash)
                    out += std::string(" stroke-dasharray=\"") + dash + "\"";
                out += " points=\"" + run + "\"/>";
            }
            run.clear();
            runLength = 0;
        };
        for (const ChartPoint& point : series.points) {
            if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
                flush();
                continue;
            }
            if (runLength++ > 0)
                run += ' ';
            run += px(x.at(point.x, box.left, box.right)) + "," +
                   px(y.at(point.y, box.bottom, box.top));
        }
        flush();
        // The limit looks at all points of the series, including those that are not finite and get
        // no circle.
        if (series.points.size() <= kMaxMarkedPoints) {
            for (const ChartPoint& point : series.points) {
                if (!std::isfinite(point.x) || !std::isfinite(point.y))
                    continue;
                // The position is rounded to pixels, but the data attributes carry the point's own
                // values in base units.
                out += "<circle class=\"point\" r=\"3\" fill=\"" + colour + "\" cx=\"" +
                       px(x.at(point.x, box.left, box.right)) + "\" cy=\"" +
                       px(y.at(point.y, box.bottom, box.top)) + "\" data-x=\"" +
                       shortestText(point.x) + "\" data-y=\"" + shortestText(point.y) + "\"/>";
            }
        }
        out += "</g>";
    }

    if (legend) {
        // As many entries as the height holds; when the curves are more,
        // the last line says how many are not named.
        constexpr double kEntryPx = 20.0;
        // At 400 px high with a title, (400 - 40 - 8) / 20 is 17.6, so 17 lines fit. At least one
        // is granted, however low the chart.
        const auto room = static_cast<std::size_t>(
            std::max(1.0, std::floor((chart.heightPx - box.top - 8.0) / kEntryPx)));
        // When the curves do not fit, one line is given up for the remark: with room for 17 and 20
        // curves, 16 are named and the last line speaks of 4 more.
        const std::size_t named = chart.series.size() <= room
                                      ? chart.series.size()
                                      : room - std::min<std::size_t>(room, 1);
        out += "<g class=\"legend\">";
        for (std::size_t s = 0; s < named; ++s) {
            const double top = box.top + 4.0 + kEntryPx * static_cast<double>(s);
            const char* dash = kDashes[(s / kColourCount) % std::size(kDashes)];
            out += "<g class=\"legend-entry\"><line x1=\"" + px(box.right + 14) + "\" x2=\"" +
                   px(box.right + 40) + "\" y1=\"" + px(top) + "\" y2=\"" + px(top) +
                   "\" stroke=\"" + kColours[s % kColourCount] + "\" stroke-width=\"3\"";
            if (*dash)
                out += std::string(" stroke-dasharray=\"") + dash + "\"";
            out += "/><text x=\"" + px(box.right + 46) + "\" y=\"" + px(top + 4) + "\">";
            appendXmlText(out, chart.series[s].name);
            out += "</text></g>";
        }
        if (named < chart.series.size()) {
            // The remark takes the line right after the last named curve, the one held back above.
            const double top = box.top + 4.0 + kEntryPx * static_cast<double>(named);
            out += "<text class=\"legend-more\" x=\"" + px(box.right + 14) + "\" y=\"" +
                   px(top + 4) + "\">and " + std::to_string(chart.series.size() - named) +
                   " more (the first " + std::to_string(named) + " of " +
                   std::to_string(chart.series.size()) + " are named)</text>";
        }
        out += "</g>";
    }
    out += "</svg>\n";
    return out;
}

std::string renderBarChart(const BarChart& chart) {
    std::string out;
    const double count = static_cast<double>(chart.bars.size());
    // A given height wins. Otherwise a horizontal chart grows by 26 px a bar, so ten bars under a
    // title make 40 + 56 + 260 = 356 px; an empty one is sized as for one bar, which leaves room
    // for its notice.
    const int height =
        chart.heightPx > 0 ? chart.heightPx
        : chart.horizontal
            ? static_cast<int>(topMargin(chart.title) + 56 + 26 * std::max(count, 1.0))
            : 380;
    const double top = topMargin(chart.title);
    // Horizontal bars need the wide left margin for their labels and the right one for the values
    // beside them; upright bars need a deeper bottom for slanted labels.
    const Box box = chart.horizontal ? Box{200.0, top, chart.widthPx - 90.0, height - 56.0}
                                     : Box{78.0, top, chart.widthPx - 24.0, height - 76.0};
    openSvg(out, chart.widthPx, height, chart.title);
    // This return also keeps the division by the number of bars further down from meeting a zero.
    if (chart.bars.empty()) {
        noData(out, box);
        return out;
    }
    // Starting both ends at zero keeps the baseline within the range, since bars are drawn from
    // zero. When no value is finite, the range stays 0 to 0.
    double low = 0.0;
    double high = 0.0;
    for (const ChartBar& bar : chart.bars) {
        if (!std::isfinite(bar.value))
            continue;
        low = std::min(low, bar.value);
        high = std::max(high, bar.value);
    }
    const Mapped value = mapAxis(chart.value, low, high, 6, true);
    valueTicks(out, value, box, !chart.horizontal);
    const std::string valueTitle = axisTitle(chart.value, value.prefix);
    if (chart.horizontal) {
        out += "<text class=\"axis-name x-name\" x=\"" + px((box.left + box.right) / 2) +
               "\" y=\"" + px(height - 12.0) + "\" text-anchor=\"middle\">" + valueTitle +
               "</text>";
        // The axis line stands at zero rather than at the box's edge, so bars of negative values
        // reach out to its other side.
        out += "<path class=\"axis\" fill=\"none\" d=\"M" + px(value.at(0.0, box.left, box.right)) +
               " " + px(box.top) + "V" + px(box.bottom) + "\"/>";
    } else {
        const std::string cy = px((box.top + box.bottom) / 2);
        out += "<text class=\"axis-name y-name\" x=\"16\" y=\"" + cy +
               "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " + cy + ")\">" + valueTitle +
               "</text>";
        const std::string zero = px(value.at(0.0, box.bottom, box.top));
        out += "<path class=\"axis\" fill=\"none\" d=\"M" + px(box.left) + " " + zero + "H" +
               px(box.right) + "\"/>";
    }

    // Each bar gets an equal slot and fills 70 % of it, up to 48 px. Ten upright bars in an 800 px
    // chart have slots of 69.8 px; 70 % would be 48.86, so the cap applies.
    const double slot = (chart.horizontal ? box.height() : box.width()) / count;
    const double thickness = std::min(slot * 0.7, 48.0);
    out += "<g class=\"bars\">";
    for (std::size_t i = 0; i < chart.bars.size(); ++i) {
        const ChartBar& bar = chart.bars[i];
        const bool finite = std::isfinite(bar.value);
        // A value that is not finite keeps its slot and label, with a bar of no length and the
        // text n/a, so the other bars stay where they are.
        const double shown = finite ? bar.value : 0.0;
        const std::string text = finite ? withUnit(bar.value, chart.value.unit) : "n/a";
        // The half puts the bar in the middle of its slot.
        const double middle =
            (chart.horizontal ? box.top : box.left) + slot * (static_cast<double>(i) + 0.5);
        out += "<g class=\"bar-group\">";
        if (chart.horizontal) {
            const double zero = value.at(0.0, box.left, box.right);
            const double end = value.at(shown, box.left, box.right);
            // A rect cannot have a negative width, so it starts at the smaller of the two ends and
            // takes the distance as its size.
            out += "<rect class=\"bar\" fill=\"" + std::string(kColours[0]) + "\" x=\"" +
                   px(std::min(zero, end)) + "\" y=\"" + px(middle - thickness / 2) +
                   "\" width=\"" + px(std::fabs(end - zero)) + "\" height=\"" + px(thickness) +
                   "\" data-label=\"";
            appendXmlText(out, bar.label);
            out += "\" data-value=\"" + shortestText(bar.value) + "\"><title>";
            appendXmlText(out, bar.label + ": " + text);
            out += "</title></rect>";
            out += "<text class=\"bar-label\" x=\"" + px(box.left - 8) + "\" y=\"" +
                   px(middle + 4) + "\" text-anchor=\"end\">";
            appendXmlText(out, bar.label);
            // The value stands right of the bar, or right of the zero line when the bar runs to
            // the left.
            out += "</text><text class=\"bar-value\" x=\"" + px(std::max(zero, end) + 6) +
                   "\" y=\"" + px(middle + 4) + "\">" + xmlText(text) + "</text>";
        } else {
            const double zero = value.at(0.0, box.bottom, box.top);
            const double end = value.at(shown, box.bottom, box.top);
            // The smaller y is the upper end: the bar's tip for a positive value, the zero line
            // for a negative one.
            out += "<rect class=\"bar\" fill=\"" + std::string(kColours[0]) + "\" x=\"" +
                   px(middle - thickness / 2) + "\" y=\"" + px(std::min(zero, end)) +
                   "\" width=\"" + px(thickness) + "\" height=\"" + px(std::fabs(end - zero)) +
                   "\" data-label=\"";
            appendXmlText(out, bar.label);
            out += "\" data-value=\"" + shortestText(bar.value) + "\"><title>";
            appendXmlText(out, bar.label + ": " + text);
            out += "</title></rect>";
            // Labels slant so that long mode names do not run into each other.
            const std::string lx = px(middle);
            const std::string ly = px(box.bottom + 14);
            // The label ends at the bar's middle and turns about that point, so its text runs down
            // to the left beneath the plot.
            out += "<text class=\"bar-label\" x=\"" + lx + "\" y=\"" + ly +
                   "\" text-anchor=\"end\" transform=\"rotate(-30 " + lx + " " + ly + ")\">";
            appendXmlText(out, bar.label);
            out += "</text><text class=\"bar-value\" x=\"" + lx + "\" y=\"" +
                   px(std::min(zero, end) - 5) + "\" text-anchor=\"middle\">" + xmlText(text) +
                   "</text>";
        }
        out += "</g>";
    }
    out += "</g></svg>\n";
    return out;
}

}  // namespace TessarelImpl::report
