// The memory planner against brute force: every arrangement of a memory
// enumerated from the family's width rules, and every combination of
// arrangements on a board, must give the planner's optimum exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessarel/Design.h"
#include "tessarel/Vocabulary.h"
#include "tessarel/design/Memories.h"
#include "tessarel/design/PlanOutput.h"

namespace {

using namespace TessarelDesign;

// Every memory gets the same activity figures, so arrangements differ only by shape and kind. A
// single-port memory leaves the B port's clock, enable and write rate unset, which the brute force
// tests before dividing the B enable. Of the kinds with a B port, only true dual port writes
// through it (0.2); the others get 0.0. The name is depth by width, such as 4096x72, and appears
// in the traces.
LogicalMemory memoryOf(std::int64_t depth, std::int32_t width, MemoryKind kind) {
    LogicalMemory m;
    m.name = std::to_string(depth) + "x" + std::to_string(width);
    m.depthWords = depth;
    m.widthBits = width;
    m.kind = kind;
    m.ports.clockAMhz = 200.0;
    m.ports.enableA = 0.6;
    m.ports.writeRateA = 0.5;
    if (kind != MemoryKind::SinglePort) {
        m.ports.clockBMhz = 150.0;
        m.ports.enableB = 0.3;
        m.ports.writeRateB = kind == MemoryKind::TrueDualPort ? 0.2 : 0.0;
    }
    m.ports.toggle = 0.4;
    return m;
}

// The widths that corvane5's rules allow the modes of cv5m40, written out
// here rather than taken from the planner.
struct ModeWidths {
    // One mode with its permitted widths; each pair of mode and width is one candidate
    // arrangement.
    Tessarel::BRAM_MODE mode;
    std::vector<int> widths;
};
// A mode left out of this table yields no brute-force arrangement. If the planner offered one for
// it, the count comparison in the first test would fail, so the table checks for surplus choices
// as well as missing ones.
const ModeWidths kCorvane5Widths[] = {
    {Tessarel::RAMB18, {1, 2, 4, 9, 18}},
    {Tessarel::RAMB36, {1, 2, 4, 9, 18, 36}},
    {Tessarel::RAMB18SDP, {36}},
    {Tessarel::RAMB36SDP, {72}},
    {Tessarel::FIFO18, {4, 9, 18}},
    {Tessarel::FIFO36, {4, 9, 18, 36}},
    {Tessarel::FIFO18_36, {36}},
    {Tessarel::FIFO36_72, {72}},
    {Tessarel::CASC, {1}},
};

// Turns the kind into the library's mask bit by using the enumerator's number as an index. The
// array must therefore stay in the order in which MemoryKind declares its values, or modes would
// be matched to the wrong kinds.
unsigned kindBit(MemoryKind kind) {
    const unsigned bits[] = {Tessarel::MEMORY_SINGLE_PORT, Tessarel::MEMORY_SIMPLE_DUAL_PORT,
                             Tessarel::MEMORY_TRUE_DUAL_PORT, Tessarel::MEMORY_FIFO};
    return bits[static_cast<int>(kind)];
}

// Orders by power, then site quarters, then blocks. The doubles are compared exactly, with no
// tolerance, so a tie means identical bits of power and only then do sites decide. Two equal costs
// give false both ways, as std::sort requires of its comparison.
bool lessCost(const ArrangementCost& a, const ArrangementCost& b) {
    if (a.powerW != b.powerW)
        return a.powerW < b.powerW;
    if (a.siteQuarters != b.siteQuarters)
        return a.siteQuarters < b.siteQuarters;
    return a.blocks < b.blocks;
}

// Every arrangement by brute force: each mode and width, the fewest slices
// of that width that hold the memory, each block estimated on its own.
std::vector<ArrangementCost> bruteForceArrangements(Estimator& estimator,
                                                    const LogicalMemory& memory) {
    std::vector<ArrangementCost> costs;
    for (const ModeWidths& rule : kCorvane5Widths) {
        // The shape supplies the mask of memory kinds that the mode serves and the site quarters
        // that one block takes; a mode that does not serve this kind is skipped before any width
        // is tried.
        const Tessarel::BramModeShape* shape = Tessarel::bramModeShape(rule.mode);
        if ((shape->memoryKinds & kindBit(memory.kind)) == 0)
            continue;
        for (const int width : rule.widths) {
            const std::int64_t depth = Tessarel::bramModeDepth(rule.mode, width);
            // Counting up from one gives the rounded-up quotient without sharing a division
            // formula with the planner. For 100 bits at width 36 the products are 36, 72 and 108,
            // so three slices result.
            std::int64_t widthSlices = 1;
            while (widthSlices * width < memory.widthBits)
                ++widthSlices;
            // The same search over depth. If a block held 1024 words at this width, 3000 words
            // would need three slices (3072). The loop ends only because the mode's depth is above
            // zero for each width in the table.
            std::int64_t depthSlices = 1;
            while (depthSlices * depth < memory.depthWords)
                ++depthSlices;
            BramRow block = memory.ports;
            block.mode = rule.mode;
            // The block starts as a copy of the memory's ports, so clocks, write rates and toggle
            // carry over unchanged. Both ports then read and write at the one width being tried.
            block.widthARead = block.widthAWrite = block.widthBRead = block.widthBWrite = width;
            // With accesses spread evenly over the addresses, each depth slice sees only its
            // share: an enable of 0.6 over three slices becomes 0.2 per block. Width slices do not
            // enter the division, because a word needs all of them at once. This matches
            // AddressSpread::Even, which the test passes to the planner.
            block.enableA = *memory.ports.enableA / static_cast<double>(depthSlices);
            if (memory.ports.enableB)
                block.enableB = *memory.ports.enableB / static_cast<double>(depthSlices);
            BramPower power;
            EXPECT_TRUE(estimator.estimate(block, power));
            // One block's power and sites are multiplied by the number of blocks, instead of
            // adding up block by block. The results are compared exactly with the planner's, so a
            // different order of floating-point operations here could make the test fail in the
            // last bit.
            const std::int64_t blocks = widthSlices * depthSlices;
            costs.push_back(
                {power.totalW * static_cast<double>(blocks), blocks * shape->siteQuarters, blocks});
        }
    }
    return costs;
}

// Built once on first use and shared by reference. The board test picks entries by index (1, 2, 4
// and 5), so inserting or reordering memories changes what it covers.
const std::vector<LogicalMemory>& smallMemories() {
    static const std::vector<LogicalMemory> memories = {
        memoryOf(16, 4, MemoryKind::SinglePort),  // smaller than one block
        memoryOf(4096, 72, MemoryKind::SimpleDualPort),
        memoryOf(65536, 1, MemoryKind::TrueDualPort),  // a cascade's depth
        memoryOf(512, 32, MemoryKind::Fifo),
        memoryOf(1000, 20, MemoryKind::TrueDualPort),
        memoryOf(3000, 100, MemoryKind::SimpleDualPort),
        memoryOf(20000, 9, MemoryKind::Fifo),
        memoryOf(70000, 3, MemoryKind::SinglePort),
    };
    return memories;
}

TEST(Planner, EveryArrangementAndTheBestAgreeWithBruteForce) {
    Estimator estimator;
    ASSERT_TRUE(estimator.openPart("cv5m40-2")) << estimator.messages();
    for (const LogicalMemory& memory : smallMemories()) {
        SCOPED_TRACE(memory.name + " " + memoryKindName(memory.kind));
        std::string problem;
        // The planner works on whatever part the estimator has open, so openPart() has to come
        // first. The even spread is the one that the brute force assumes.
        const std::vector<Arrangement> planned =
            arrangementsOf(estimator, memory, AddressSpread::Even, problem);
        std::vector<ArrangementCost> brute = bruteForceArrangements(estimator, memory);
        ASSERT_FALSE(brute.empty());
        // Equal sizes are asserted, not just expected, because the loop below indexes both lists
        // with one counter.
        ASSERT_EQ(planned.size(), brute.size());
        // The planner's list is expected cheapest first, so the brute-force list is put in the
        // same order. Only costs are compared, so it does not matter how arrangements of equal
        // cost are ordered among themselves.
        std::sort(brute.begin(), brute.end(), lessCost);
        for (std::size_t i = 0; i < brute.size(); ++i) {
            // EXPECT_EQ on doubles demands exact equality; both sides must come from the same
            // sequence of roundings.
            EXPECT_EQ(planned[i].totalW, brute[i].powerW) << i;
            EXPECT_EQ(planned[i].siteQuarters, brute[i].siteQuarters) << i;
            EXPECT_EQ(planned[i].blocks, brute[i].blocks) << i;
        }
        // Checks the shape itself, which the cost comparison cannot see: the slices together must
        // cover the full width and depth, and the cascade flag must be set for CASC and for no
        // other mode.
        for (const Arrangement& a : planned) {
            EXPECT_GE(a.widthSlices * a.readWidthBits, memory.widthBits);
            EXPECT_GE(a.depthSlices * a.depthWordsPerBlock, memory.depthWords);
            EXPECT_EQ(a.cascade, a.mode == Tessarel::CASC);
        }
    }
}

// The best of every combination by brute force, summed in memory order like
// the planner; {} when nothing fits.
std::vector<int> bruteForceChoice(const std::vector<std::vector<ArrangementCost>>& costs,
                                  std::int64_t budget, ArrangementCost& best) {
    // One index per memory, all starting at the first arrangement. Each inner list needs at least
    // one entry, since entry 0 is read before any length is checked.
    std::vector<int> pick(costs.size(), 0), bestPick;
    bool found = false;
    while (true) {
        ArrangementCost sum;
        for (std::size_t i = 0; i < costs.size(); ++i) {
            const ArrangementCost& c = costs[i][static_cast<std::size_t>(pick[i])];
            // Floating-point addition depends on order, so the powers are added from the first
            // memory to the last; another order could differ in the last bit and break the exact
            // comparison.
            sum = {sum.powerW + c.powerW, sum.siteQuarters + c.siteQuarters, sum.blocks + c.blocks};
        }
        // The first fitting sum is taken unconditionally, since best holds no real cost until
        // then. After that only a strictly lower cost replaces it, so of several equal
        // combinations the first one met is kept.
        if (sum.siteQuarters <= budget && (!found || lessCost(sum, best))) {
            found = true;
            best = sum;
            bestPick = pick;
        }
        // Advances the indices like an odometer whose first digit turns fastest. With lists of 2
        // and 3 entries the picks run (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). A digit that
        // reaches its list's length returns to zero and carries to the next.
        std::size_t i = 0;
        while (i < costs.size() && ++pick[i] == static_cast<int>(costs[i].size()))
            pick[i++] = 0;
        // A carry past the last memory means that all combinations have been tried.
        if (i == costs.size())
            break;
    }
    return bestPick;
}

// Adds up a choice in the same memory order as the brute force, so equal choices give identical
// doubles. The choice must hold one valid index per memory.
ArrangementCost sumOf(const std::vector<std::vector<ArrangementCost>>& costs,
                      const std::vector<int>& choice) {
    ArrangementCost sum;
    for (std::size_t i = 0; i < costs.size(); ++i) {
        const ArrangementCost& c = costs[i][static_cast<std::size_t>(choice[i])];
        sum = {sum.powerW + c.powerW, sum.siteQuarters + c.siteQuarters, sum.blocks + c.blocks};
    }
    return sum;
}

// Compares the totals of the two choices and not their indices, because different picks can tie on
// power, sites and blocks alike.
void expectSameOptimum(const std::vector<std::vector<ArrangementCost>>& costs,
                       std::int64_t budget) {
    ArrangementCost best;
    const std::vector<int> brute = bruteForceChoice(costs, budget, best);
    const std::vector<int> planned = chooseArrangements(costs, budget, PlanObjective::Power);
    // Both sides must agree on whether anything fits. The assertion leaves only this helper, so
    // the calling test goes on to its next budget.
    ASSERT_EQ(planned.empty(), brute.empty()) << "budget " << budget;
    // When nothing fits, both choices are empty and sumOf() would have no indices to read.
    if (brute.empty())
        return;
    const ArrangementCost sum = sumOf(costs, planned);
    EXPECT_EQ(sum.powerW, best.powerW) << "budget " << budget;
    EXPECT_EQ(sum.siteQuarters, best.siteQuarters) << "budget " << budget;
    EXPECT_EQ(sum.blocks, best.blocks) << "budget " << budget;
}

TEST(Planner, BoardChoiceWithinABudgetIsTheBruteForceOptimum) {
    Estimator estimator;
    ASSERT_TRUE(estimator.openPart("cv5m40-2")) << estimator.messages();
    const std::vector<LogicalMemory>& memories = smallMemories();
    std::vector<std::vector<ArrangementCost>> costs;
    // Four of the eight memories keep the number of combinations within reach of trying them all.
    for (const std::size_t i : {1u, 2u, 4u, 5u}) {
        std::string problem;
        costs.emplace_back();
        for (const Arrangement& a :
             arrangementsOf(estimator, memories[i], AddressSpread::Even, problem))
            costs.back().push_back(costOf(a));
    }
    // Adding up each memory's smallest and largest site count gives the range in which a budget
    // can matter: below fewest nothing fits, and from most upwards everything does.
    std::int64_t fewest = 0, most = 0;
    for (const auto& list : costs) {
        std::int64_t low = INT64_MAX, high = 0;
        for (const ArrangementCost& c : list) {
            low = std::min(low, c.siteQuarters);
            high = std::max(high, c.siteQuarters);
        }
        fewest += low;
        most += high;
    }
    std::size_t combinations = 1;
    for (const auto& list : costs)
        combinations *= list.size();
    // Guards the test's worth: with few combinations even a careless choice might hit the optimum.
    ASSERT_GT(combinations, 1000u);
    // Starts one quarter below feasibility, so the empty answer is tried too. The added 1 keeps
    // the step above zero when the range is narrower than 12. With 120 quarters between fewest and
    // most the step is 11, giving 12 budgets.
    for (std::int64_t budget = fewest - 1; budget <= most + 1; budget += (most - fewest) / 12 + 1)
        expectSameOptimum(costs, budget);
}

// Small boards of made-up costs, with ties in power and sites, so that the
// tie rules are tried as well as the sums.
TEST(Planner, MadeUpBoardsWithTiesMatchBruteForce) {
    // A fixed seed gives the same 300 boards on every run, so the board number in a failure's
    // trace is enough to find it again.
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t range) {
        // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits.
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the remainder gives a value from 0 to range - 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int board = 0; board < 300; ++board) {
        // Two to five memories with one to six choices each, so at most 6^5 = 7776 combinations
        // per budget.
        std::vector<std::vector<ArrangementCost>> costs(2 + next(4));
        for (auto& list : costs) {
            const std::uint32_t count = 1 + next(6);
            for (std::uint32_t k = 0; k < count; ++k) {
                // Powers are multiples of 0.25 from 0.25 to 2.0, which binary doubles add without
                // rounding, so equal sums are true ties. The small ranges for sites (1 to 10) and
                // blocks (1 to 3) make ties there frequent too.
                list.push_back({0.25 * (1 + next(8)), static_cast<std::int64_t>(1 + next(10)),
                                static_cast<std::int64_t>(1 + next(3))});
            }
        }
        // From 0 to 39 quarters. Budgets of 0 and 1 fit nothing, since at least two memories need
        // a quarter or more each.
        const std::int64_t budget = static_cast<std::int64_t>(next(40));
        SCOPED_TRACE(board);
        expectSameOptimum(costs, budget);
        // Five memories of at most 10 quarters need no more than 50, so this budget does not bind
        // and the tie rules alone decide.
        expectSameOptimum(costs, 1000);
    }
}

