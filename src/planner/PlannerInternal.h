#pragma once

// What the planner's files share: the order of arrangements and the widths
// that each opened part allows each mode, found once per part.

#include <array>
#include <string>
#include <vector>

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Planner.h"

namespace TessarelDesign {

// Least power, then fewer sites, fewer blocks, mode and width order.
bool lessByPower(const Arrangement& a, const Arrangement& b);

// The widths of the block shapes that each part of an estimator allows
// each mode, as bits by the shape's width index; probed through the
// estimator the first time a part and mode are asked for.
class PartWidthRules {
public:
    // On the estimator's present part.
    bool allows(Estimator& estimator, Tessarel::BRAM_MODE mode, int widthBits);

private:
    static unsigned probe(Estimator& estimator, Tessarel::BRAM_MODE mode);
    struct ModeRules {
        bool known = false;
        unsigned widths = 0;
    };
    struct PartRules {
        std::array<ModeRules, kModeCount> modes;
    };
    std::vector<PartRules> m_parts;  // by the estimator's part index
};

// arrangementsOf() with the rules kept across memories.
// `note` (out, optional): the values of the memory that the library
// replaced, as Estimator::appendReplacementNote() says them.
std::vector<Arrangement> arrangementsOn(Estimator& estimator, PartWidthRules& rules,
                                        const LogicalMemory& memory, AddressSpread spread,
                                        std::string& problem, std::string* note = nullptr);

}  // namespace TessarelDesign
