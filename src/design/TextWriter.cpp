// The text table output of a batch run.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FormatWriters.h"
#include "tessarel/design/Explain.h"
#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

// Prints an aligned table, which needs the width and unit of each column before its first line. So
// row() only measures and stores the rows in a spool, and end() replays them once all are known.
// The calls must come as begin(), then row() for each row, then end() once, because the widths,
// largest values and titles build up in the members along the way.
class TextWriter final : public RowSink {
public:
    explicit TextWriter(OutputTarget& out) : m_out(out) {
        static const char* const kTitles[kColumns] = {"Line",    "Name",     "Part",   "Count",
                                                      "Mode",    "Per BRAM", "Port A", "Port B",
                                                      "Routing", "Total",    "Current"};
        // `m_widths` has no initializer, so this loop gives it its first values; from here a width
        // only grows until writeRows sets those of the number columns.
        for (int i = 0; i < kColumns; ++i) {
            m_titles[i] = kTitles[i];
            m_widths[i] = displayWidth(kTitles[i]);
        }
    }

    void begin(const BatchHeader& header) override {
        // The first column then shows a position in the design and not a line, so its title
        // changes and may need more room.
        if (header.designFormat == DesignFormat::Json) {
            m_titles[0] = "Index";
            m_widths[0] = std::max(m_widths[0], displayWidth(m_titles[0]));
        }
        std::string& b = m_out.buffer();
        b += "Design ";
        b += printable(header.design);
        // Without a single part for the whole design, the heading names none.
        if (!header.part.empty()) {
            b += " on part ";
            b += printable(header.part);
            b += " (";
            b += printable(header.family);
            b += "), Vccint ";
            appendNumber(b, header.vccint);
            b += " V";
        }
        b += '\n';
        if (!header.overrides.empty()) {
            b += "What-if, for every row:";
            for (std::size_t i = 0; i < header.overrides.size(); ++i) {
                b += i == 0 ? " " : ", ";
                b += printable(header.overrides[i]);
            }
            b += '\n';
        }
        b += '\n';
    }

    // The spool keeps the numbers at full precision; the end chooses each
    // column's unit from its largest value.
    void row(const RowResult& row, std::string_view) override {
        std::string name = printable(row.name);
        // The cut is made in bytes, so it can fall inside a UTF-8 character. The loop drops
        // trailing continuation bytes and the next test drops their lead byte, at times taking a
        // whole character with them. At most 37 bytes and three dots remain, within the limit of
        // 40.
        if (displayWidth(name) > kMaxNameWidth) {
            name.resize(kMaxNameWidth - 3);
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
                name.pop_back();
            if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
                name.pop_back();
            // An escape such as "\x1b" is four bytes long. In a name cut to 37 bytes, a last
            // backslash at 34 cannot have all four (34 + 4 > 37) and is cut off with what follows;
            // one at 33 just fits and stays.
            const std::size_t escape = name.rfind('\\');  // nor inside an escape ("\x1b")
            if (escape != std::string::npos && escape + 4 > name.size())
                name.resize(escape);
            name += "...";
        }
        // The order must match the titles from kFirstNumber on. The first four are for one BRAM,
        // the last two for the row's whole count.
        const double values[kColumns - kFirstNumber] = {
            row.power.totalW,   row.power.portAW, row.power.portBW,
            row.power.routingW, row.totalW,       row.vccint > 0.0 ? row.totalW / row.vccint : 0.0};
        // One line of cells parted by tabs, in the order of the titles; writeRows splits it at the
        // tabs, so no cell may contain one. The part is stored as its index and becomes a name
        // only in writeRows.
        m_line.clear();
        appendInteger(m_line, row.position);
        m_line += '\t';
        m_line += name;
        m_line += '\t';
        appendInteger(m_line, row.partIndex);
        m_line += '\t';
        appendInteger(m_line, row.count);
        m_line += '\t';
        m_line += modeName(row.mode);
        // The position is the first cell, so its width is taken from the line just built.
        m_widths[0] = std::max(m_widths[0],
                               displayWidth(std::string_view(m_line).substr(0, m_line.find('\t'))));
        m_widths[1] = std::max(m_widths[1], displayWidth(name));
        std::string count;
        appendInteger(count, row.count);
        m_widths[3] = std::max(m_widths[3], displayWidth(count));
        m_widths[4] = std::max(m_widths[4], displayWidth(modeName(row.mode)));
        for (int i = 0; i < kColumns - kFirstNumber; ++i) {
            m_line += '\t';
            appendNumber(m_line, values[i]);
            // An infinite or NaN value would spoil the choice of unit for the whole column, so it
            // is kept out of the largest.
            if (std::isfinite(values[i]))
                m_largest[i] = std::max(m_largest[i], std::fabs(values[i]));
        }
        m_line += '\n';
        m_rows.append(m_line);
        if (row.explain) {
            // Assigned and not appended, so if several rows carry an explanation the last one
            // remains. It is held back until end(), which writes it below the summary.
            m_explanation = "\nRow ";
            appendInteger(m_explanation, row.position);
            m_explanation += " (" + name + "), one BRAM of ";
            appendInteger(m_explanation, row.count);
            m_explanation += ":\n";
            appendExplainText(m_explanation, *row.explain);
        }
    }