TEST(Planner, ObjectivesBudgetsAndProblemsByMemory) {
    Estimator estimator;
    std::vector<LogicalMemory> memories = smallMemories();
    PlanOptions options;
    Plan unlimited = planMemories(estimator, "cv5m40-2", memories, options);
    ASSERT_TRUE(unlimited.complete());
    const PlanTotals free = planTotals(unlimited);
    // Without a limit the lowest power is chosen, so it cannot exceed the power of the
    // arrangements with the fewest sites.
    EXPECT_LE(free.totalW, free.fewestSitesW);

    // A budget between the fewest sites and the unconstrained choice binds.
    ASSERT_GT(free.siteQuarters, free.fewestSitesQuarters);
    // The totals are in quarters and the limit in whole sites: halving the sum gives the midpoint,
    // and a further division by 4 converts it. Totals of 40 and 24 quarters would give 8 sites, or
    // 32 quarters. The division rounds down, so the assertion that the plan is complete also
    // confirms that the limit is still feasible.
    options.maxSites = (free.siteQuarters + free.fewestSitesQuarters) / 8;
    const Plan tight = planMemories(estimator, "cv5m40-2", memories, options);
    ASSERT_TRUE(tight.complete());
    const PlanTotals bound = planTotals(tight);
    EXPECT_LE(bound.siteQuarters, *options.maxSites * 4);
    // A binding limit can only cost power compared with the free choice, but need not cost more
    // than taking the fewest sites everywhere.
    EXPECT_GE(bound.totalW, free.totalW);
    EXPECT_LE(bound.totalW, free.fewestSitesW);

    options.objective = PlanObjective::Sites;
    // The options object is reused, so the earlier limit has to be cleared or it would still apply
    // under the new objective.
    options.maxSites.reset();
    const PlanTotals sites = planTotals(planMemories(estimator, "cv5m40-2", memories, options));
    // Minimising sites without a limit must land on the same totals that the first plan reported
    // as its fewest-sites alternative, power included.
    EXPECT_EQ(sites.siteQuarters, free.fewestSitesQuarters);
    EXPECT_EQ(sites.totalW, free.fewestSitesW);

    // A budget that fits nothing: every memory says what it needs.
    options.objective = PlanObjective::Power;
    options.maxSites = 0;
    const Plan none = planMemories(estimator, "cv5m40-2", memories, options);
    ASSERT_EQ(none.parts.size(), 1u);
    EXPECT_FALSE(none.parts[0].feasible);
    // The need reported for the part is the sum of the memories' fewest sites, independent of the
    // limit that failed.
    EXPECT_EQ(none.parts[0].siteQuartersNeeded, free.fewestSitesQuarters);
    for (const MemoryPlan& memory : none.memories) {
        EXPECT_EQ(memory.chosen, -1);
        // A position of 0 means that the message begins with this text; the amount that follows
        // varies by memory.
        EXPECT_EQ(memory.problem.find("does not fit: it needs at least "), 0u) << memory.problem;
    }
}

