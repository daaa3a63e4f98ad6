#pragma once

// Charts as SVG text: a line chart of one or more curves and a bar chart.
// Pure functions of their input. Axes carry a name and a unit; a unit such as
// "W" takes the SI prefix that suits the plotted range ("mW"). Every plotted
// point and bar keeps its exact value in data-* attributes (shortest
// round-trip text), so that scripts and tests can read the numbers back.

#include <string>
#include <vector>

namespace TessarelImpl::report {

struct ChartAxis {
    std::string name;  // "Port A clock"
    std::string unit;  // "MHz"; "" for none
    // Whether the unit takes an SI prefix fitted to the range (powers do,
    // clocks given in MHz do not).
    bool prefixed = false;
};

struct ChartPoint {
    double x;
    double y;  // non-finite: the curve has a gap there
};

struct ChartSeries {
    std::string name;  // legend text; the legend shows when there are two or more
    std::vector<ChartPoint> points;
};

struct LineChart {
    std::string title;
    ChartAxis x;
    ChartAxis y;
    std::vector<ChartSeries> series;
    int widthPx = 720;
    int heightPx = 420;
};

// A well-formed SVG document (an <svg> element with the SVG namespace).
std::string renderLineChart(const LineChart& chart);

struct ChartBar {
    std::string label;
    double value;  // non-finite values are drawn as 0 and labelled "n/a"
};

struct BarChart {
    std::string title;
    ChartAxis value;
    std::vector<ChartBar> bars;
    bool horizontal = false;  // labels on the left, bars to the right
    int widthPx = 720;
    int heightPx = 0;  // 0: fitted to the bars
};

std::string renderBarChart(const BarChart& chart);

}  // namespace TessarelImpl::report
