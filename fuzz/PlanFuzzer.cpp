// Any bytes as logical memories, read as CSV and as JSON and planned on a
// small corvane5 part within a budget that the input chooses:
// - nothing crashes, every memory read is planned or says why;
// - the chosen arrangements fit the budget, and for three memories or fewer
//   their power is the least that any combination within it gives;
// - the plan written as a design reads back with one row per chosen memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/design/Memories.h"
#include "tessarel/design/PlanOutput.h"

namespace {

using namespace TessarelDesign;

// Counts the rows of a design.
class CountingSink : public DesignSink {
public:
    bool onDesignInfo(const DesignInfo&) override { return true; }
    void onRow(std::int64_t, const BramRow&) override { ++rows; }
    void onProblem(std::int64_t, std::string_view) override { ++problems; }
    int rows = 0;
    int problems = 0;
};

// The least power of any combination whose sites fit, by brute force.
bool leastPower(const Plan& plan, std::int64_t budgetQuarters, double& least) {
    bool found = false;
    std::vector<std::size_t> pick(plan.memories.size(), 0);
    while (true) {
        double power = 0.0;
        std::int64_t quarters = 0;
        for (std::size_t i = 0; i < pick.size(); ++i) {
            const Arrangement& a = plan.memories[i].arrangements[pick[i]];
            power += a.totalW;
            quarters += a.siteQuarters;
        }
        if (quarters <= budgetQuarters && (!found || power < least)) {
            found = true;
            least = power;
        }
        std::size_t i = 0;
        while (i < pick.size() && ++pick[i] == plan.memories[i].arrangements.size())
            pick[i++] = 0;
        if (i == pick.size())
            return found;
    }
}

void planAndCheck(const std::vector<LogicalMemory>& read, std::int64_t maxSites,
                  PlanObjective objective, AddressSpread spread) {
    // Small memories only, so that a run stays quick.
    std::vector<LogicalMemory> memories;
    for (const LogicalMemory& memory : read) {
        if (memory.depthWords <= (1 << 16) && memory.widthBits <= 256 && memories.size() < 6) {
            memories.push_back(memory);
            memories.back().ports.part.clear();
        }
    }
    Estimator estimator;
    PlanOptions options;
    options.objective = objective;
    options.spread = spread;
    options.maxSites = maxSites;
    const Plan plan = planMemories(estimator, "fz-part", memories, options);
    TessarelImpl::fuzz::check(plan.memories.size() == memories.size(), "every memory is planned");
    bool allArranged = true;
    std::int64_t used = 0;
    double power = 0.0;
    for (const MemoryPlan& memory : plan.memories) {
        TessarelImpl::fuzz::check(memory.chosen >= 0 || !memory.problem.empty(),
                                  "a memory without a choice says why");
        allArranged = allArranged && !memory.arrangements.empty();
        if (const Arrangement* a = memory.chosenArrangement()) {
            used += a->siteQuarters;
            power += a->totalW;
        }
    }
    TessarelImpl::fuzz::check(used <= maxSites * 4, "the chosen arrangements fit the budget");

    if (objective == PlanObjective::Power && allArranged && plan.complete() &&
        memories.size() <= 3) {
        double least = 0.0;
        TessarelImpl::fuzz::check(leastPower(plan, maxSites * 4, least) && least == power,
                                  "the plan's power is the least within the budget");
    }

    CountingSink sink;
    readDesignText(planDesign(plan), DesignFormat::Csv, sink);
    int chosen = 0;
    for (const MemoryPlan& memory : plan.memories)
        chosen += memory.chosen >= 0;
    TessarelImpl::fuzz::check(sink.rows == chosen && sink.problems == 0,
                              "the plan reads back as a design, one row per chosen memory");
    (void)planText(plan);
    (void)planJson(plan, "");
    (void)planCsv(plan);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TessarelImpl::fuzz::quietStart();
    // Capacitances at every width of the block shapes, for four modes.
    const std::string data =
        R"({"NUM_BRAM_DATA_ROWS": "4", "BRAM_WIDTHS": "1,2,4,9,18,36,72", "BRAM_DATA": )"
        R"("RAMB18_WRITE_FIRST,100,200,110,210,120,220,150,250,200,300,260,360,330,430:)"
        R"(RAMB36_WRITE_FIRST,180,280,190,290,200,300,240,340,300,400,380,480,470,570:)"
        R"(FIFO18,90,190,100,200,110,210,140,240,190,290,250,350,320,420:)"
        R"(CASC,400,500,410,510,420,520,460,560,520,620,600,700,690,790"})";
    std::string error;
    TessarelDeviceDb::addDeviceText(
        TessarelImpl::fuzz::deviceText(
            "\"corvane5\"", data,
            R"({"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1", "DEFAULT_VCCINT": "1.0"})"),
        "plan fuzz device", &error);
    TessarelImpl::fuzz::check(error.empty(), "the fuzz device is valid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TessarelImpl::fuzz::InputReader input(data, size);
    const std::int64_t maxSites = input.numberIn(0, 40);
    const PlanObjective objective = input.flag() ? PlanObjective::Sites : PlanObjective::Power;
    const AddressSpread spread = input.flag() ? AddressSpread::All : AddressSpread::Even;
    const std::string text = input.rest();
    for (const DesignFormat format : {DesignFormat::Csv, DesignFormat::Json}) {
        const MemoriesInput memories = readMemoriesText(text, format, "fuzz");
        if (memories.usable)
            planAndCheck(memories.memories, maxSites, objective, spread);
    }
    return 0;
}
