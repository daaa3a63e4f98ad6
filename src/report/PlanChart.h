#pragma once

// The chart of one planned memory: the power of each of its arrangements
// against the sites it takes, one curve per mode (its widths), and the
// least power that each number of sites allows.

#include <string>

#include "tessarel/design/Planner.h"

namespace TessarelImpl::report {

std::string planChartSvg(const TessarelDesign::MemoryPlan& memory);

}  // namespace TessarelImpl::report