TEST(Planner, EdgeCases) {
    Estimator estimator;
    PlanOptions options;
    // Smaller than one block: one block of the smallest mode (RAMB9 on
    // pelmora, a quarter site) at the fewest sites.
    const Plan tiny =
        planMemories(estimator, "pm2k18-1", {memoryOf(16, 4, MemoryKind::SinglePort)}, options);
    ASSERT_TRUE(tiny.complete());
    EXPECT_EQ(tiny.memories[0].fewestSitesArrangement()->mode, Tessarel::RAMB9);
    EXPECT_EQ(tiny.memories[0].fewestSitesArrangement()->siteQuarters, 1);
    EXPECT_EQ(tiny.memories[0].chosenArrangement()->blocks, 1);

    // 64 Ki x 1 on corvane5: the cascade holds it in one block of two sites.
    std::string problem;
    // The plan above was made for a pelmora part with this same estimator, and arrangementsOf()
    // takes no part name, so the corvane5 part is opened explicitly.
    ASSERT_TRUE(estimator.openPart("cv5m40-2"));
    const std::vector<Arrangement> deep = arrangementsOf(
        estimator, memoryOf(65536, 1, MemoryKind::TrueDualPort), AddressSpread::Even, problem);
    const auto cascade =
        std::find_if(deep.begin(), deep.end(), [](const Arrangement& a) { return a.cascade; });
    // Asserted because the iterator is dereferenced next.
    ASSERT_NE(cascade, deep.end());
    EXPECT_EQ(cascade->blocks, 1);
    EXPECT_EQ(cascade->siteQuarters, 8);

    // No mode of a family without width rules allows a width; a kind that
    // no mode of the part serves; a width out of range.
    struct Case {
        const char* part;
        LogicalMemory memory;
        const char* problem;
    };
    // Starts from a valid memory and spoils only the width, so the range message can have no other
    // cause.
    LogicalMemory zeroWidth = memoryOf(16, 4, MemoryKind::SinglePort);
    zeroWidth.widthBits = 0;
    const Case cases[] = {
        {"os1a20-1", memoryOf(512, 32, MemoryKind::Fifo),
         "no mode of the part allows a width for it"},
        {"cv4l10-1", memoryOf(512, 32, MemoryKind::Fifo),
         "no mode of the part serves a FIFO memory"},
        {"cv5m40-2", zeroWidth, "its depth or width is out of range"},
    };
    for (const Case& c : cases) {
        const Plan plan = planMemories(estimator, c.part, {c.memory}, options);
        EXPECT_FALSE(plan.complete()) << c.part;
        EXPECT_EQ(plan.memories[0].problem, c.problem) << c.part;
    }

    // Spread to every slice: each depth slice keeps the memory's enables.
    options.spread = AddressSpread::All;
    // The spread is changed last because the plans above share these options and use the default.
    const Plan all = planMemories(estimator, "cv5m40-2",
                                  {memoryOf(65536, 36, MemoryKind::SimpleDualPort)}, options);
    ASSERT_TRUE(all.complete());
    // The exact 0.6 from memoryOf() shows that no division took place, whatever number of depth
    // slices the chosen arrangement has.
    EXPECT_EQ(*all.memories[0].chosenArrangement()->block.enableA, 0.6);
}

