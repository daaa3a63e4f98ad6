// A plan written out: a text table per memory, JSON, CSV, and the design
// that batch estimates to the same totals.

#include "tessarel/design/PlanOutput.h"

#include <charconv>
#include <string>

#include "tessarel/design/Formatting.h"
#include "tessarel/design/OutputKeys.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

namespace {

// Writes a Plan in four forms: text for people, JSON, CSV, and a design made of the chosen blocks.
// Each writer walks the memories in plan order and appends to one string, with the small helpers
// above it supplying numbers, names and padding. A memory may lack a chosen arrangement or a
// smallest one, so the writers test these pointers before using them. The text and the JSON take
// their sums from planTotals, which keeps the two in agreement.
const char* objectiveName(PlanObjective objective) {
    return objective == PlanObjective::Power ? "power" : "sites";
}

const char* spreadName(AddressSpread spread) {
    return spread == AddressSpread::Even ? "even" : "all";
}

// Four significant digits, for people.
std::string shortNumber(double value) {
    char buffer[32];
    // The general format changes to an exponent for large values: 0.25 stays "0.25", 1234567
    // becomes "1.235e+06". to_chars writes no terminating NUL, hence the string built from two
    // pointers.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A percentage with one decimal: "21.4".
std::string percentText(double pct) {
    char buffer[32];
    // The fixed format spells out every digit before the point, so a huge value such as 1e40 does
    // not fit the buffer and comes out as "?".
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, pct, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// formatPower()'s digits for a current: "12.3 mA".
std::string formatCurrent(double amperes) {
    std::string text = formatPower(amperes);
    // Only the unit letter is exchanged, so a prefix before it stays: "mW" turns into "mA".
    if (!text.empty() && text.back() == 'W')
        text.back() = 'A';
    return text;
}

// Current is power over supply voltage: 0.019 W at 0.95 V is 0.02 A. A voltage that is zero or
// negative gives 0 and avoids the division.
double amperesOf(double watts, double vccint) { return vccint > 0.0 ? watts / vccint : 0.0; }

// The width is measured as displayed and not in bytes, since the two can differ in UTF-8 text.
// Text that fills or exceeds its column still gets one blank, so neighbours never run together.
void pad(std::string& b, const std::string& text, std::size_t width) {
    b += text;
    const std::size_t shown = displayWidth(text);
    b.append(shown < width ? width - shown : 1, ' ');
}

// This order is the order in the printed line. blockRates prints a field only if its FieldInfo
// points to a real or a write mode member.
constexpr Field kRateFields[] = {Field::ClockAMhz,  Field::EnableA,    Field::WriteRateA,
                                 Field::ClockBMhz,  Field::EnableB,    Field::WriteRateB,
                                 Field::WriteModeA, Field::WriteModeB, Field::Toggle};

// Lists the rates that are set on one block as "name value" pairs separated by commas. The result
// is empty when none is set.
std::string blockRates(const BramRow& block) {
    std::string b;
    for (const Field field : kRateFields) {
        const FieldInfo& info = fieldInfo(field);
        std::string value;
        // info.real is a pointer to a member of BramRow, null for fields of another type. The
        // second test asks whether this block has a value there, so a rate set to 0 is printed and
        // one left unset is not.
        if (info.real != nullptr && block.*info.real)
            value = shortNumber(*(block.*info.real));
        else if (info.writeMode != nullptr && block.*info.writeMode)
            value = writeModeName(*(block.*info.writeMode));
        if (value.empty())
            continue;
        if (!b.empty())
            b += ", ";
        b += info.name;
        b += ' ';
        b += value;
    }
    if (block.ecc) {
        b += b.empty() ? "ecc " : ", ecc ";
        b += eccName(*block.ecc);
    }
    return b;
}

// Power and current on this line are for all the blocks of the memory together; planText gives the
// figures of a single block on a line of its own.
void arrangementLine(std::string& b, const char* label, const Arrangement& a, double vccint) {
    b += "  ";
    pad(b, label, 14);
    pad(b, modeName(a.mode), 11);
    pad(b, std::to_string(a.readWidthBits) + "/" + std::to_string(a.writeWidthBits), 8);
    pad(b, std::to_string(a.widthSlices) + " x " + std::to_string(a.depthSlices), 15);
    pad(b, std::to_string(a.blocks), 8);
    pad(b, sitesText(a.siteQuarters), 7);
    pad(b, formatPower(a.totalW), 10);
    b += formatCurrent(amperesOf(a.totalW, vccint));
    b += '\n';
}

// Writes one complete object, its opening brace passed as the prefix of the first key. Callers
// test for a missing arrangement themselves and write null in its place.
void appendArrangementJson(std::string& b, const Arrangement& a, double vccint) {
    keys::appendJsonKey(b, "{", keys::kMode);
    appendJsonString(b, modeName(a.mode));
    b += ", \"readWidthBits\": ";
    appendInteger(b, a.readWidthBits);
    b += ", \"writeWidthBits\": ";
    appendInteger(b, a.writeWidthBits);
    b += ", \"depthWordsPerBlock\": ";
    appendInteger(b, a.depthWordsPerBlock);
    b += ", \"widthSlices\": ";
    appendInteger(b, a.widthSlices);
    b += ", \"depthSlices\": ";
    appendInteger(b, a.depthSlices);
    b += ", \"cascade\": ";
    b += a.cascade ? "true" : "false";
    b += ", \"blocks\": ";
    appendInteger(b, a.blocks);
    keys::appendJsonKey(b, ", ", keys::kSites);
    appendNumber(b, a.sites());
    b += ", \"blockW\": ";
    appendNumber(b, a.blockPower.totalW);
    keys::appendJsonKey(b, ", ", keys::kTotalW);
    appendNumber(b, a.totalW);
    keys::appendJsonKey(b, ", ", keys::kVccintA);
    appendNumber(b, amperesOf(a.totalW, vccint));
    b += ", \"block\": {";
    appendInputsJson(b, a.block);
    // The first brace closes "block", the second the arrangement.
    b += "}}";
}

}  // namespace

// The saving relative to the smallest arrangement: 0.8 W against 1.0 W is 20. It is negative when
// the chosen one draws more, and 0 when the reference power is not positive.
double savingPct(double chosenW, double fewestSitesW) {
    return fewestSitesW > 0.0 ? (fewestSitesW - chosenW) / fewestSitesW * 100.0 : 0.0;
}

PlanTotals planTotals(const Plan& plan) {
    PlanTotals totals;
    for (const MemoryPlan& memory : plan.memories) {
        const Arrangement* chosen = memory.chosenArrangement();
        const Arrangement* fewest = memory.fewestSitesArrangement();
        // A memory that did not fit has a smallest arrangement but no chosen one. Leaving it out
        // of both sums keeps the saving a comparison over the same memories.
        if (chosen == nullptr || fewest == nullptr)
            continue;
        ++totals.memories;
        totals.blocks += chosen->blocks;
        totals.siteQuarters += chosen->siteQuarters;
        totals.totalW += chosen->totalW;
        totals.fewestSitesBlocks += fewest->blocks;
        totals.fewestSitesQuarters += fewest->siteQuarters;
        totals.fewestSitesW += fewest->totalW;
    }
    return totals;
}

std::string planText(const Plan& plan) {
    std::string b;
    b += "Plan for ";
    b += plan.objective == PlanObjective::Power ? "the least power" : "the fewest sites";
    b += ", addresses spread ";
    b += plan.spread == AddressSpread::Even ? "evenly over the depth slices"
                                            : "to every depth slice";
    b += "\n";
    for (const MemoryPlan& memory : plan.memories) {
        b += '\n';
        appendPrintable(b, memory.memory.name);
        b += ": " + std::to_string(memory.memory.depthWords) + " x " +
             std::to_string(memory.memory.widthBits) + " bits, " +
             memoryKindName(memory.memory.kind) + ", on ";
        appendPrintable(b, memory.part);
        b += '\n';
        const Arrangement* chosen = memory.chosenArrangement();
        const Arrangement* fewest = memory.fewestSitesArrangement();
        // Problem and note are printed before the test for a chosen arrangement, so a memory
        // without a plan still says why.
        if (!memory.problem.empty()) {
            b += "  no plan: ";
            appendPrintable(b, memory.problem);
            b += '\n';
        }
        if (!memory.note.empty()) {
            b += "  note          ";
            appendPrintable(b, memory.note);
            b += '\n';
        }
        if (chosen == nullptr)
            continue;
        b +=
            "                mode       widths  slices (w x d)  blocks  sites  power     current\n";
        arrangementLine(b, "chosen", *chosen, memory.vccint);
        // `fewest` is used without a test of its own: planMemories sets the smallest arrangement
        // of a memory before it sets the chosen one.
        arrangementLine(b, "fewest sites", *fewest, memory.vccint);
        b += "  saving        " + percentText(savingPct(chosen->totalW, fewest->totalW)) + " %\n";
        b += "  each block    " + formatPower(chosen->blockPower.totalW) + ", " +
             formatCurrent(amperesOf(chosen->blockPower.totalW, memory.vccint)) + ", " +
             blockRates(chosen->block) + "\n";
    }
    const PlanTotals totals = planTotals(plan);
    // The first number counts the memories with a chosen arrangement, the second all of them, so
    // "3 of 4" tells that one has no plan.
    b += "\nTotal: " + std::to_string(totals.memories) + " of " +
         std::to_string(plan.memories.size()) + " memories planned, " +
         std::to_string(totals.blocks) + " blocks, " + sitesText(totals.siteQuarters) + " sites, " +
         formatPower(totals.totalW) + "\n";
    b += "Fewest sites: " + std::to_string(totals.fewestSitesBlocks) + " blocks, " +
         sitesText(totals.fewestSitesQuarters) + " sites, " + formatPower(totals.fewestSitesW) +
         "; saving " + percentText(savingPct(totals.totalW, totals.fewestSitesW)) + " %\n";
    for (const PartBudget& part : plan.parts) {
        appendPrintable(b, part.part);
        // Used sites are in quarters, so 4 is exactly one site and takes the singular.
        b += ": " + sitesText(part.siteQuartersUsed) +
             (part.siteQuartersUsed == 4 ? " site used" : " sites used");
        // A negative number stands for no limit, and then only the use is printed.
        if (part.siteQuartersAvailable >= 0)
            b += " of " + sitesText(part.siteQuartersAvailable);
        if (!part.feasible)
            b += "; the memories need at least " + sitesText(part.siteQuartersNeeded) + " sites";
        b += '\n';
    }
    return b;
}

std::string planJson(const Plan& plan, const std::string& source) {
    std::string b = "{";
    if (!source.empty()) {
        keys::appendJsonKey(b, {}, keys::kSource);
        // `source` goes in as it is, without quoting, so the caller must pass text that is already
        // a JSON value. An empty one leaves the key out.
        b += source;
        b += ",\n ";
    }
    b += "\"objective\": \"";
    b += objectiveName(plan.objective);
    b += "\", \"addressSpread\": \"";
    b += spreadName(plan.spread);
    b += "\",\n \"memories\": [";
    // The separator is written before each entry, with `first` suppressing the comma once; this
    // avoids a trailing comma, which JSON does not allow.
    bool first = true;
    for (const MemoryPlan& memory : plan.memories) {
        b += first ? "\n  {" : ",\n  {";
        first = false;
        keys::appendJsonKey(b, {}, keys::kName);
        appendJsonString(b, memory.memory.name);
        b += ", \"depthWords\": ";
        appendInteger(b, memory.memory.depthWords);
        b += ", \"widthBits\": ";
        appendInteger(b, memory.memory.widthBits);
        b += ", \"kind\": ";
        appendJsonString(b, memoryKindName(memory.memory.kind));
        keys::appendJsonKey(b, ", ", keys::kPart);
        appendJsonString(b, memory.part);
        b += ", \"arrangements\": ";
        appendInteger(b, static_cast<long long>(memory.arrangements.size()));
        const Arrangement* chosen = memory.chosenArrangement();
        const Arrangement* fewest = memory.fewestSitesArrangement();
        b += ",\n   \"chosen\": ";
        if (chosen != nullptr)
            appendArrangementJson(b, *chosen, memory.vccint);
        else
            b += "null";
        b += ",\n   \"fewestSites\": ";
        // Tested apart from `chosen`, because a memory that did not fit its part has a value here
        // while "chosen" is null.
        if (fewest != nullptr)
            appendArrangementJson(b, *fewest, memory.vccint);
        else
            b += "null";
        b += ",\n   \"savingPct\": ";
        // Without a chosen arrangement the saving is null and not 0, so a reader can tell "no
        // plan" from "nothing saved".
        if (chosen != nullptr)
            appendNumber(b, savingPct(chosen->totalW, fewest->totalW));
        else
            b += "null";
        b += ", \"note\": ";
        appendJsonStringOrNull(b, memory.note);
        b += ", \"problem\": ";
        appendJsonStringOrNull(b, memory.problem);
        b += '}';
    }
    keys::appendJsonKey(b, "\n ],\n ", keys::kParts);
    b += '[';
    // Reset for the second list, or its first entry would begin with a comma.
    first = true;
    for (const PartBudget& part : plan.parts) {
        b += first ? "\n  {" : ",\n  {";
        first = false;
        keys::appendJsonKey(b, {}, keys::kPart);
        appendJsonString(b, part.part);
        keys::appendJsonKey(b, ", ", keys::kSitesAvailable);
        // Quarters become sites here: 10 quarters are written as 2.5. No limit is written as null,
        // so the internal -1 does not reach the output.
        if (part.siteQuartersAvailable >= 0)
            appendNumber(b, static_cast<double>(part.siteQuartersAvailable) / 4.0);
        else
            b += "null";
        b += ", \"sitesUsed\": ";
        appendNumber(b, static_cast<double>(part.siteQuartersUsed) / 4.0);
        b += ", \"sitesNeeded\": ";
        appendNumber(b, static_cast<double>(part.siteQuartersNeeded) / 4.0);
        b += ", \"feasible\": ";
        b += part.feasible ? "true" : "false";
        b += '}';
    }
    const PlanTotals totals = planTotals(plan);
    b += "\n ],\n \"totals\": {\"memories\": ";
    appendInteger(b, totals.memories);
    b += ", \"blocks\": ";
    appendInteger(b, totals.blocks);
    keys::appendJsonKey(b, ", ", keys::kSites);
    appendNumber(b, static_cast<double>(totals.siteQuarters) / 4.0);
    keys::appendJsonKey(b, ", ", keys::kTotalW);
    appendNumber(b, totals.totalW);
    b += ", \"fewestSitesBlocks\": ";
    appendInteger(b, totals.fewestSitesBlocks);
    b += ", \"fewestSites\": ";
    appendNumber(b, static_cast<double>(totals.fewestSitesQuarters) / 4.0);
    b += ", \"fewestSitesW\": ";
    appendNumber(b, totals.fewestSitesW);
    b += ", \"savingPct\": ";
    // Unlike the saving of a single memory, this one is always a number: with nothing planned both
    // sums are 0 and savingPct gives 0.
    appendNumber(b, savingPct(totals.totalW, totals.fewestSitesW));
    b += "}\n}\n";
    return b;
}

// Each memory takes two rows, told apart by the choice column, so the chosen and the smallest
// arrangement can be compared in a spreadsheet.
std::string planCsv(const Plan& plan) {
    std::string b =
        "memory,part,depth,width,kind,choice,mode,read_width,write_width,width_slices,"
        "depth_slices,cascade,blocks,sites,block_w,total_w,vccint_a,saving_pct,problem\n";
    for (const MemoryPlan& memory : plan.memories) {
        const Arrangement* chosen = memory.chosenArrangement();
        const Arrangement* fewest = memory.fewestSitesArrangement();
        // Writes one row for either choice. It captures the loop's variables by reference and is
        // used only within the same pass.
        const auto line = [&](const char* choice, const Arrangement* a) {
            appendCsvField(b, memory.memory.name);
            b += ',';
            appendCsvField(b, memory.part);
            b += ',';
            appendInteger(b, memory.memory.depthWords);
            b += ',';
            appendInteger(b, memory.memory.widthBits);
            b += ',';
            // Written without CSV quoting, since the names in the kind table hold no comma, quote
            // or newline.
            b += memoryKindName(memory.memory.kind);
            b += ',';
            b += choice;
            if (a == nullptr) {
                b += ",,,,,,,,,,,,,";
            } else {
                b += ',';
                b += modeName(a->mode);
                // The casts give all four values one type, which the braced list needs for its
                // element type to be deduced.
                for (const long long value : {static_cast<long long>(a->readWidthBits),
                                              static_cast<long long>(a->writeWidthBits),
                                              static_cast<long long>(a->widthSlices),
                                              static_cast<long long>(a->depthSlices)}) {
                    b += ',';
                    appendInteger(b, value);
                }
                b += a->cascade ? ",yes," : ",no,";
                appendInteger(b, a->blocks);
                b += ',';
                appendNumber(b, a->sites());
                b += ',';
                appendNumber(b, a->blockPower.totalW);
                b += ',';
                appendNumber(b, a->totalW);
                b += ',';
                appendNumber(b, amperesOf(a->totalW, memory.vccint));
                b += ',';
                // The saving compares the two arrangements, so both rows of a memory carry the
                // same number. The cell stays empty on a smallest-arrangement row whose memory has
                // no chosen one.
                if (chosen != nullptr)
                    appendNumber(b, savingPct(chosen->totalW, fewest->totalW));
            }
            b += ',';
            appendCsvField(b, memory.problem);
            b += '\n';
        };
        // Both rows are written even when a pointer is null, so the problem text of an unplanned
        // memory reaches the table too.
        line("chosen", chosen);
        line("fewest_sites", fewest);
    }
    return b;
}

std::string planDesign(const Plan& plan) {
    std::string b;
    appendInputsCsvHeader(b);
    b += '\n';
    for (const MemoryPlan& memory : plan.memories) {
        // A memory without a chosen arrangement adds no row, so an incomplete plan gives a shorter
        // design, and a plan with nothing chosen only the header.
        if (const Arrangement* chosen = memory.chosenArrangement()) {
            appendInputsCsv(b, chosen->block);
            b += '\n';
        }
    }
    return b;
}

}  // namespace TessarelDesign
