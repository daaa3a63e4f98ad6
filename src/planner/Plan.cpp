// A plan of logical memories: each memory's arrangements on its part, and
// the choice within each part's sites.

#include <stdexcept>
#include <string>
#include <vector>

#include "PlannerInternal.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Planner.h"

namespace TessarelDesign {

namespace {

// Names the memory kinds and plans a list of memories in two passes. The first opens each memory's
// part in the shared estimator, collects the arrangements possible there and enters the memory
// under that part's site budget. The second takes one budget at a time and lets chooseArrangements
// pick an arrangement for each of its memories. The results refer to arrangements by index, and
// sites are counted in quarters. A memory that cannot be planned stays in the plan with its
// problem as text.
struct KindName {
    MemoryKind kind;
    const char* name;
    const char* shortName;
};

// Parsing squeezes `name` before comparing but takes `shortName` as it stands, so a short name
// must be written in lower case without blanks, '-' or '_'.
constexpr KindName kKindNames[] = {
    {MemoryKind::SinglePort, "single-port", "sp"},
    {MemoryKind::SimpleDualPort, "simple dual-port", "sdp"},
    {MemoryKind::TrueDualPort, "true dual-port", "tdp"},
    {MemoryKind::Fifo, "FIFO", "fifo"},
};

// Lower case without blanks, '-' and '_': "Simple Dual-Port" is "simpledualport".
std::string squeezed(std::string_view text) {
    std::string out;
    for (const char c : lowerCase(text)) {
        if (c != ' ' && c != '\t' && c != '-' && c != '_')
            out += c;
    }
    return out;
}

}  // namespace

// A kind outside the table gives an empty string and not null, so callers can append the result
// without a test.
const char* memoryKindName(MemoryKind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind)
            return entry.name;
    }
    return "";
}

// The input is squeezed first, so "Single_Port", "single port" and "SP" all give SinglePort.
std::optional<MemoryKind> parseMemoryKind(std::string_view text) {
    const std::string key = squeezed(text);
    for (const KindName& entry : kKindNames) {
        if (key == squeezed(entry.name) || key == entry.shortName)
            return entry.kind;
    }
    return std::nullopt;
}

// A plan without memories counts as complete.
bool Plan::complete() const {
    for (const MemoryPlan& memory : memories) {
        if (memory.chosen < 0)
            return false;
    }
    return true;
}

// The result holds one MemoryPlan per input memory in the same order, whether or not it could be
// planned.
Plan planMemories(Estimator& estimator, const std::string& partName,
                  const std::vector<LogicalMemory>& memories, const PlanOptions& options) {
    Plan plan;
    plan.objective = options.objective;
    plan.spread = options.spread;
    plan.memories.reserve(memories.size());
    PartWidthRules rules;
    std::vector<std::vector<std::size_t>> memoriesOfPart;  // by plan.parts
    for (const LogicalMemory& memory : memories) {
        plan.memories.emplace_back();
        MemoryPlan& planned = plan.memories.back();
        planned.memory = memory;
        // A part given with the memory itself wins over the part for the whole plan, which is how
        // one plan can span several parts.
        const std::string& wanted = memory.ports.part.empty() ? partName : memory.ports.part;
        if (!estimator.openPart(wanted)) {
            planned.part = wanted;
            planned.problem = unknownPartMessage(wanted);
            planned.unknownPart = true;
            estimator.clearMessages();
            continue;
        }
        // From here on the part goes by the name the estimator reports. Two spellings that it
        // reports alike therefore share one budget.
        planned.part = estimator.partName();
        planned.vccint = estimator.vccint();
        planned.arrangements = arrangementsOn(estimator, rules, memory, options.spread,
                                              planned.problem, &planned.note);
        // A memory without arrangements joins no budget, so it neither adds to the sites needed
        // nor keeps the others on its part from being planned.
        if (planned.arrangements.empty())
            continue;
        std::size_t part = 0;
        while (part < plan.parts.size() && plan.parts[part].part != planned.part)
            ++part;
        if (part == plan.parts.size()) {
            PartBudget budget;
            budget.part = planned.part;
            // A site limit in the options replaces the part's own count, and applies to each part
            // separately. A count of 10 sites becomes 40 quarters; a negative count becomes -1, no
            // limit.
            const std::int64_t sites = options.maxSites ? *options.maxSites : estimator.bramSites();
            budget.siteQuartersAvailable = sites < 0 ? -1 : sites * 4;
            plan.parts.push_back(budget);
            memoriesOfPart.emplace_back();
        }
        memoriesOfPart[part].push_back(plan.memories.size() - 1);
    }

    for (std::size_t part = 0; part < plan.parts.size(); ++part) {
        PartBudget& budget = plan.parts[part];
        std::vector<std::vector<ArrangementCost>> candidates;
        candidates.reserve(memoriesOfPart[part].size());
        for (const std::size_t m : memoriesOfPart[part]) {
            MemoryPlan& planned = plan.memories[m];
            candidates.emplace_back();
            // The costs keep the order of the arrangements, so an index returned by
            // chooseArrangements also fits planned.arrangements.
            for (const Arrangement& a : planned.arrangements)
                candidates.back().push_back(costOf(a));
            // Choosing for this memory alone, with no limit and sites as the objective, gives its
            // smallest arrangement. It must be stored before the next statement, which reads it
            // through fewestSitesArrangement().
            planned.fewestSites =
                chooseArrangements({candidates.back()}, -1, PlanObjective::Sites)[0];
            budget.siteQuartersNeeded += planned.fewestSitesArrangement()->siteQuarters;
        }
        std::vector<int> chosen;
        std::string tooLarge;
        try {
            chosen =
                chooseArrangements(candidates, budget.siteQuartersAvailable, options.objective);
        } catch (const std::length_error& e) {
            // Caught per part, so that the message reaches this part's memories and the other
            // parts are still planned.
            tooLarge = e.what();
        }
        // A budget is created only together with its first memory, so an empty choice means that
        // nothing fits. After the exception the question stays open, and the budget is not marked
        // infeasible.
        budget.feasible = !chosen.empty() || !tooLarge.empty();
        for (std::size_t i = 0; i < memoriesOfPart[part].size(); ++i) {
            MemoryPlan& planned = plan.memories[memoriesOfPart[part][i]];
            if (!tooLarge.empty()) {
                planned.problem = "no plan on " + budget.part + ": " + tooLarge +
                                  "; give fewer memories or a budget nearer their fewest sites";
                continue;
            }
            // The fit is decided for the part as a whole: no memory on it gets an arrangement, not
            // even one that would fit by itself.
            if (!budget.feasible) {
                const std::int64_t needed = planned.fewestSitesArrangement()->siteQuarters;
                planned.problem = "does not fit: it needs at least " + sitesText(needed) +
                                  (needed == 4 ? " site" : " sites") + ", and the memories on " +
                                  budget.part + " at least " +
                                  sitesText(budget.siteQuartersNeeded) + " of the " +
                                  sitesText(budget.siteQuartersAvailable) + " available";
                continue;
            }
            // chosen[i] belongs to the i-th memory of this part, not of the plan. It is set first
            // because chosenArrangement() depends on it.
            planned.chosen = chosen[i];
            budget.siteQuartersUsed += planned.chosenArrangement()->siteQuarters;
        }
    }
    return plan;
}

}  // namespace TessarelDesign
