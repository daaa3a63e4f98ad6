/*
 * Turns a planned memory into a line chart of power against sites and has renderLineChart() draw
 * it. The arrangements are sorted by sites once, and that order serves both the front of least
 * power and the curve of each mode, so that their lines run from left to right.
 */
#include "PlanChart.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "SvgChart.h"
#include "tessarel/design/Fields.h"

namespace TessarelImpl::report {

std::string planChartSvg(const TessarelDesign::MemoryPlan& memory) {
    LineChart chart;
    chart.title = memory.memory.name + ": " + std::to_string(memory.memory.depthWords) + " x " +
                  std::to_string(memory.memory.widthBits) + " bits on " + memory.part;
    chart.x = {"Sites", "", false};
    chart.y = {"Total power", "W", true};

    // The arrangements by sites; the least power up to each number of sites.
    std::vector<const TessarelDesign::Arrangement*> bySites;
    for (const TessarelDesign::Arrangement& a : memory.arrangements)
        bySites.push_back(&a);
    std::stable_sort(bySites.begin(), bySites.end(), [](const auto* a, const auto* b) {
        return a->siteQuarters < b->siteQuarters;
    });
    ChartSeries front{"least power within the sites", {}};
    double least = std::numeric_limits<double>::infinity();
    for (const TessarelDesign::Arrangement* a : bySites) {
        // Strictly less, so ties and NaN add no point. Sites 1, 2 and 3 at 0.5, 0.6 and 0.4 W give
        // (1, 0.5) and (3, 0.4).
        if (a->totalW < least) {
            least = a->totalW;
            front.points.push_back({a->sites(), a->totalW});
        }
    }
    chart.series.push_back(front);

    for (int m = 0; m < TessarelDesign::kModeCount; ++m) {
        ChartSeries mode{TessarelDesign::modeName(static_cast<Tessarel::BRAM_MODE>(m)), {}};
        for (const TessarelDesign::Arrangement* a : bySites) {
            if (a->mode == m)
                mode.points.push_back({a->sites(), a->totalW});
        }
        // An empty mode would otherwise use up a colour and a legend entry.
        if (!mode.points.empty())
            chart.series.push_back(mode);
    }
    return renderLineChart(chart);
}

}  // namespace TessarelImpl::report