    // Problems get no line in the table; the closing line of the summary gives their number.
    void problem(std::int64_t, std::string_view) override {}

    void end(const BatchSummary& summary) override {
        // Only a design with neither rows nor problems stops here. If each row failed, the summary
        // still follows and tells how many problems there were.
        if (summary.rows == 0 && summary.problems == 0) {
            m_out.write("The design has no BRAM rows.\n");
            m_out.flush();
            return;
        }
        if (m_rows.empty()) {
            m_out.write("No BRAM rows were estimated.\n");
        } else {
            writeRows(summary);
        }
        writeSummary(summary);
        m_out.write(m_explanation);
        m_out.flush();
    }

    // A failed spool counts as well, since the table is written from what it holds.
    bool ok() const override { return !m_out.failed() && !m_rows.failed(); }

private:
    static constexpr int kColumns = 11;
    static constexpr int kPartColumn = 2;
    static constexpr int kFirstNumber = 5;
    static constexpr std::size_t kMaxNameWidth = 40;
    // Name, part and mode are text and go to the left; the numbers go to the right so that their
    // digits line up.
    static constexpr bool kLeftAligned[kColumns] = {false, true,  true,  false, true, false,
                                                    false, false, false, false, false};

    // To be called once, as it adds the unit to the titles in place: "Total" becomes, say, "Total
    // mW".
    void writeRows(const BatchSummary& summary) {
        // The part column only for a board; the parts by their index.
        const bool board = summary.partCount() > 1;
        std::vector<std::string> partNames;
        // Unnamed parts get an entry too, which keeps the positions equal to the part index stored
        // in the rows.
        for (const PartTotal& part : summary.parts) {
            partNames.push_back(printable(part.name));
            m_widths[kPartColumn] = std::max(m_widths[kPartColumn], displayWidth(partNames.back()));
        }
        ColumnUnit units[kColumns - kFirstNumber];
        for (int i = 0; i < kColumns - kFirstNumber; ++i) {
            // The last of the number columns is the current; the others are powers.
            units[i] = columnUnit(m_largest[i], i == kColumns - kFirstNumber - 1 ? 'A' : 'W');
            m_titles[kFirstNumber + i] += std::string(" ") + units[i].name;
            std::string widest;
            // All values of a column share the unit and the number of decimals, so the largest
            // magnitude sets the width.
            appendInUnit(widest, m_largest[i], units[i]);
            m_widths[kFirstNumber + i] = std::max(
                {displayWidth(m_titles[kFirstNumber + i]), displayWidth(widest), std::size_t{1}});
        }
        writeCells(m_titles, board);
        std::string cells[kColumns];
        // Each stored line is cut into its cells again. The last cell has no tab after it and
        // takes the rest of the line.
        m_rows.replay([&](std::string_view line) {
            for (int i = 0; i < kColumns; ++i) {
                const std::size_t tab = line.find('\t');
                const std::string_view cell = line.substr(0, tab);
                line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
                cells[i].clear();
                if (i == kPartColumn) {
                    // An index of -1 turns into a huge unsigned number, fails the range test and
                    // leaves the cell empty.
                    const std::size_t index =
                        static_cast<std::size_t>(std::atoll(std::string(cell).c_str()));
                    if (index < partNames.size())
                        cells[i] = partNames[index];
                } else if (i >= kFirstNumber) {
                    // The numbers were stored as text, so they are read back before scaling.
                    // "null" and non-finite values keep their stored text, as scaling has no
                    // meaning for them.
                    double value = 0.0;
                    std::from_chars(cell.data(), cell.data() + cell.size(), value);
                    if (cell == "null" || !std::isfinite(value)) {
                        cells[i].assign(cell.data(), cell.size());
                    } else {
                        appendInUnit(cells[i], value, units[i - kFirstNumber]);
                    }
                } else {
                    cells[i].assign(cell.data(), cell.size());
                }
            }
            writeCells(cells, board);
        });
    }

