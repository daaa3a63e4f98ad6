// The summary of a batch: totals per part and mode with currents and BRAM
// sites, and their text, CSV and JSON forms.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "FormatWriters.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/OutputKeys.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

namespace {

// The same four sums are kept per mode, per part and per part and mode, so each goes through here.
void addTo(ModeTotal& total, std::int64_t count, double totalW, double sites, double amperes) {
    total.count += count;
    total.totalW += totalW;
    total.vccintA += amperes;
    total.sites += sites;
}

// One estimated row into `summary`; `amperes` is its Vccint current.
void addRow(BatchSummary& summary, std::int64_t count, double totalW, double amperes,
            Tessarel::BRAM_MODE mode, int partIndex) {
    // Sites taken by one BRAM of this mode. Below 1 it shares a site and counts as an 18-kbit
    // block: 3 BRAMs at 0.5 add 1.5 sites and 3 blocks. At 2 sites each, 3 BRAMs add 6 blocks of
    // 36 kbit.
    const double each = bramSitesOf(mode);
    const double sites = each * static_cast<double>(count);
    // The mode is used as an array index without a check, so it must lie below kModeCount.
    addTo(summary.byMode[static_cast<int>(mode)], count, totalW, sites, amperes);
    summary.count += count;
    summary.totalW += totalW;
    ++summary.rows;
    // A row whose index names no slot still counts in the batch totals but in no part. The site
    // totals in the outputs are summed from the parts, so its sites do not show there. For this
    // reason setPart has to come before the rows of that part.
    if (partIndex >= 0 && static_cast<std::size_t>(partIndex) < summary.parts.size()) {
        PartTotal& part = summary.parts[static_cast<std::size_t>(partIndex)];
        addTo(part.byMode[static_cast<int>(mode)], count, totalW, sites, amperes);
        addTo(part.total, count, totalW, sites, amperes);
        // A cascade is the two 36-kbit blocks it spans.
        if (each < 1.0) {
            part.blocks18k += count;
        } else {
            part.blocks36k += count * static_cast<std::int64_t>(each);
        }
    }
}

void appendSites(std::string& b, double sites) { appendNumber(b, sites); }

const char* boardLabel(const BatchSummary& summary) {
    return summary.partCount() > 1 ? "Board" : "Total";
}

}  // namespace

// Only slots with a name count, since setPart can leave unnamed ones between the parts it was
// given.
int BatchSummary::partCount() const {
    int named = 0;
    for (const PartTotal& part : parts)
        named += part.name.empty() ? 0 : 1;
    return named;
}

// Parts may come in any order, as the list grows up to `index`. The slot is replaced whole,
// together with any totals already added to it, so this belongs before the first row of the part.
// A negative index is ignored.
void BatchSummary::setPart(int index, PartTotal part) {
    if (index < 0)
        return;
    if (parts.size() <= static_cast<std::size_t>(index))
        parts.resize(static_cast<std::size_t>(index) + 1);
    parts[static_cast<std::size_t>(index)] = std::move(part);
}

// The only overload that counts messages; a quiet row with messages is left out of that count.
void BatchSummary::add(const RowResult& row) {
    addRow(*this, row.count, row.totalW, row.vccintA(), row.mode, row.partIndex);
    if (!row.quiet && !row.messages.empty())
        ++rowsWithMessages;
}

// The current is worked out here as power over voltage: 1.9 W at 0.95 V gives 2 A. Without a
// positive voltage it is 0, which avoids a division by zero.
void BatchSummary::add(const RowTotals& row) {
    addRow(*this, row.count, row.totalW, row.vccint > 0.0 ? row.totalW / row.vccint : 0.0, row.mode,
           row.partIndex);
}

// Has three outcomes: the current of the only named part, 0 when no part is named, and NaN when
// there are several. The writers test for the NaN and leave the cell empty. Named parts count even
// if no row uses them.
double BatchSummary::singlePartVccintA() const {
    const PartTotal* single = nullptr;
    for (const PartTotal& part : parts) {
        if (part.name.empty())
            continue;
        if (single != nullptr)
            return std::nan("");
        single = &part;
    }
    return single != nullptr ? single->total.vccintA : 0.0;
}

