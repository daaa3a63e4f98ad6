#pragma once

/// @file
/// A plan as text for people, as JSON or CSV for programs, and as a design
/// (CSV, one row per memory with its chosen arrangement's block count) that
/// `tessarel batch` estimates to the plan's totals.

#include <string>

#include "tessarel/design/Export.h"
#include "tessarel/design/Planner.h"

namespace TessarelDesign {

/// The power saved by `chosenW` against `fewestSitesW`, in % of the latter; 0
/// when that is 0.
TESSAREL_DESIGN_API double savingPct(double chosenW, double fewestSitesW);

/// What the plan adds up to over the memories that have a choice.
struct PlanTotals {
    std::int64_t memories = 0;             ///< with a chosen arrangement
    std::int64_t blocks = 0;               ///< of the chosen arrangements
    std::int64_t siteQuarters = 0;         ///< of the chosen arrangements
    double totalW = 0.0;                   ///< of the chosen arrangements, W
    std::int64_t fewestSitesBlocks = 0;    ///< the same at each memory's fewest sites
    std::int64_t fewestSitesQuarters = 0;  ///< the sites of the fewest-site arrangements
    double fewestSitesW = 0.0;             ///< their power, W
};
/// The totals of `plan`.
TESSAREL_DESIGN_API PlanTotals planTotals(const Plan& plan);

/// The plan for people: a table per memory, the totals, each part's sites.
TESSAREL_DESIGN_API std::string planText(const Plan& plan);
/// `source`: a JSON object for the "source" key, or empty for none.
TESSAREL_DESIGN_API std::string planJson(const Plan& plan, const std::string& source);
/// Two rows per memory, its chosen and its fewest-site arrangement.
TESSAREL_DESIGN_API std::string planCsv(const Plan& plan);
/// The chosen arrangements as a design: the inputs columns of a batch
/// output, one row per memory.
TESSAREL_DESIGN_API std::string planDesign(const Plan& plan);

}  // namespace TessarelDesign
