// The SVG charts, read back with a real XML parser: structure, axis titles
// and units, ticks, legends, and points that sit where their values say.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "ChartScale.h"
#include "SvgChart.h"
#include "XmlDom.h"
#include "XmlText.h"

namespace TessarelImpl::report {
namespace {

using test::parseXml;
using test::XmlElement;

// Checks scales, power texts and XML escaping against tables of cases, then renders line and bar
// charts and measures the SVG that comes back. A chart is filled in, rendered to text and parsed
// into a tree; a parse error ends the test before the tree is used. Expected pixels come from the
// drawing's own ticks or frame, not from fixed coordinates: a tick's data-value and the position
// of its line give the mapping that points and bars must agree with. Tick values are in the axis's
// shown unit, which may carry an SI prefix, while those of points are in plain units.
double number(const std::string& text) { return std::stod(text); }

// Besides plain ranges, the table holds those that strain a step: low equal to high, a narrow span
// far from zero, and ranges of one sign that must stretch to zero. A range without width, such as
// 250 to 250 or 1e300 to 1e300, has to be widened by the scale itself to reach three ticks.
TEST(NiceScale, TicksCoverTheRangeInStepsOfOneTwoOrFive) {
    struct Case {
        double low, high;
        bool fromZero;
    } cases[] = {
        {0, 1, false},        {3, 97, false},      {-7, 13, false},      {5, 5, false},
        {0, 0, true},         {1e-9, 3e-9, false}, {100, 1e5, true},     {0.0123, 0.0124, false},
        {-2e-3, -1e-3, true}, {250, 250, true},    {1e300, 1e300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        const AxisScale scale = niceScale(c.low, c.high, 6, c.fromZero);
        // Stops the test here, since front() and back() below need ticks to exist. The 6 passed
        // above is not an exact count: 3 to 12 ticks are accepted.
        ASSERT_GE(scale.ticks.size(), 3u);
        EXPECT_LE(scale.ticks.size(), 12u);
        // With fromZero the ticks must reach zero as well as the data: for -0.002 to -0.001 the
        // last tick is at least 0, for 100 to 1e5 the first is at most 0.
        EXPECT_LE(scale.ticks.front(), std::min(c.low, c.fromZero ? 0.0 : c.low));
        EXPECT_GE(scale.ticks.back(), std::max(c.high, c.fromZero ? 0.0 : c.high));
        // Divides out the power of ten: a step of 20 has a log10 of 1.30, floored to 1, so 20 / 10
        // leaves 2. The comparisons allow 1e-9 because pow and the division round.
        const double mantissa = scale.step / std::pow(10.0, std::floor(std::log10(scale.step)));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                    std::fabs(mantissa - 5) < 1e-9)
            << scale.step;
        for (const double tick : scale.ticks) {
            // Ticks lie on whole multiples of the step, not at offsets counted from the low end of
            // the data.
            EXPECT_NEAR(tick / scale.step, std::round(tick / scale.step), 1e-6);
            // Labels of distinct ticks differ, and none reads "-0".
            EXPECT_NE(fixedText(tick, scale.decimals), "-0");
        }
        // Too few decimals would print neighbours alike: 0.0123 and 0.0124 both read 0.012 at
        // three decimals.
        for (std::size_t i = 1; i < scale.ticks.size(); ++i) {
            EXPECT_NE(fixedText(scale.ticks[i], scale.decimals),
                      fixedText(scale.ticks[i - 1], scale.decimals));
        }
    }
    // The width of this range, 2e308, is more than a double holds and overflows to infinity, so no
    // step can be worked out; the two ends alone are the ticks. That is below the three ticks
    // asked of the table's cases, hence the check outside the loop.
    const AxisScale widest = niceScale(-1e308, 1e308, 6, false);
    EXPECT_EQ(widest.ticks, (std::vector<double>{-1e308, 1e308}));
    // A NaN end cannot be scaled, and the ticks then run from 0 to 1.
    const AxisScale odd = niceScale(std::nan(""), 1.0, 6, false);
    EXPECT_EQ(odd.ticks.front(), 0.0);
    EXPECT_EQ(odd.ticks.back(), 1.0);
    // The last tick is the first multiple of the step at or above 0.0123: steps of 0.005 give
    // 0.015, where steps of 0.002 would give 0.014. The comparison is exact, so rounding must not
    // build up from tick to tick.
    EXPECT_EQ(niceScale(0, 0.0123, 6, true).ticks.back(), 0.015);
}

// Texts keep three significant digits, and the prefix must suit the rounded number: 999.6e-6
// rounds to 1000 µW and so reads 1.00 mW. There is no prefix above the plain unit (2500 W), and
// 3e-13, less than one pW, falls back to an exponent. A negative power is scaled by its size and
// keeps its sign.
TEST(NiceScale, PowersTakeThePrefixThatFitsTheirRange) {
    struct Case {
        double watts;
        const char* text;
    } cases[] = {{0.0042, "4.20 mW"},    {0.000512, "512 µW"},  {0.0, "0 W"},
                 {1.5, "1.50 W"},        {0.99996, "1.00 W"},   {999.6e-6, "1.00 mW"},
                 {2500.0, "2500 W"},     {-0.0031, "-3.10 mW"}, {3e-13, "3.00e-13 W"},
                 {1e308, "1.00e+308 W"}, {12.345e-9, "12.3 nW"}};
    for (const Case& c : cases)
        EXPECT_EQ(withUnit(c.watts, "W"), c.text) << c.watts;
    // A power that is not finite has no digits to show and carries no unit either.
    EXPECT_EQ(withUnit(std::numeric_limits<double>::infinity(), "W"), "n/a");
}

// Control characters that XML forbids vanish, while tab and newline stay. Each byte that is not
// valid UTF-8 becomes one U+FFFD, so the two bytes of the overlong form give two. U+FFFF is
// well-formed UTF-8 but not an XML character, so it is dropped, not replaced. The explicit length
// 9 carries the string past its embedded NUL and takes in the closing one, which is dropped too.
TEST(XmlText, EscapesMarkupAndDropsWhatXmlCannotHold) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {{"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
                 {std::string("x\0y\x01z\tq\n", 9), "xyz\tq\n"},
                 {"bad \xff\xfe end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
                 {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
                 {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
                 {"\xEF\xBF\xBF", ""}};                     // U+FFFF
    for (const Case& c : cases)
        EXPECT_EQ(xmlText(c.in), c.out);
}

// Pixel of `value` on an axis, from two of its ticks.
struct TickMap {
    double value0, pixel0, value1, pixel1;
    // Linear between the two ticks: with 0 at pixel 100 and 10 at pixel 300, the value 5 gives 100
    // + 5 * 200 / 10 = 200. An axis whose pixels fall as values rise works as well, as the pixel
    // difference keeps its sign. The two values must differ, since their difference divides.
    double at(double value) const {
        return pixel0 + (value - value0) * (pixel1 - pixel0) / (value1 - value0);
    }
};

// Tells the axes apart by the tick's line, its first child: a vertical line (x1 equal to x2) marks
// a value on the x axis, any other line one on the y axis. `factor` turns the axis's shown unit
// into that of the data, 1e-3 for an axis in mW and points in W.
TickMap tickMap(const XmlElement& svg, bool alongY, double factor) {
    std::vector<const XmlElement*> ticks;
    for (const XmlElement* group : svg.byClass("ticks")) {
        for (const auto& tick : group->children) {
            const XmlElement& line = *tick->children.at(0);
            if ((line.attribute("x1") == line.attribute("x2")) != alongY)
                ticks.push_back(tick.get());
        }
    }
    EXPECT_GE(ticks.size(), 2u);
    const auto pixel = [&](const XmlElement* tick) {
        return number(tick->children.at(0)->attribute(alongY ? "y1" : "x1"));
    };
    // The first and last ticks lie furthest apart, so rounding in their written pixels shifts the
    // values between them least.
    return {number(ticks.front()->attribute("data-value")) * factor, pixel(ticks.front()),
            number(ticks.back()->attribute("data-value")) * factor, pixel(ticks.back())};
}

// Holds markup, both quotes, a control character that XML forbids and a byte that is not UTF-8.
// The space after \xff ends the escape; without it the b would be read as a further hex digit.
std::string hostileName() { return "a<&>\"'\x01\xff b"; }

TEST(LineChart, IsWellFormedAndPlotsEveryPointWhereItsValueSays) {
    LineChart chart;
    chart.title = "Power of " + hostileName();
    // The last field lets the axis choose an SI prefix: the clock stays in MHz as given, while the
    // power, at most 0.0036 W, is shown in mW.
    chart.x = {"Port A clock", "MHz", false};
    chart.y = {"Total power", "W", true};
    chart.series.push_back({"cv5m40-2", {{100, 0.0011}, {200, 0.0021}, {300, 0.0031}}});
    chart.series.push_back({hostileName(), {{100, 0.0012}, {200, std::nan("")}, {300, 0.0036}}});
    const std::string svg = renderLineChart(chart);
    const test::XmlDocument document = parseXml(svg);
    ASSERT_EQ(document.error, "") << svg;
    const XmlElement& root = *document.root;
    EXPECT_EQ(root.name, "svg");
    EXPECT_EQ(root.attribute("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ(root.byClass("x-name").at(0)->allText(), "Port A clock (MHz)");
    EXPECT_EQ(root.byClass("y-name").at(0)->allText(), "Total power (mW)");

    const std::vector<const XmlElement*> series = root.byClass("series");
    ASSERT_EQ(series.size(), 2u);
    // The parser has undone the escapes, so markup reads back as given; \x01 is gone and \xff has
    // become U+FFFD.
    EXPECT_EQ(series[1]->attribute("data-name"), "a<&>\"'\xEF\xBF\xBD b");
    // The gap splits the second curve; its point is not drawn.
    EXPECT_EQ(series[0]->byClass("curve").size(), 1u);
    // Each piece holds a single point here, at 100 and at 300, and still counts as a curve.
    EXPECT_EQ(series[1]->byClass("curve").size(), 2u);
    EXPECT_EQ(series[1]->byClass("point").size(), 2u);

    const std::vector<const XmlElement*> legend = root.byClass("legend-entry");
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_EQ(legend[0]->allText(), "cv5m40-2");

    const TickMap x = tickMap(root, false, 1.0);
    // The y ticks are labelled in mW but the points are in W, hence the factor of 1e-3.
    const TickMap y = tickMap(root, true, 1e-3);
    for (std::size_t s = 0; s < 2; ++s) {
        const std::vector<const XmlElement*> points = series[s]->byClass("point");
        // Counts drawn points only. In the second series the NaN at 200 is passed over, so k = 1
        // is the point at 300.
        std::size_t k = 0;
        for (const ChartPoint& expected : chart.series[s].points) {
            if (std::isnan(expected.y))
                continue;
            const XmlElement& point = *points.at(k++);
            // Compared exactly: the attributes must be written with enough digits to read back as
            // the same double. Only the pixels below get a tolerance.
            EXPECT_EQ(number(point.attribute("data-x")), expected.x);
            EXPECT_EQ(number(point.attribute("data-y")), expected.y);
            EXPECT_NEAR(number(point.attribute("cx")), x.at(expected.x), 0.02);
            EXPECT_NEAR(number(point.attribute("cy")), y.at(expected.y), 0.02);
        }
    }
}

// The plot box, from the frame's path "M{left} {top}V{bottom}H{right}".
struct PlotBox {
    // In pixels, with y growing downwards as in SVG, so top is the smaller number.
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Elements of class "axis" that are not a path of this form are passed over, as sscanf must fill
// four numbers: "M40 10V300H600" gives left 40, top 10, bottom 300 and right 600. When nothing
// matches, the failure is recorded and the caller's check of left against right stops the test on
// a box of zeros.
PlotBox plotBox(const XmlElement& svg) {
    PlotBox box;
    for (const XmlElement* path : svg.byClass("axis")) {
        if (path->name == "path" && std::sscanf(path->attribute("d").c_str(), "M%lf %lfV%lfH%lf",
                                                &box.left, &box.top, &box.bottom, &box.right) == 4)
            return box;
    }
    ADD_FAILURE() << "no frame";
    return box;
}

// The factor of an SI prefix in an axis title "Total power (mW)".
double titleFactor(const std::string& title, const std::string& unit) {
    // In "Total power (mW)" the unit is at 14 and the bracket at 12, so one character, "m", lies
    // between them. "(W)" leaves an empty prefix, and a title without the unit counts as one too;
    // both give 1.0. Prefixes are compared as strings because "µ" takes more than one byte in
    // UTF-8.
    const std::size_t at = title.rfind(unit + ")");
    const std::string prefix = at == std::string::npos
                                   ? ""
                                   : title.substr(title.rfind('(') + 1, at - title.rfind('(') - 1);
    return prefix == "m"   ? 1e-3
           : prefix == "µ" ? 1e-6
           : prefix == "n" ? 1e-9
           : prefix == "p" ? 1e-12
                           : 1.0;
}

// Every tick and point against the plot box itself: the first tick of an
// axis on the box's low edge, the last on its high edge, and every tick and
// point in proportion between them, inside the box. Axes that do not start
// at zero, negative ranges and tiny ones.
TEST(LineChart, TicksAndPointsSitInThePlotBoxWhereTheirValuesSay) {
    // In "one value" both points are the same, so neither axis has a range of its own; the scale
    // has to widen it, or the proportions below would divide by zero.
    const struct {
        const char* label;
        std::vector<ChartPoint> points;
        bool prefixed;
    } cases[] = {
        {"far from zero", {{1000, 0.0051}, {1150, 0.0057}, {1300, 0.0059}}, true},
        {"negative", {{-50, -3e-3}, {-30, -1.2e-3}, {-10, -1e-3}}, false},
        {"across zero", {{-2, -0.5}, {0, 0.1}, {3, 2.5}}, false},
        {"tiny", {{1e-9, 1e-12}, {2e-9, 1.5e-12}, {3e-9, 2e-12}}, true},
        {"one value", {{7, 0.004}, {7, 0.004}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LineChart chart;
        chart.x = {"Port A clock", "", false};
        chart.y = {"Total power", "W", c.prefixed};
        chart.series.push_back({"one", c.points});
        const test::XmlDocument document = parseXml(renderLineChart(chart));
        ASSERT_EQ(document.error, "");
        const XmlElement& root = *document.root;
        const PlotBox box = plotBox(root);
        ASSERT_LT(box.left, box.right);
        ASSERT_LT(box.top, box.bottom);
        // Read from the title because the prefix is the chart's choice and differs by case;
        // without a prefix it is 1.0.
        const double yFactor = titleFactor(root.byClass("y-name").at(0)->allText(), "W");

        // Ticks of each axis: value and pixel.
        std::vector<std::pair<double, double>> xTicks, yTicks;
        for (const XmlElement* group : root.byClass("ticks")) {
            for (const auto& tick : group->children) {
                const XmlElement& line = *tick->children.at(0);
                const double value = number(tick->attribute("data-value"));
                if (line.attribute("x1") == line.attribute("x2"))
                    xTicks.emplace_back(value, number(line.attribute("x1")));
                else
                    yTicks.emplace_back(value * yFactor, number(line.attribute("y1")));
            }
        }
        ASSERT_GE(xTicks.size(), 2u);
        ASSERT_GE(yTicks.size(), 2u);
        // Works from the frame's edges, not from the ticks' pixels, so that ticks and points are
        // both held against the box.
        const auto xPixel = [&](double value) {
            return box.left + (value - xTicks.front().first) /
                                  (xTicks.back().first - xTicks.front().first) *
                                  (box.right - box.left);
        };
        // Subtracts from the bottom because y grows downwards: with ticks from 0 to 10 in a box
        // from 10 to 210, the value 5 belongs at 210 - 0.5 * 200 = 110.
        const auto yPixel = [&](double value) {
            return box.bottom - (value - yTicks.front().first) /
                                    (yTicks.back().first - yTicks.front().first) *
                                    (box.bottom - box.top);
        };
        EXPECT_NEAR(xTicks.front().second, box.left, 0.01);
        EXPECT_NEAR(xTicks.back().second, box.right, 0.01);
        EXPECT_NEAR(yTicks.front().second, box.bottom, 0.01);
        EXPECT_NEAR(yTicks.back().second, box.top, 0.01);
        for (const auto& [value, pixel] : xTicks)
            EXPECT_NEAR(pixel, xPixel(value), 0.01) << value;
        for (const auto& [value, pixel] : yTicks)
            EXPECT_NEAR(pixel, yPixel(value), 0.01) << value;

        const std::vector<const XmlElement*> points = root.byClass("point");
        // No case has a NaN, so each point is drawn and the i-th circle can be held against the
        // i-th input.
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double cx = number(points[i]->attribute("cx"));
            const double cy = number(points[i]->attribute("cy"));
            EXPECT_NEAR(cx, xPixel(c.points[i].x), 0.02) << i;
            EXPECT_NEAR(cy, yPixel(c.points[i].y), 0.02) << i;
            EXPECT_GE(cx, box.left - 0.01);
            EXPECT_LE(cx, box.right + 0.01);
            EXPECT_GE(cy, box.top - 0.01);
            EXPECT_LE(cy, box.bottom + 0.01);
        }
    }
}

TEST(LineChart, OneCurveHasNoLegendAndNoPointsSayNoData) {
    LineChart chart;
    chart.x = {"Toggle rate", "", false};
    chart.y = {"Total power", "W", true};
    chart.series.push_back({"only", {{0.1, 2e-6}, {0.9, 9e-6}}});
    const test::XmlDocument one = parseXml(renderLineChart(chart));
    ASSERT_EQ(one.error, "");
    EXPECT_TRUE(one.root->byClass("legend").empty());
    EXPECT_EQ(one.root->byClass("x-name").at(0)->allText(), "Toggle rate");
    EXPECT_EQ(one.root->byClass("y-name").at(0)->allText(), "Total power (µW)");

    // The series is still there but has nothing to plot, which must count as no data and still
    // give well-formed XML.
    chart.series[0].points = {{1, std::nan("")}};
    const test::XmlDocument none = parseXml(renderLineChart(chart));
    ASSERT_EQ(none.error, "");
    EXPECT_EQ(none.root->byClass("no-data").size(), 1u);
    EXPECT_TRUE(none.root->byClass("point").empty());
}

// A legend never runs off the chart: what the height holds is named, and
// when the curves are more, its last line says how many are not.
TEST(LineChart, ALegendOfMoreCurvesThanFitSaysHowManyAreNamed) {
    LineChart chart;
    chart.x = {"Port A clock", "MHz", false};
    chart.y = {"Total power", "W", true};
    for (int i = 0; i < 100; ++i)
        chart.series.push_back({"curve " + std::to_string(i), {{100, 1e-3 * i}, {200, 2e-3 * i}}});
    const test::XmlDocument document = parseXml(renderLineChart(chart));
    ASSERT_EQ(document.error, "");
    const std::vector<const XmlElement*> entries = document.root->byClass("legend-entry");
    ASSERT_GT(entries.size(), 5u);
    ASSERT_LT(entries.size(), 100u);
    for (const XmlElement* entry : entries) {
        // The entry's second child is its text.
        const XmlElement* text = entry->children.at(1).get();
        EXPECT_LT(number(text->attribute("y")), chart.heightPx) << text->allText();
    }
    const std::vector<const XmlElement*> more = document.root->byClass("legend-more");
    ASSERT_EQ(more.size(), 1u);
    // The numbers must match the entries really drawn: with 20 of them the line reads "and 80 more
    // (the first 20 of 100 are named)".
    EXPECT_EQ(more[0]->allText(), "and " + std::to_string(100 - entries.size()) +
                                      " more (the first " + std::to_string(entries.size()) +
                                      " of 100 are named)");
    EXPECT_LT(number(more[0]->attribute("y")), chart.heightPx);
}

TEST(BarChart, OneBarPerValueWithLengthsInProportion) {
    for (const bool horizontal : {false, true}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        BarChart chart;
        chart.title = "Power by mode";
        chart.value = {"Power", "W", true};
        // A value twice another for the proportion, a zero, and a NaN. The last two keep their
        // place as bars: the zero with no length, the NaN with an empty data-value and the text
        // "n/a".
        chart.bars = {
            {"FIFO36", 0.004}, {"RAMB18", 0.002}, {hostileName(), 0.0}, {"odd", std::nan("")}};
        chart.horizontal = horizontal;
        const std::string svg = renderBarChart(chart);
        const test::XmlDocument document = parseXml(svg);
        ASSERT_EQ(document.error, "") << svg;
        const std::vector<const XmlElement*> bars = document.root->byClass("bar");
        ASSERT_EQ(bars.size(), 4u);
        EXPECT_EQ(bars[0]->attribute("data-label"), "FIFO36");
        EXPECT_EQ(number(bars[0]->attribute("data-value")), 0.004);
        const char* length = horizontal ? "width" : "height";
        EXPECT_NEAR(number(bars[0]->attribute(length)), 2 * number(bars[1]->attribute(length)),
                    0.02);
        EXPECT_EQ(number(bars[2]->attribute(length)), 0.0);
        EXPECT_EQ(bars[3]->attribute("data-value"), "");
        const std::vector<const XmlElement*> values = document.root->byClass("bar-value");
        EXPECT_EQ(values[0]->allText(), "4.00 mW");
        EXPECT_EQ(values[3]->allText(), "n/a");
        // The value axis runs along x when the bars lie flat, so its title moves there with it.
        EXPECT_EQ(document.root->byClass(horizontal ? "x-name" : "y-name").at(0)->allText(),
                  "Power (mW)");
    }
    BarChart empty;
    const test::XmlDocument document = parseXml(renderBarChart(empty));
    ASSERT_EQ(document.error, "");
    EXPECT_EQ(document.root->byClass("no-data").size(), 1u);
}

// Every bar against the value axis's ticks and the plot's grid: from the
// pixel of zero to the pixel of its value (either side of zero), inside the
// grid across, in its order and apart from the next; ticks in proportion.
TEST(BarChart, BarsRunFromZeroToTheirValueInsideThePlot) {
    const std::vector<std::vector<ChartBar>> cases = {
        {{"a", 0.004}, {"b", 0.0012}, {"c", 0.0}},
        {{"neg", -0.002}, {"pos", 0.003}, {"tiny", 1e-9}},
        {{"all negative", -5e-6}, {"more", -1e-6}},
    };
    for (const bool horizontal : {false, true}) {
        for (const std::vector<ChartBar>& bars : cases) {
            SCOPED_TRACE(std::string(horizontal ? "horizontal " : "vertical ") + bars[0].label);
            BarChart chart;
            // Without a prefix the ticks are in plain W, the unit of the bars, and no factor is
            // needed.
            chart.value = {"Power", "W", false};
            chart.bars = bars;
            chart.horizontal = horizontal;
            const test::XmlDocument document = parseXml(renderBarChart(chart));
            ASSERT_EQ(document.error, "");
            const XmlElement& root = *document.root;
            // The value axis's ticks, and the grid's extent across it.
            std::vector<std::pair<double, double>> ticks;
            double acrossLow = 0, acrossHigh = 0;
            for (const XmlElement* group : root.byClass("ticks")) {
                for (const auto& tick : group->children) {
                    const XmlElement& line = *tick->children.at(0);
                    ticks.emplace_back(number(tick->attribute("data-value")),
                                       number(line.attribute(horizontal ? "x1" : "y1")));
                    // A value tick's line runs across the plot, so its two ends bound where bars
                    // may stand; the last tick read sets both.
                    acrossLow = number(line.attribute(horizontal ? "y1" : "x1"));
                    acrossHigh = number(line.attribute(horizontal ? "y2" : "x2"));
                }
            }
            ASSERT_GE(ticks.size(), 2u);
            // With ticks of -0.002 at pixel 300 and 0.004 at pixel 0, zero falls at 300 + 0.002 /
            // 0.006 * -300 = 200.
            const auto pixel = [&](double value) {
                return ticks.front().second + (value - ticks.front().first) /
                                                  (ticks.back().first - ticks.front().first) *
                                                  (ticks.back().second - ticks.front().second);
            };
            for (const auto& [value, at] : ticks)
                EXPECT_NEAR(at, pixel(value), 0.01) << value;
            // Zero must be on the axis even when the values are all negative, as the bars start
            // from it.
            EXPECT_LE(ticks.front().first, 0.0);
            EXPECT_GE(ticks.back().first, 0.0);

            const std::vector<const XmlElement*> rects = root.byClass("bar");
            ASSERT_EQ(rects.size(), bars.size());
            // Lower than any pixel of the chart, so the first bar passes the order check.
            double previousEnd = -1e9;
            for (std::size_t i = 0; i < bars.size(); ++i) {
                const XmlElement& rect = *rects[i];
                const double x = number(rect.attribute("x")), y = number(rect.attribute("y"));
                const double w = number(rect.attribute("width"));
                const double h = number(rect.attribute("height"));
                const double from = horizontal ? x : y, length = horizontal ? w : h;
                const double zero = pixel(0.0), end = pixel(bars[i].value);
                // A rectangle starts at its smaller coordinate, which is zero's pixel for a
                // positive bar lying flat but the value's pixel for one standing up; negative
                // values swap the two. Hence min and max instead of a case for each.
                EXPECT_NEAR(from, std::min(zero, end), 0.02) << i;
                EXPECT_NEAR(from + length, std::max(zero, end), 0.02) << i;
                const double start = horizontal ? y : x, thickness = horizontal ? h : w;
                EXPECT_GT(thickness, 0.0);
                EXPECT_GE(start, std::min(acrossLow, acrossHigh) - 0.01) << i;
                EXPECT_LE(start + thickness, std::max(acrossLow, acrossHigh) + 0.01) << i;
                // Strictly greater, so bars that merely touch fail as well.
                EXPECT_GT(start, previousEnd) << i;
                previousEnd = start + thickness;
            }
        }
    }
}

}  // namespace
}  // namespace TessarelImpl::report