// Picks one unit for a whole column from its largest magnitude. For 0.0123 W one step gives 12.3,
// so the unit is mW with one decimal; 1.234 W needs no step and gets two decimals.
ColumnUnit columnUnit(double largest, char baseUnit) {
    static const char* const kWatts[] = {"W", "mW", "µW", "nW", "pW"};
    static const char* const kAmperes[] = {"A", "mA", "µA", "nA", "pA"};
    const char* const* names = baseUnit == 'A' ? kAmperes : kWatts;
    largest = std::fabs(largest);
    ColumnUnit unit;
    int step = 0;
    // The limit of 4 keeps `step` within the five names, so anything smaller stays in the last
    // unit. Zero never enters the loop and keeps the base unit.
    while (step < 4 && largest > 0.0 && largest * unit.scale < 1.0) {
        unit.scale *= 1000.0;
        ++step;
    }
    unit.name = names[step];
    // The test below is written as "not above zero" so that a NaN, which fails each comparison,
    // gets no decimals, just as zero does.
    const double shown = largest * unit.scale;
    // Three significant digits for the largest value (at least one decimal),
    // and as many decimals for every other value of the column.
    unit.decimals = !(shown > 0.0) ? 0 : shown < 10.0 ? 2 : 1;
    return unit;
}

// Appends the number alone; the unit's name belongs in the column title.
void appendInUnit(std::string& out, double value, const ColumnUnit& unit) {
    char buffer[64];
    const double shown = value * unit.scale;
    // Infinity and NaN have no useful scaled form, so appendNumber decides on their text.
    if (!std::isfinite(shown)) {
        appendNumber(out, value);
        return;
    }
    // The bound also keeps fixed notation within the buffer: at most 15 digits before the point, a
    // sign and a few decimals.
    if (std::fabs(shown) >= 1e15) {
        // Beyond fixed notation: three significant digits in exponent form.
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, shown, std::chars_format::scientific, 2);
        if (ec == std::errc())
            out.append(buffer, end);
        return;
    }
    // to_chars writes no terminating zero, so the text is taken up to `end`; on an error nothing
    // is appended.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, shown,
                                         std::chars_format::fixed, unit.decimals);
    if (ec == std::errc())
        out.append(buffer, end);
}

// Writes for each used part one line per used mode and then an "all" line, and closes with an
// "all,all" line for the batch. Values stay in watts and amperes, unlike the text form, which
// scales them.
void appendSummaryCsv(std::string& b, const BatchSummary& summary) {
    keys::appendCsvKeys(b, {keys::kPart, keys::kMode, keys::kCount, keys::kSites,
                            keys::kSitesAvailable, keys::kTotalW, keys::kVccintA});
    b += '\n';
    const auto line = [&](std::string_view part, std::string_view mode, const ModeTotal& total,
                          std::int64_t available) {
        appendCsvField(b, part);
        b += ',';
        appendCsvField(b, mode);
        b += ',';
        appendInteger(b, total.count);
        b += ',';
        appendSites(b, total.sites);
        b += ',';
        // A negative number means the count is not known and leaves the cell empty.
        if (available >= 0)
            appendInteger(b, available);
        b += ',';
        appendNumber(b, total.totalW);
        b += ',';
        if (!std::isnan(total.vccintA))
            appendNumber(b, total.vccintA);  // none for a board: its rails differ
        b += '\n';
    };
    std::int64_t available = 0;
    for (const PartTotal& part : summary.parts) {
        // A part with neither BRAMs nor power gets no lines, and its sites are not added to the
        // available ones either.
        if (part.name.empty() || (part.total.count == 0 && part.total.totalW == 0.0))
            continue;
        for (int mode = 0; mode < kModeCount; ++mode) {
            const ModeTotal& total = part.byMode[mode];
            if (total.count == 0 && total.totalW == 0.0)
                continue;
            // The available sites belong to the part as a whole, so a mode's line passes -1 and
            // shows none.
            line(part.name, modeName(static_cast<Tessarel::BRAM_MODE>(mode)), total, -1);
        }
        line(part.name, "all", part.total, part.sitesAvailable);
        // One unknown part makes the sum unknown for good: 100, then -1, then 50 ends at -1 and
        // not at 150, because a negative sum fails the first test from then on.
        available =
            available >= 0 && part.sitesAvailable >= 0 ? available + part.sitesAvailable : -1;
    }
    ModeTotal board;
    board.count = summary.count;
    board.totalW = summary.totalW;
    board.vccintA = summary.singlePartVccintA();
    for (const PartTotal& part : summary.parts)
        board.sites += part.total.sites;
    // With no parts at all the sum would still be 0, which would read as a known count, so -1 is
    // passed instead.
    line("all", "all", board, summary.parts.empty() ? -1 : available);
}