    void writeCells(const std::string (&cells)[kColumns], bool withPart) {
        std::string& b = m_out.buffer();
        bool first = true;
        for (int i = 0; i < kColumns; ++i) {
            if (i == kPartColumn && !withPart)
                continue;
            const std::string_view cell(cells[i]);
            // The smaller of the two is subtracted because the type is unsigned: a cell wider than
            // its column would otherwise wrap around to an enormous padding. Such a cell gets none
            // and pushes the rest of its line to the right.
            const std::size_t pad = m_widths[i] - std::min(m_widths[i], displayWidth(cell));
            if (!first)
                b += "  ";
            first = false;
            if (!kLeftAligned[i])
                b.append(pad, ' ');
            b.append(cell.data(), cell.size());
            if (kLeftAligned[i] && i + 1 < kColumns)
                b.append(pad, ' ');
        }
        // Removes the padding left by empty cells; the line end of the line before stops it from
        // going further back.
        while (!b.empty() && b.back() == ' ')
            b.pop_back();
        b += '\n';
        m_out.maybeFlush();
    }

    // Adds one closing sentence to the summary, such as "12 rows estimated; 1 problem in the
    // design (see standard error)." The pointer to standard error comes only when there are
    // problems or messages.
    void writeSummary(const BatchSummary& summary) {
        std::string& b = m_out.buffer();
        appendSummaryText(b, summary);
        b += '\n';
        appendInteger(b, summary.rows);
        b += summary.rows == 1 ? " row estimated" : " rows estimated";
        if (summary.problems > 0) {
            b += "; ";
            appendInteger(b, summary.problems);
            b += summary.problems == 1 ? " problem in the design" : " problems in the design";
        }
        if (summary.rowsWithMessages > 0) {
            b += "; ";
            appendInteger(b, summary.rowsWithMessages);
            b += summary.rowsWithMessages == 1 ? " row with library messages"
                                               : " rows with library messages";
        }
        if (summary.problems > 0 || summary.rowsWithMessages > 0)
            b += " (see standard error)";
        b += ".\n";
    }

    OutputSink m_out;
    std::string m_titles[kColumns];
    std::size_t m_widths[kColumns];
    // Starts at zero, so a column without any finite value other than zero keeps the base unit.
    double m_largest[kColumns - kFirstNumber] = {};
    std::string m_explanation;  // of the row that --explain names
    Spool m_rows;
    std::string m_line;
};

}  // namespace

std::unique_ptr<RowSink> makeTextWriter(OutputTarget& out) {
    return std::make_unique<TextWriter>(out);
}

}  // namespace TessarelDesign
