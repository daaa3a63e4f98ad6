// The legal arrangements of a logical memory on a part: the modes that serve
// its kind, the widths that the part allows them, and the slices, rates and
// power of each.

#include <algorithm>
#include <string>
#include <vector>

#include "PlannerInternal.h"
#include "tessarel/Vocabulary.h"
#include "tessarel/design/Planner.h"

namespace TessarelDesign {

namespace {

unsigned kindBit(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::SinglePort:
            return Tessarel::MEMORY_SINGLE_PORT;
        case MemoryKind::SimpleDualPort:
            return Tessarel::MEMORY_SIMPLE_DUAL_PORT;
        case MemoryKind::TrueDualPort:
            return Tessarel::MEMORY_TRUE_DUAL_PORT;
        case MemoryKind::Fifo:
            return Tessarel::MEMORY_FIFO;
    }
    // A value outside the enum gives no bits, so it matches no shape's memoryKinds and
    // arrangementsOn reports the kind as not served.
    return 0;
}

// Rounds up for a of at least 0 and b above 0: 40 bits in 36-bit slices give (40 + 35) / 36 = 2.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Both directions must have been looked up at exactly this width, with a capacitance found for
// each; a width snapped to another one fails here.
bool portMatches(const Tessarel::BramPortTerms& port, int widthBits) {
    return port.snappedReadWidthBits == widthBits && port.snappedWriteWidthBits == widthBits &&
           port.readCapFound && port.writeCapFound;
}

}  // namespace

// The later keys settle equal powers, so the order does not hang on how std::sort treats ties. The
// read width is enough as the last key because arrangementsOn gives reads and writes the same
// width.
bool lessByPower(const Arrangement& a, const Arrangement& b) {
    if (a.totalW != b.totalW)
        return a.totalW < b.totalW;
    if (a.siteQuarters != b.siteQuarters)
        return a.siteQuarters < b.siteQuarters;
    if (a.blocks != b.blocks)
        return a.blocks < b.blocks;
    if (a.mode != b.mode)
        return a.mode < b.mode;
    return a.readWidthBits < b.readWidthBits;
}

// Answers from a mask kept per part and mode, which probe fills at the first question. The mode
// must have a shape, as arrangementsOn checks before it asks.
bool PartWidthRules::allows(Estimator& estimator, Tessarel::BRAM_MODE mode, int widthBits) {
    const int part = estimator.partIndex();
    if (part < 0)
        return false;
    if (static_cast<std::size_t>(part) >= m_parts.size())
        m_parts.resize(static_cast<std::size_t>(part) + 1);
    // Taken only after the resize, which may move the elements of m_parts.
    ModeRules& rules = m_parts[static_cast<std::size_t>(part)].modes[static_cast<int>(mode)];
    if (!rules.known) {
        // An empty mask counts as known too, so a mode that the part does not offer is not probed
        // again.
        rules.known = true;
        rules.widths = probe(estimator, mode);
    }
    const Tessarel::BramModeShape* shape = Tessarel::bramModeShape(mode);
    // Bit i of the mask stands for depths[i]: a mask of 5 allows the widths of entries 0 and 2.
    for (std::size_t i = 0; i < shape->depthCount; ++i) {
        if (shape->depths[i].widthBits == widthBits)
            return (rules.widths & (1u << i)) != 0;
    }
    return false;
}

// A width is the part's when the model keeps it (not above the largest),
// looks it up as it is (an allowed width, or one outside the allowed range),
// finds capacitances for it, and it is not below the smallest allowed width
// (the width the model takes when none is given).
unsigned PartWidthRules::probe(Estimator& estimator, Tessarel::BRAM_MODE mode) {
    if (!estimator.offersMode(mode))
        return 0;
    BramRow row;
    row.mode = mode;
    BramPower power;
    Tessarel::BramPowerTerms terms{};
    if (!estimator.explain(row, power, terms) || !terms.calculated) {
        estimator.clearMessages();
        return 0;
    }
    // Read from the row without a width, and copied now because the loop's explain calls reuse
    // terms.
    const int smallest = terms.portA.readWidthBits;
    unsigned widths = 0;
    const Tessarel::BramModeShape* shape = Tessarel::bramModeShape(mode);
    for (std::size_t i = 0; i < shape->depthCount; ++i) {
        const int width = shape->depths[i].widthBits;
        if (width < smallest)
            continue;
        row.width = width;
        if (estimator.explain(row, power, terms) && terms.calculated &&
            !estimator.replacedValues() && portMatches(terms.portA, width) &&
            portMatches(terms.portB, width))
            widths |= 1u << i;
    }
    // The trial rows are not the caller's, so their messages are dropped.
    estimator.clearMessages();
    return widths;
}