// Works in passes: collect the lines in watts and amperes, choose a unit for each of the two
// columns, turn the lines into cells, measure the widths, then write. The order matters, as the
// units need the largest values and the widths need the finished cells.
void appendSummaryText(std::string& b, const BatchSummary& summary) {
    struct Line {
        std::string label;
        std::string count;
        std::string sites;
        double watts;
        double amperes;
    };
    std::vector<Line> lines;
    std::vector<std::string> notes;  // per part: sites and blocks
    const bool board = summary.partCount() > 1;
    for (const PartTotal& part : summary.parts) {
        // An unused part is dropped only on a board. A lone part stays, so its sites and voltage
        // are still noted when it has no BRAMs.
        if (part.name.empty() || (part.total.count == 0 && part.total.totalW == 0.0 && board))
            continue;
        const std::string prefix = board ? printable(part.name) + " " : std::string();
        for (int mode = 0; mode < kModeCount; ++mode) {
            const ModeTotal& total = part.byMode[mode];
            if (total.count == 0 && total.totalW == 0.0)
                continue;
            // Count and sites start empty because the append functions below add to the end of a
            // string.
            Line line{prefix + modeName(static_cast<Tessarel::BRAM_MODE>(mode)), "", "",
                      total.totalW, total.vccintA};
            appendInteger(line.count, total.count);
            appendSites(line.sites, total.sites);
            lines.push_back(std::move(line));
        }
        // Without a board the closing "Total" line would repeat the part's own total, so that line
        // is left out.
        if (board) {
            Line line{prefix + "total", "", "", part.total.totalW, part.total.vccintA};
            appendInteger(line.count, part.total.count);
            appendSites(line.sites, part.total.sites);
            lines.push_back(std::move(line));
        }
        std::string note = "BRAM sites on " + printable(part.name) + ": ";
        appendSites(note, part.total.sites);
        if (part.sitesAvailable >= 0) {
            note += " of ";
            appendInteger(note, part.sitesAvailable);
        }
        note += " used";
        if (part.overUsed())
            note += " (MORE THAN THE PART HAS)";
        note += "; ";
        appendInteger(note, part.blocks18k);
        note += " 18-kbit and ";
        appendInteger(note, part.blocks36k);
        note += " 36-kbit blocks; Vccint ";
        appendNumber(note, part.vccint);
        note += " V (";
        note += vccintSourceName(part.vccintSource);
        note += ')';
        notes.push_back(std::move(note));
    }
    // A board's parts have rails of their own: its line has no current.
    Line all{boardLabel(summary), "", "", summary.totalW, summary.singlePartVccintA()};
    appendInteger(all.count, summary.count);
    // The batch keeps no running sum of sites, so they are added up from the parts.
    double sites = 0.0;
    for (const PartTotal& part : summary.parts)
        sites += part.total.sites;
    appendSites(all.sites, sites);
    lines.push_back(std::move(all));

    double largestW = 0.0;
    double largestA = 0.0;
    for (const Line& line : lines) {
        largestW = std::max(largestW, std::fabs(line.watts));
        if (!std::isnan(line.amperes))
            largestA = std::max(largestA, std::fabs(line.amperes));
    }
    // The two units are chosen apart, so power may stand in mW beside a current in A.
    const ColumnUnit watts = columnUnit(largestW, 'W');
    const ColumnUnit amperes = columnUnit(largestA, 'A');
    struct Cells {
        std::string cells[5];
    };
    std::vector<Cells> table;
    table.push_back({{board ? "Part and mode" : "Mode", "BRAMs", "Sites",
                      std::string("Power ") + watts.name, std::string("Current ") + amperes.name}});
    for (const Line& line : lines) {
        Cells row{{line.label, line.count, line.sites, "", ""}};
        appendInUnit(row.cells[3], line.watts, watts);
        if (!std::isnan(line.amperes))
            appendInUnit(row.cells[4], line.amperes, amperes);
        table.push_back(std::move(row));
    }
    // Measured with displayWidth and not in bytes, since the "µ" in a title takes two bytes but
    // one column.
    std::size_t widths[5] = {};
    for (const Cells& row : table) {
        for (int i = 0; i < 5; ++i)
            widths[i] = std::max(widths[i], displayWidth(row.cells[i]));
    }
    b += '\n';
    for (const Cells& row : table) {
        b += row.cells[0];
        for (int i = 1; i < 5; ++i) {
            // Padding goes before the cell, which aligns the numbers to the right, plus two spaces
            // between columns: a width of 5 and the cell "12" give 5 spaces. The label is aligned
            // to the left, so its own padding is written just before the second column.
            const std::size_t pad = widths[i] - displayWidth(row.cells[i]) + 2;
            if (i == 1)
                b.append(widths[0] - displayWidth(row.cells[0]), ' ');
            b.append(pad, ' ');
            b += row.cells[i];
        }
        while (!b.empty() && b.back() == ' ')
            b.pop_back();  // a board line has no current
        b += '\n';
    }
    for (const std::string& note : notes) {
        b += note;
        b += ".\n";
    }
}