// A budget far above the fewest sites of memories with choices at every
// quarter would keep more choices than the planner allows: refused, never
// allocated; planMemories() names it for each memory.
TEST(Planner, AKnapsackTooLargeToKeepIsRefused) {
    // Three memories share one list in which more sites always buy less power, so no entry can be
    // discarded as worse on both counts. The lowest-power picks need 300000003 quarters, three
    // more than the budget, so the unconstrained answer does not settle the matter and a search is
    // required.
    const std::vector<std::vector<ArrangementCost>> costs(
        3, {{2.0, 0, 1}, {1.0, 100000001, 1}, {1.5, 100000000, 1}});
    EXPECT_THROW(chooseArrangements(costs, 300000000, PlanObjective::Power), std::length_error);
}

// A value that the library refuses is named in the memory's note.
TEST(Planner, ReplacedValuesAreNoted) {
    Estimator estimator;
    LogicalMemory memory = memoryOf(16, 4, MemoryKind::SinglePort);
    memory.ports.toggle = 3.0;
    // A refused toggle does not make the plan fail: it is complete with the library's substitute,
    // and the note is where the change shows.
    const Plan plan = planMemories(estimator, "cv5m40-2", {memory}, PlanOptions());
    ASSERT_TRUE(plan.complete());
    EXPECT_EQ(plan.memories[0].note, "the library used toggle 0.5 instead of 3");
}

