#pragma once

/// @file
/// The memory planner: logical memories (a depth in words, a width in bits,
/// a kind and the rates of its ports) built from the blocks of a part. Every
/// arrangement that the part's modes and width rules allow is estimated
/// through an Estimator, exactly as a design's rows are; the plan picks one
/// arrangement per memory, for the least power or the fewest sites, within
/// the sites of each part.
///
/// An arrangement of a memory is a mode and one port width w for every
/// block: ceil(width / w) width slices side by side, and ceil(depth / d)
/// depth slices one above the other, d being the block's depth at w (see
/// Tessarel::bramModeShape). Width slices share the memory's every access;
/// a depth slice sees only the accesses to its addresses, which with the
/// addresses spread evenly (the default) gives each slice the memory's
/// enable rates over the number of depth slices. The output multiplexer and
/// address decoder that join the slices are logic outside the block RAMs and
/// outside this estimate.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessarel/Tessarel.h"
#include "tessarel/design/Estimator.h"
#include "tessarel/design/Export.h"
#include "tessarel/design/Fields.h"

namespace TessarelDesign {

/// What a logical memory is, and so which modes can serve it.
enum class MemoryKind { SinglePort, SimpleDualPort, TrueDualPort, Fifo };

/// "single-port", "simple dual-port", "true dual-port", "FIFO".
TESSAREL_DESIGN_API const char* memoryKindName(MemoryKind kind);
/// A kind by name, ASCII letter case, blanks, '-' and '_' ignored; the short
/// names "sp", "sdp", "tdp" too.
TESSAREL_DESIGN_API std::optional<MemoryKind> parseMemoryKind(std::string_view text);

/// The deepest logical memory, words: no product of slices can overflow.
inline constexpr std::int64_t kMaxMemoryDepthWords = std::int64_t{1} << 30;
/// The widest logical memory, bits.
inline constexpr std::int32_t kMaxMemoryWidthBits = 1 << 16;

/// One logical memory.
struct LogicalMemory {
    std::string name;             ///< the memory's label
    std::int64_t position = -1;   ///< where it was read (CSV line, JSON index); -1 for none
    std::int64_t depthWords = 0;  ///< words
    std::int32_t widthBits = 0;   ///< bits
    MemoryKind kind = MemoryKind::SinglePort;  ///< which modes can serve it
    /// The memory's clocks, enable and write rates, write modes, toggle, ECC
    /// and part, as a design row gives them (mode, count and widths unused).
    /// Port A writes and port B reads in a simple dual-port memory and a FIFO.
    BramRow ports;
};

/// How the accesses of a memory fall on its depth slices.
enum class AddressSpread {
    Even,  ///< each of D slices sees 1/D of the accesses (enable rates over D)
    All    ///< every slice is enabled on every access (enables not decoded)
};

/// What the plan minimises.
enum class PlanObjective {
    Power,  ///< least power within the sites (ties: fewer sites, then fewer blocks)
    Sites   ///< fewest sites (ties: fewer blocks, then less power)
};

/// How planMemories() plans.
struct PlanOptions {
    PlanObjective objective = PlanObjective::Power;  ///< what the choice minimises
    AddressSpread spread = AddressSpread::Even;      ///< the enable rates of depth slices
    /// The sites of every part; none: each part's own count (no limit for a
    /// part whose device data does not say).
    std::optional<std::int64_t> maxSites;
};

/// One way to build a memory from blocks.
struct Arrangement {
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the mode of every block
    std::int32_t readWidthBits = 0;              ///< of every block, both ports
    std::int32_t writeWidthBits = 0;             ///< of every block, both ports
    std::int64_t depthWordsPerBlock = 0;         ///< words of one block at its width
    std::int64_t widthSlices = 0;                ///< blocks side by side
    std::int64_t depthSlices = 0;                ///< blocks one above the other
    std::int64_t blocks = 0;                     ///< widthSlices * depthSlices
    std::int64_t siteQuarters = 0;               ///< all blocks, in quarters of a 36-kbit site
    bool cascade = false;                        ///< each block is a cascade of two
    BramRow block;                               ///< the row of every block (count = blocks)
    BramPower blockPower;                        ///< one block, W
    double totalW = 0.0;                         ///< blocks * blockPower.totalW
    /// All blocks, in 36-kbit sites.
    double sites() const { return static_cast<double>(siteQuarters) / 4.0; }
};

/// A memory's plan: its arrangements and the two that the plan shows.
struct MemoryPlan {
    LogicalMemory memory;  ///< as it was given
    std::string part;      ///< as the device file spells it
    double vccint = 0.0;   ///< V, the part's
    /// Every legal arrangement, least power first (then fewer sites, fewer
    /// blocks, mode and width order).
    std::vector<Arrangement> arrangements;
    int chosen = -1;           ///< index into arrangements; -1: none (see problem)
    int fewestSites = -1;      ///< the minimum-site arrangement; -1 when there is none
    std::string problem;       ///< why the memory has no arrangement or no choice
    bool unknownPart = false;  ///< no device file declares the memory's part
    /// The memory's values that the library refused and replaced ("the
    /// library used toggle 0.5 instead of 3"); "" when it replaced none.
    std::string note;
    /// The chosen arrangement; null when there is none.
    const Arrangement* chosenArrangement() const {
        return chosen >= 0 ? &arrangements[static_cast<std::size_t>(chosen)] : nullptr;
    }
    /// The arrangement with the fewest sites; null when there is none.
    const Arrangement* fewestSitesArrangement() const {
        return fewestSites >= 0 ? &arrangements[static_cast<std::size_t>(fewestSites)] : nullptr;
    }
};

/// The sites of one part of the plan.
struct PartBudget {
    std::string part;                         ///< as the device file spells it
    std::int64_t siteQuartersAvailable = -1;  ///< -1: no limit
    std::int64_t siteQuartersUsed = 0;        ///< by the chosen arrangements
    std::int64_t siteQuartersNeeded = 0;      ///< at the fewest sites of each memory
    bool feasible = true;                     ///< the fewest sites fit
};

/// The plan of all memories.
struct Plan {
    std::vector<MemoryPlan> memories;                ///< in the order given
    std::vector<PartBudget> parts;                   ///< in the order of first use
    PlanObjective objective = PlanObjective::Power;  ///< as planned
    AddressSpread spread = AddressSpread::Even;      ///< as planned
    bool complete() const;                           ///< every memory has its chosen arrangement
};

/// Every legal arrangement of `memory` on the estimator's present part, in
/// the order of MemoryPlan::arrangements. Empty when none is legal:
/// `problem` (out) then says why.
TESSAREL_DESIGN_API std::vector<Arrangement> arrangementsOf(Estimator& estimator,
                                                            const LogicalMemory& memory,
                                                            AddressSpread spread,
                                                            std::string& problem);

/// What one arrangement costs, for the choice between them.
struct ArrangementCost {
    double powerW = 0.0;            ///< all blocks, W
    std::int64_t siteQuarters = 0;  ///< all blocks, quarters of a site
    std::int64_t blocks = 0;        ///< how many blocks
};
/// The cost of `arrangement`.
TESSAREL_DESIGN_API ArrangementCost costOf(const Arrangement& arrangement);

/// The choice of one arrangement per memory (`costs[i]`: memory i's
/// arrangements; an empty list takes no part and gets -1): the best by the
/// objective among the choices whose sites fit `siteQuartersAvailable` (-1:
/// no limit). An exact multiple-choice knapsack over the sites in their
/// smallest unit. Ties of power go to fewer sites, then fewer blocks; ties of
/// sites to fewer blocks, then less power; then to the earlier arrangement.
/// Returns each memory's index, or an empty list when even the fewest sites
/// do not fit. Throws std::length_error when the choices to keep would pass
/// 256 MiB (the memories times the steps of sites between their fewest and
/// the budget), or a memory has more than 256 arrangements that some budget
/// makes the best (a part's modes and widths give fewer than 100).
TESSAREL_DESIGN_API std::vector<int> chooseArrangements(
    const std::vector<std::vector<ArrangementCost>>& costs, std::int64_t siteQuartersAvailable,
    PlanObjective objective);

/// "12", "12.5", "0.25": quarters of a site as sites.
TESSAREL_DESIGN_API std::string sitesText(std::int64_t siteQuarters);

/// Plans `memories` on `partName` (a memory may name its own part). The
/// estimator's messages hold what the library said. Memories on a part that
/// cannot be opened, or without a legal arrangement, carry their problem.
TESSAREL_DESIGN_API Plan planMemories(Estimator& estimator, const std::string& partName,
                                      const std::vector<LogicalMemory>& memories,
                                      const PlanOptions& options);

}  // namespace TessarelDesign