// Appends the key and its object only; the caller sets what surrounds them. Named parts without
// any BRAMs are listed here too, unlike in the CSV form.
void appendSummaryJson(std::string& b, const BatchSummary& summary) {
    keys::appendJsonKey(b, {}, keys::kByPart);
    b += '{';
    bool first = true;
    for (const PartTotal& part : summary.parts) {
        if (part.name.empty())
            continue;
        b += first ? "\n  " : ",\n  ";
        first = false;
        appendJsonString(b, part.name);
        // The brace passed here opens the part's object, and the single '}' at the end of the loop
        // closes it.
        appendPartVccintJson(b, ": {", part);
        keys::appendJsonKey(b, ", ", keys::kCount);
        appendInteger(b, part.total.count);
        keys::appendJsonKey(b, ", ", keys::kBlocks18k);
        appendInteger(b, part.blocks18k);
        keys::appendJsonKey(b, ", ", keys::kBlocks36k);
        appendInteger(b, part.blocks36k);
        keys::appendJsonKey(b, ", ", keys::kSites);
        appendSites(b, part.total.sites);
        keys::appendJsonKey(b, ", ", keys::kSitesAvailable);
        // An unknown count cannot be left out as in the CSV form, so it goes through the variant
        // that can write null.
        appendIntegerOrNull(b, part.sitesAvailable);
        keys::appendJsonKey(b, ", ", keys::kByMode);
        b += '{';
        bool firstMode = true;
        for (int mode = 0; mode < kModeCount; ++mode) {
            const ModeTotal& total = part.byMode[mode];
            if (total.count == 0 && total.totalW == 0.0)
                continue;
            b += firstMode ? "\"" : ", \"";
            firstMode = false;
            b += modeName(static_cast<Tessarel::BRAM_MODE>(mode));
            b += "\": ";
            appendModeTotalJson(b, total);
        }
        // The separator starts with the brace that closes the object of modes.
        keys::appendJsonKey(b, "}, ", keys::kTotalW);
        appendNumber(b, part.total.totalW);
        keys::appendJsonKey(b, ", ", keys::kVccintA);
        appendNumber(b, part.total.vccintA);
        b += '}';
    }
    // With no named part the object closes at once as "{}"; otherwise the brace gets a line of its
    // own.
    b += first ? "}" : "\n }";
}

}  // namespace TessarelDesign