TEST(PlannerInput, MemoriesReadForgivinglyAndBadRowsAreNamed) {
    // One text gathers the tolerated variations: a byte order mark, semicolons, padded and
    // mixed-case headings, units and a percentage. Of the five rows below the heading, one has a
    // bad depth and one has only blank cells.
    const MemoriesInput csv = readMemoriesText(
        "\xEF\xBB\xBF Name ;Depth;WIDTH;kind;clock_a_mhz;enable_a\n"
        "buf;4Ki;72;Simple Dual-Port;250MHz;33%\n"
        "bad;x;8;sp;;\n"
        " ; ;;;;\n"
        "q;512;32;fifo;;\n"
        ";16;4;;;\n",
        DesignFormat::Csv, "m.csv");
    ASSERT_TRUE(csv.usable) << csv.error;
    // The rows buf, q and the unnamed one remain; the bad row becomes a problem and the blank one
    // disappears without a message.
    ASSERT_EQ(csv.memories.size(), 3u);
    // The suffix Ki multiplies by 1024, so 4Ki is 4096 words.
    EXPECT_EQ(csv.memories[0].depthWords, 4096);
    EXPECT_EQ(csv.memories[0].kind, MemoryKind::SimpleDualPort);
    EXPECT_EQ(*csv.memories[0].ports.clockAMhz, 250.0);
    EXPECT_EQ(*csv.memories[0].ports.enableA, 0.33);
    EXPECT_EQ(csv.memories[1].kind, MemoryKind::Fifo);
    EXPECT_EQ(csv.memories[2].name, "memory6");
    EXPECT_EQ(csv.memories[2].kind, MemoryKind::SinglePort);
    ASSERT_EQ(csv.problems.size(), 1u);
    EXPECT_EQ(csv.problems[0],
              "m.csv:3: depth 'x' is not a whole number of words from 1 to 1073741824");

    // JSON entries are named in messages by an index from 0. Entry 1 lacks a width and entry 2
    // sets a mode, which is refused even though its depth and width are fine.
    const MemoriesInput json = readMemoriesText(
        R"({"part": "cv5m40-2", "memories": [{"name": "a", "depth": 100, "width": 8},
            {"depth": 10}, {"depth": 10, "width": 2, "mode": "RAMB36"}]})",
        DesignFormat::Json, "m.json");
    ASSERT_TRUE(json.usable) << json.error;
    EXPECT_EQ(json.part.value_or(""), "cv5m40-2");
    ASSERT_EQ(json.memories.size(), 1u);
    ASSERT_EQ(json.problems.size(), 2u);
    EXPECT_EQ(json.problems[0], "m.json: memories[1]: no width");
    EXPECT_EQ(json.problems[1],
              "m.json: memories[2]: column 'mode' is the planner's to choose; leave it out");

    // A misspelt heading makes the whole input unusable, unlike a bad row, which costs only
    // itself.
    const MemoriesInput unknown = readMemoriesText("name,depth,wdth\n", DesignFormat::Csv, "m.csv");
    EXPECT_FALSE(unknown.usable);
    EXPECT_EQ(unknown.error.find("m.csv:1: unknown column 'wdth' (columns: name, depth, width"), 0u)
        << unknown.error;
}

}  // namespace
