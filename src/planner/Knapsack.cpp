// The choice of one arrangement per memory within a part's sites: an exact
// multiple-choice knapsack, by dynamic programming over the sites that the
// memories use above their fewest, in the smallest unit that the
// arrangements' sites differ by.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessarel/design/Planner.h"

namespace TessarelDesign {

namespace {

using Cost = ArrangementCost;

// The most choices (one byte each: a memory's option at each step of sites)
// that the knapsack keeps, 256 MiB.
constexpr std::size_t kMaxChoiceCells = std::size_t{1} << 28;

bool lessForPower(const Cost& a, const Cost& b) {
    if (a.powerW != b.powerW)
        return a.powerW < b.powerW;
    if (a.siteQuarters != b.siteQuarters)
        return a.siteQuarters < b.siteQuarters;
    return a.blocks < b.blocks;
}

// The fewest sites, then the fewest blocks, as a mapping for area alone
// would choose; power decides only between those.
bool lessForSites(const Cost& a, const Cost& b) {
    if (a.siteQuarters != b.siteQuarters)
        return a.siteQuarters < b.siteQuarters;
    if (a.blocks != b.blocks)
        return a.blocks < b.blocks;
    return a.powerW < b.powerW;
}

Cost plus(const Cost& sum, const Cost& one) {
    return {sum.powerW + one.powerW, sum.siteQuarters + one.siteQuarters, sum.blocks + one.blocks};
}

// The index of the best arrangement by `less`; the first of equals.
template <typename Less>
int bestBy(const std::vector<Cost>& costs, Less less) {
    int best = 0;
    for (std::size_t i = 1; i < costs.size(); ++i) {
        if (less(costs[i], costs[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    }
    return best;
}

// The arrangements that some budget makes the best: by sites ascending,
// each with less power than every one before it.
std::vector<int> paretoFront(const std::vector<Cost>& costs) {
    std::vector<int> order(costs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return lessForSites(costs[static_cast<std::size_t>(a)], costs[static_cast<std::size_t>(b)]);
    });
    std::vector<int> front;
    for (const int i : order) {
        if (front.empty() || costs[static_cast<std::size_t>(i)].powerW <
                                 costs[static_cast<std::size_t>(front.back())].powerW)
            front.push_back(i);
    }
    return front;
}

}  // namespace

ArrangementCost costOf(const Arrangement& a) { return {a.totalW, a.siteQuarters, a.blocks}; }

std::string sitesText(std::int64_t siteQuarters) {
    std::string text = std::to_string(siteQuarters / 4);
    static const char* const kFractions[] = {"", ".25", ".5", ".75"};
    return text + kFractions[siteQuarters % 4];
}

std::vector<int> chooseArrangements(const std::vector<std::vector<ArrangementCost>>& candidates,
                                    std::int64_t siteQuartersAvailable, PlanObjective objective) {
    const std::size_t n = candidates.size();
    std::vector<int> choice(n, -1);
    std::int64_t fewest = 0;
    std::int64_t ofBest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (candidates[i].empty())
            continue;
        const int least = bestBy(candidates[i], lessForSites);
        fewest += candidates[i][static_cast<std::size_t>(least)].siteQuarters;
        choice[i] = objective == PlanObjective::Sites ? least : bestBy(candidates[i], lessForPower);
        ofBest += candidates[i][static_cast<std::size_t>(choice[i])].siteQuarters;
    }
    if (siteQuartersAvailable < 0 || ofBest <= siteQuartersAvailable)
        return choice;
    if (fewest > siteQuartersAvailable)
        return {};

    // Each memory's front, in units of the sites above its fewest.
    struct Option {
        int index;
        std::int64_t extra;  // quarters above the memory's fewest
        Cost cost;
    };
    std::vector<std::vector<Option>> options(n);
    std::int64_t unit = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (candidates[i].empty())
            continue;
        const std::vector<int> front = paretoFront(candidates[i]);
        // A choice is kept in one byte.
        if (front.size() > 256)
            throw std::length_error("a memory has " + std::to_string(front.size()) +
                                    " arrangements that some budget makes the best, more than "
                                    "the planner keeps choices for (256)");
        const std::int64_t base = candidates[i][static_cast<std::size_t>(front[0])].siteQuarters;
        for (const int k : front) {
            const Cost& a = candidates[i][static_cast<std::size_t>(k)];
            options[i].push_back({k, a.siteQuarters - base, a});
            unit = std::gcd(unit, a.siteQuarters - base);
        }
    }
    std::int64_t capacity = siteQuartersAvailable - fewest;
    std::int64_t extraOfAll = 0;
    for (auto& memoryOptions : options) {
        for (Option& option : memoryOptions)
            option.extra /= unit;
        if (!memoryOptions.empty())
            extraOfAll += memoryOptions.back().extra;
    }
    capacity = std::min(capacity / unit, extraOfAll);
    const std::size_t width = static_cast<std::size_t>(capacity) + 1;
    std::size_t choosing = 0;  // memories with more than one option
    for (const auto& memoryOptions : options)
        choosing += memoryOptions.size() > 1;
    if (choosing > 0 && width > kMaxChoiceCells / choosing)
        throw std::length_error("the budget leaves " + std::to_string(capacity) +
                                " steps of sites to share among " + std::to_string(choosing) +
                                " memories, more than the planner keeps choices for");

    // best[c]: the least cost of the memories so far within c units; the
    // memories with one option add it everywhere and keep no choices.
    std::vector<Cost> best(width);
    std::vector<Cost> next(width);
    std::vector<std::vector<std::uint8_t>> taken(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<Option>& memoryOptions = options[i];
        if (memoryOptions.empty())
            continue;
        if (memoryOptions.size() == 1) {
            for (Cost& cost : best)
                cost = plus(cost, memoryOptions[0].cost);
            continue;
        }
        std::vector<std::uint8_t>& row = taken[i];
        row.assign(width, 0);
        for (std::size_t c = 0; c < width; ++c) {
            Cost least = plus(best[c], memoryOptions[0].cost);
            std::uint8_t which = 0;
            for (std::size_t k = 1; k < memoryOptions.size(); ++k) {
                const std::int64_t extra = memoryOptions[k].extra;
                if (extra > static_cast<std::int64_t>(c))
                    break;
                const Cost cost =
                    plus(best[c - static_cast<std::size_t>(extra)], memoryOptions[k].cost);
                if (lessForPower(cost, least)) {
                    least = cost;
                    which = static_cast<std::uint8_t>(k);
                }
            }
            next[c] = least;
            row[c] = which;
        }
        best.swap(next);
    }

    // Back from the whole capacity, memory by memory.
    std::size_t c = width - 1;
    for (std::size_t i = n; i-- > 0;) {
        const std::vector<Option>& memoryOptions = options[i];
        if (memoryOptions.empty())
            continue;
        const std::size_t k = memoryOptions.size() == 1 ? 0 : taken[i][c];
        choice[i] = memoryOptions[k].index;
        c -= static_cast<std::size_t>(memoryOptions[k].extra);
    }
    return choice;
}

}  // namespace TessarelDesign