// Tries each width of each mode that serves the memory's kind and returns the estimated ones,
// least power first. An empty result comes with a reason in problem; note may be null.
std::vector<Arrangement> arrangementsOn(Estimator& estimator, PartWidthRules& rules,
                                        const LogicalMemory& memory, AddressSpread spread,
                                        std::string& problem, std::string* note) {
    std::vector<Arrangement> result;
    problem.clear();
    if (memory.depthWords < 1 || memory.depthWords > kMaxMemoryDepthWords || memory.widthBits < 1 ||
        memory.widthBits > kMaxMemoryWidthBits) {
        problem = "its depth or width is out of range";
        return result;
    }
    bool kindServed = false;
    for (const Tessarel::BRAM_MODE mode : estimator.availableModes()) {
        const Tessarel::BramModeShape* shape = Tessarel::bramModeShape(mode);
        if (shape == nullptr || (shape->memoryKinds & kindBit(memory.kind)) == 0)
            continue;
        kindServed = true;
        for (std::size_t i = 0; i < shape->depthCount; ++i) {
            const int width = shape->depths[i].widthBits;
            if (!rules.allows(estimator, mode, width))
                continue;
            Arrangement a;
            a.mode = mode;
            a.readWidthBits = width;
            a.writeWidthBits = width;
            a.depthWordsPerBlock = shape->depths[i].depthWords;
            // With 36-bit blocks 1024 words deep, a memory of 3000 words by 40 bits takes 2 width
            // slices and 3 depth slices, so 6 blocks.
            a.widthSlices = ceilDiv(memory.widthBits, width);
            a.depthSlices = ceilDiv(memory.depthWords, a.depthWordsPerBlock);
            a.blocks = a.widthSlices * a.depthSlices;
            a.siteQuarters = a.blocks * shape->siteQuarters;
            a.cascade = shape->cascade;

            BramRow& block = a.block;
            // The copy comes first, since the lines below overwrite parts of it.
            block = memory.ports;
            block.name = memory.name;
            block.count = a.blocks;
            block.mode = mode;
            block.width.reset();
            block.widthARead = width;
            block.widthAWrite = width;
            block.widthBRead = width;
            block.widthBWrite = width;
            // With an even spread each depth slice gets its share of the accesses: an enable rate
            // of 60 over 3 slices becomes 20 per block. Width slices don't divide it, as every
            // access needs all of them.
            const double slices =
                spread == AddressSpread::Even ? static_cast<double>(a.depthSlices) : 1.0;
            // A port whose clock and enable the memory omits is not used.
            if (memory.ports.enableA || memory.ports.clockAMhz)
                block.enableA = memory.ports.enableA.value_or(defaultReal(Field::EnableA)) / slices;
            // A port with a clock but no enable takes the field's default rate, divided in the
            // same way.
            if (memory.ports.enableB || memory.ports.clockBMhz)
                block.enableB = memory.ports.enableB.value_or(defaultReal(Field::EnableB)) / slices;
            if (!estimator.estimate(block, a.blockPower))
                continue;
            // Written only while empty, so the first replacement is the one noted, even over
            // several calls that share the string.
            if (note != nullptr && note->empty() && estimator.replacedValues())
                estimator.appendReplacementNote(*note);
            // blockPower is taken as the power of one block, hence the factor.
            a.totalW = a.blockPower.totalW * static_cast<double>(a.blocks);
            result.push_back(std::move(a));
        }
    }
    estimator.clearMessages();
    if (result.empty()) {
        // kindServed separates a part without a suitable mode from one whose modes gave no usable
        // width or estimate.
        problem = kindServed ? "no mode of the part allows a width for it"
                             : std::string("no mode of the part serves a ") +
                                   memoryKindName(memory.kind) + " memory";
    }
    std::sort(result.begin(), result.end(), lessByPower);
    return result;
}

std::vector<Arrangement> arrangementsOf(Estimator& estimator, const LogicalMemory& memory,
                                        AddressSpread spread, std::string& problem) {
    // These rules last for one call, so each call probes the widths anew; arrangementsOn lets
    // several memories share them.
    PartWidthRules rules;
    return arrangementsOn(estimator, rules, memory, spread, problem);
}

}  // namespace TessarelDesign
