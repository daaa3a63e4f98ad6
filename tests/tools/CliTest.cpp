// The tessarel program run as a subprocess on the fixture devices of
// tests/data/tools: its numbers against values worked out by hand, its
// output formats, the messages per row, bad rows, exit statuses and the
// device-file checker.

#include <csv.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tessarel/Tessarel.h"

namespace {

using nlohmann::json;
using TessarelImpl::test::kDevices;
using TessarelImpl::test::runTessarel;
using TessarelImpl::test::withDevices;
using TessarelImpl::test::writeTempFile;

// A design that gives every kind of field, omits others, and mixes letter
// case; part tst5a-1l has the lower-case speed grade whose Vccint is 0.9.
const std::string kDesign =
    "name,count,mode,width,width_a_read,width_b_write,clock_a_mhz,clock_b_mhz,enable_a,enable_b,"
    "write_rate_a,write_rate_b,write_mode_a,write_mode_b,toggle,ecc\n"
    "defaults,1,RAMB36,,,,,,,,,,,,,\n"
    "clocked,3,ramb36,,,,200,100,,,,,,,,\n"
    "wide,2,RAMB18,18,,,250,250,1,1,0.5,0,read_first,WRITE_FIRST,0.3,\n"
    "override,1,RAMB18,9,18,4,200,200,0.5,0.5,1,0,,,,\n"
    "ecc,4,RAMB36SDP,72,,,200,200,0.9,0.9,1,0,,,0.25,BRAM_ECC\n"
    "scrub,1,RAMB36SDP,,,,200,200,,,,,,,,bram_ecc_scrub\n"
    "fifo,5,FIFO36,36,,,156.25,250,0.8,0.8,1,0,NONE,no_change,0.5,\n"
    "spare,0,FIFO36,9,,,100,100,,,,,,,,\n";

// The rows of kDesign on part tst5a-1l (Vccint 0.9 V), worked out by hand
// from tests/data/tools/devices/tst5a.json (corvane5, scaling factor 0.9,
// table widths 9 18 36 72; BRAM_ECC 1800/2100, BRAM_ECC_SCRUB 2000/2400):
//   k = ln(t + 1) x 0.33 + 0.85; k(0.5) = 0.9838..., k(0.3) = 0.9366...
//   port current ((1 - w) x Cr x 0.9 + Cw x 0.9 x w) x V x k x e x f x 1e-6
//   mA, port power that x V / 1000; routing ((rA + 8) x fA x eA + (rB + 8) x
//   fB x eB) x t x 0.00018 x V / 1000 W. Unset fields are the model's
//   defaults (rates 0.5, width the mode's smallest, 1 for RAMB36).
struct WorkedRow {
    std::int64_t line;
    const char* name;
    // Scales the totals only; the powers below are those of one BRAM whatever the count.
    std::int64_t count;
    const char* mode;
    // powerW is the sum of the other three. Row "wide": 1.2631 + 1.1436 + 0.6318 = 3.0386 mW.
    double powerW, portAW, portBW, routingW;
    const char* messages;  // as the row's "messages", one line each
};
// In the order of the rows of kDesign, because the tests pair the two by index. Port A of "wide"
// as an example: (0.5 x 7000 + 0.5 x 7800) x 0.9 = 6660; x 0.9 V x 0.9366 x 250 MHz x 1e-6 =
// 1.4035 mA; x 0.9 V = 1.2631 mW.
const WorkedRow kDesignRows[] = {
    // Unclocked: nothing draws.
    {2, "defaults", 1, "RAMB36", 0.0, 0.0, 0.0, 0.0, ""},
    // Width 1 has no table row: the ports draw 0. Routing
    // (9 x 200 x 0.5 + 9 x 100 x 0.5) x 0.5 x 0.00018 x 0.9 = 0.10935 mW.
    {3, "clocked", 3, "RAMB36", 109.35e-6, 0.0, 0.0, 109.35e-6, ""},
    // A RAMB18_READ_FIRST 7000/7800 at w 0.5; B RAMB18_WRITE_FIRST 6700 at
    // w 0; 250 MHz, e 1, t 0.3. Routing 26 x 500 x 0.3 x 0.00018 x 0.9.
    {4, "wide", 2, "RAMB18", 0.0030385535731378786, 0.001263118896540447, 0.0011436346765974317,
     631.8e-6, ""},
    // A writes only, Cw at 9 = 6900; B reads only, Cr at 9 = 6100; e 0.5,
    // 200 MHz. Routing (26 x 100 + 17 x 100) x 0.5 x 0.00018 x 0.9.
    {5, "override", 1, "RAMB18", 0.0012806505633748554, 0.000494862991329731,
     0.00043748757204512445, 348.3e-6, ""},
    // Width 72: A writes only 21200 + 2100, B reads only 19100 + 1800; e 0.9,
    // t 0.25. Routing 80 x 360 x 0.25 x 0.00018 x 0.9 = 1.1664 mW.
    {6, "ecc", 4, "RAMB36SDP", 0.006523426560775132, 0.002823952915521732, 0.002533073645253399,
     1166.4e-6, ""},
    // Width 72 (the mode's only one), (19100 + 2000, 21200 + 2400) at w 0.5
    // on both ports. Routing 80 x 200 x 0.5 x 0.5 x 0.00018 x 0.9.
    {7, "scrub", 1, "RAMB36SDP", 0.004501851552527388, 0.0016029257762636938, 0.0016029257762636938,
     1296e-6, ""},
    // Both write modes fall back to FIFO36: A writes only 17900 at 156.25
    // MHz, B reads only 15800 at 250 MHz; e 0.8. Routing 44 x (125 + 200) x
    // 0.5 x 0.00018 x 0.9 = 1.1583 mW.
    {8, "fifo", 5, "FIFO36", 0.005029347819858294, 0.0016047187581163377, 0.0022663290617419567,
     1158.3e-6, ""},
    // Count 0: a per-BRAM power of (12100 + 13700) / 2 at width 9, nothing
    // in the totals. Routing 17 x 100 x 0.5 x 2 x 0.5 x 0.00018 x 0.9.
    {9, "spare", 0, "FIFO36", 0.0010628786359642795, 0.00046258931798213976, 0.00046258931798213976,
     137.7e-6, ""},
};
// Sums of the rows' powers x counts per mode, and of all.
struct ModeSum {
    const char* mode;
    // BRAMs, not rows: the two RAMB18 rows have counts 2 and 1, which makes 3. A row of count 0
    // adds nothing.
    std::int64_t count;
    double totalW;
};
// In the order in which the text summary lists the modes, which is not the order of their first
// rows in kDesign. RAMB36 as an example: 1 x 0 + 3 x 109.35 µW = 328.05 µW.
const ModeSum kDesignModes[] = {
    {"RAMB18", 3, 0.007357757709650612},
    {"RAMB36", 4, 0.00032805000000000003},
    {"RAMB36SDP", 5, 0.030595557795627913},
    {"FIFO36", 5, 0.025146739099291472},
};
// The four mode sums added up: 7.3578 + 0.3281 + 30.5956 + 25.1467 = 63.4281 mW.
constexpr double kDesignTotalW = 0.06342810460456999;

// The hand-worked values are decimal; the program's may differ in the last
// bits.
void expectClose(double actual, double expected, const char* what) {
    // A relative tolerance shrinks to nothing at 0, and a part that draws nothing must give
    // exactly 0, not a tiny remainder.
    if (expected == 0.0) {
        EXPECT_EQ(actual, 0.0) << what;
    } else {
        // The tolerance is relative because the powers lie far apart: 109.35 µW may differ by
        // about 1.1e-16 W, 6.5 mW by about 6.5e-15 W.
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12) << what;
    }
}

// Splits the worked messages into the list that the JSON output holds. Empty lines are dropped, so
// "" gives an empty list and "a\n\nb" gives "a" and "b".
std::vector<std::string> messageLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line end. The start then moves to one past the size, which
        // ends the loop.
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads CSV text back with libcsv, so that quoted commas, quotes and line ends are judged by a
// separate reader and not by string searches. The callbacks build the rows: one appends a field to
// the open row, the other opens the next row.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    // The C callbacks get their state through a void pointer. It starts with one open, empty row,
    // so the first field has a place to go.
    struct Rows {
        std::vector<std::vector<std::string>> rows{{}};
    } rows;
    csv_parser parser;
    // Strict mode makes a stray quote an error, and the second flag makes csv_fini fail on a
    // quoted field that never ends. Without them libcsv would accept broken output.
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    const auto field = [](void* data, std::size_t size, void* self) {
        // The length is passed on, so a field is taken whole without relying on a terminating NUL.
        static_cast<Rows*>(self)->rows.back().emplace_back(static_cast<const char*>(data), size);
    };
    const auto end = [](int, void* self) { static_cast<Rows*>(self)->rows.emplace_back(); };
    // csv_parse returns the number of bytes it used; fewer than the text has means that it stopped
    // at an error.
    EXPECT_EQ(csv_parse(&parser, text.data(), text.size(), field, end, &rows), text.size());
    // Delivers a last row that has no line end, so it must come before csv_free and before the
    // rows are trimmed.
    EXPECT_EQ(csv_fini(&parser, field, end, &rows), 0);
    csv_free(&parser);
    // Each row end opens another row, so one empty row is always left over. For an empty text it
    // is the initial one, and the result has no rows.
    rows.rows.pop_back();
    return rows.rows;
}

// Compares one JSON row with its worked values. The messages of the worked row must not be null,
// since they are turned into a std::string.
void expectRowMatches(const json& row, const WorkedRow& expected) {
    EXPECT_EQ(row["line"], expected.line);
    EXPECT_EQ(row["name"], expected.name);
    EXPECT_EQ(row["count"], expected.count);
    EXPECT_EQ(row["mode"], expected.mode);
    expectClose(row["powerW"].get<double>(), expected.powerW, "powerW");
    expectClose(row["portAW"].get<double>(), expected.portAW, "portAW");
    expectClose(row["portBW"].get<double>(), expected.portBW, "portBW");
    expectClose(row["routingW"].get<double>(), expected.routingW, "routingW");
    // The total is the one power that depends on the count. Row "ecc": 4 x 6.5234 mW = 26.0937 mW,
    // and row "spare" with count 0 gives exactly 0.
    expectClose(row["totalW"].get<double>(), expected.powerW * static_cast<double>(expected.count),
                "totalW");
    EXPECT_EQ(row["messages"].get<std::vector<std::string>>(), messageLines(expected.messages));
}

// A power as the text output shows it ("1.23 mW", "328 µW", "0 W"), in W.
double shownWatts(const std::string& cell) {
    // "1.23 mW" splits at the blank into 1.23 and "mW" and gives 0.00123. A cell that does not
    // start with a number makes std::stod throw, which fails the test.
    const std::size_t space = cell.find(' ');
    const double value = std::stod(cell.substr(0, space));
    const std::string unit = cell.substr(space + 1);
    // The micro sign is written as its two UTF-8 bytes, because the cell is compared byte by byte.
    const std::map<std::string, double> scale = {
        {"W", 1.0}, {"mW", 1e-3}, {"\xC2\xB5W", 1e-6}, {"nW", 1e-9}};
    const auto found = scale.find(unit);
    // An unknown unit is reported together with the cell; the 0 returned afterwards only lets the
    // test go on.
    EXPECT_NE(found, scale.end()) << cell;
    return found == scale.end() ? 0.0 : value * found->second;
}

// Splits a text-output line into the cells separated by two or more blanks.
std::vector<std::string> textCells(const std::string& line) {
    std::vector<std::string> cells;
    // Columns aligned to the right start with blanks, which must not count as an empty first cell.
    std::size_t start = line.find_first_not_of(' ');
    while (start != std::string::npos) {
        // One blank may belong to a cell, as in "Total mW", so only two in a row end it.
        const std::size_t end = line.find("  ", start);
        cells.push_back(
            line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Skips the whole gap. If only blanks follow, the search finds nothing and the loop ends
        // without an empty last cell.
        start = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return cells;
}

// The reference run: every row, every mode and the total against the worked values. The part is
// asked for in upper case and must be found all the same.
TEST(TessarelBatch, JsonRowsAndTotalsAreTheWorkedValues) {
    const std::string design = writeTempFile("numbers.csv", kDesign);
    const auto run =
        runTessarel(withDevices({"batch", design, "--part", "TST5A-1L", "--format", "json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json out = json::parse(run.out);
    EXPECT_EQ(out["part"], "tst5a-1l");  // as the device file spells it
    EXPECT_EQ(out["family"], "corvane5");
    EXPECT_EQ(out["vccint"].get<double>(), 0.9);
    EXPECT_EQ(out["errors"], json::array());

    // The size is asserted before the loop, which reads out["rows"] by index.
    ASSERT_EQ(out["rows"].size(), std::size(kDesignRows));
    for (std::size_t i = 0; i < std::size(kDesignRows); ++i) {
        SCOPED_TRACE(kDesignRows[i].name);
        expectRowMatches(out["rows"][i], kDesignRows[i]);
    }
    // "byMode" is an object keyed by the mode, so the sums are looked up by name; its size shows
    // that modes without a row are left out.
    ASSERT_EQ(out["byMode"].size(), std::size(kDesignModes));
    for (const ModeSum& mode : kDesignModes) {
        SCOPED_TRACE(mode.mode);
        EXPECT_EQ(out["byMode"][mode.mode]["count"], mode.count);
        EXPECT_NEAR(out["byMode"][mode.mode]["totalW"].get<double>(), mode.totalW,
                    mode.totalW * 1e-12);
    }
    EXPECT_NEAR(out["totalW"].get<double>(), kDesignTotalW, kDesignTotalW * 1e-12);
}

// The text output: one unit per column, named in its title ("Total mW"),
// so that a column sums by eye; each mode's summary line holds that mode's
// BRAMs and power, the sum of its rows, and the last line the design's.
TEST(TessarelBatch, TextSummaryShowsEachModesOwnSum) {
    const std::string design = writeTempFile("summary.csv", kDesign);
    const auto run = runTessarel(withDevices({"batch", design, "--part", "TST5A-1L"}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<std::string>> rowLines;
    std::vector<std::vector<std::string>> summaryLines;
    std::vector<std::string> rowTitles, summaryTitles;
    std::istringstream lines(run.out);
    std::string line;
    // The table that the current line belongs to; null outside the tables, where lines are
    // skipped.
    std::vector<std::vector<std::string>>* block = nullptr;
    while (std::getline(lines, line)) {
        // The title line of a table is recognised by its first word. It selects the list that
        // takes the following lines and gives the titles, from which the units are read later.
        if (line.rfind("Line ", 0) == 0) {
            block = &rowLines;
            rowTitles = textCells(line);
        } else if (line.rfind("Mode ", 0) == 0) {
            block = &summaryLines;
            summaryTitles = textCells(line);
        } else if (line.empty() || line.rfind("BRAM sites", 0) == 0) {
            // An empty line or the line on the sites ends a table, so the text around the tables
            // never lands in a list.
            block = nullptr;
        } else if (block != nullptr) {
            block->push_back(textCells(line));
        }
    }
    ASSERT_EQ(rowLines.size(), std::size(kDesignRows)) << run.out;
    // One line for each mode, and one more for the total.
    ASSERT_EQ(summaryLines.size(), std::size(kDesignModes) + 1) << run.out;
    // An 18-kbit block takes half a site: 3 x 0.5 + 14 = 15.5. The 14 are 4 RAMB36, 5 RAMB36SDP
    // and 5 FIFO36, and the spare row of count 0 takes none.
    EXPECT_NE(
        run.out.find("BRAM sites on tst5a-1l: 15.5 of 64 used; 3 18-kbit and 14 36-kbit blocks; "
                     "Vccint 0.9 V (default).\n"),
        std::string::npos)
        << run.out;

    // A cell in its column's unit: within half its last digit.
    const auto watts = [](const std::string& cell, const std::string& title) {
        // The cells hold bare numbers, so the unit comes from the last word of the title: "0.33"
        // under "Total mW" is read as "0.33 mW".
        return shownWatts(cell + " " + title.substr(title.rfind(' ') + 1));
    };
    // Accepts the rounding that the cell itself shows, so the test does not depend on how many
    // digits are printed.
    const auto shownNear = [&](const std::string& cell, const std::string& title, double expected) {
        const std::size_t point = cell.find('.');
        const int decimals =
            point == std::string::npos ? 0 : static_cast<int>(cell.size() - point - 1);
        // The worth of the last digit shown: "1.23" in mW has two decimals, so it is 0.01 mW and
        // the value may be off by 0.005 mW. The tiny addend below covers the arithmetic at an
        // exact half.
        const double lastDigit = watts("1", title) * std::pow(10.0, -decimals);
        EXPECT_NEAR(watts(cell, title), expected, lastDigit * 0.5 + 1e-15) << cell << " " << title;
    };
    // The cells are read by position below: 3 is the mode, 4 the power of one BRAM and 8 the total
    // of the row.
    ASSERT_EQ(rowTitles.size(), 10u);
    EXPECT_EQ(rowTitles[8], "Total mW");
    // Summed from the exact values and not from the printed ones, whose rounding errors would add
    // up.
    std::map<std::string, double> rowSums;  // of the exact totals
    for (std::size_t i = 0; i < rowLines.size(); ++i) {
        const auto& cells = rowLines[i];
        ASSERT_EQ(cells.size(), 10u);
        const WorkedRow& worked = kDesignRows[i];
        shownNear(cells[4], rowTitles[4], worked.powerW);
        shownNear(cells[8], rowTitles[8], worked.powerW * static_cast<double>(worked.count));
        // Added under the mode that the line shows, so a row printed with the wrong mode spoils
        // two sums.
        rowSums[cells[3]] += worked.powerW * static_cast<double>(worked.count);
    }
    ASSERT_EQ(summaryTitles.size(), 5u);
    EXPECT_EQ(summaryTitles[2], "Sites");
    for (std::size_t i = 0; i < std::size(kDesignModes); ++i) {
        const ModeSum& mode = kDesignModes[i];
        SCOPED_TRACE(mode.mode);
        const auto& cells = summaryLines[i];
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_EQ(cells[0], mode.mode);
        EXPECT_EQ(cells[1], std::to_string(mode.count));
        shownNear(cells[3], summaryTitles[3], mode.totalW);
        // The same cell is checked twice: against the sum worked out by hand, and against the rows
        // that this output lists under the mode.
        shownNear(cells[3], summaryTitles[3], rowSums[mode.mode]);
    }
    const auto& total = summaryLines.back();
    ASSERT_EQ(total.size(), 5u);
    EXPECT_EQ(total[0], "Total");
    // 3 + 4 + 5 + 5 BRAMs, the counts of the four modes.
    EXPECT_EQ(total[1], "17");
    EXPECT_EQ(total[2], "15.5");
    shownNear(total[3], summaryTitles[3], kDesignTotalW);
}

// One design in two forms must give the same CSV but for the first column, which says where a row
// stands in its own input.
TEST(TessarelBatch, CsvOutputAndJsonDesignGiveTheSameNumbers) {
    const std::string design = writeTempFile("same.csv", kDesign);
    // This part runs at 1 V, not at the 0.9 V of the worked rows, so kDesignRows serves here only
    // for the lines and names.
    const auto fromCsv =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
    const auto table = parseCsv(fromCsv.out);
    // One more than the rows, for the headings.
    ASSERT_EQ(table.size(), std::size(kDesignRows) + 1);
    EXPECT_EQ(table[0],
              (std::vector<std::string>{"line", "name", "count", "mode", "powerW", "portAW",
                                        "portBW", "routingW", "totalW", "vccintA"}));
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(table[i][0], std::to_string(kDesignRows[i - 1].line));
        EXPECT_EQ(table[i][1], kDesignRows[i - 1].name);
    }

    // kDesign written as a JSON design; the part and Vccint stand after the
    // rows.
    const json brams = json::parse(R"json([
        {"name": "defaults", "count": 1, "mode": "RAMB36"},
        {"name": "clocked", "count": 3, "mode": "ramb36", "clock_a_mhz": 200, "clock_b_mhz": 100},
        {"name": "wide", "count": 2, "mode": "RAMB18", "width": 18, "clock_a_mhz": 250, "clock_b_mhz": 250,
         "enable_a": 1, "enable_b": 1, "write_rate_a": 0.5, "write_rate_b": 0, "write_mode_a": "read_first",
         "write_mode_b": "WRITE_FIRST", "toggle": 0.3},
        {"name": "override", "count": 1, "mode": "RAMB18", "width": 9, "width_a_read": 18, "width_b_write": 4,
         "clock_a_mhz": 200, "clock_b_mhz": 200, "enable_a": 0.5, "enable_b": 0.5, "write_rate_a": 1,
         "write_rate_b": 0},
        {"name": "ecc", "count": 4, "mode": "RAMB36SDP", "width": 72, "clock_a_mhz": 200, "clock_b_mhz": 200,
         "enable_a": 0.9, "enable_b": 0.9, "write_rate_a": 1, "write_rate_b": 0, "toggle": 0.25, "ecc": "BRAM_ECC"},
        {"name": "scrub", "count": 1, "mode": "RAMB36SDP", "clock_a_mhz": 200, "clock_b_mhz": 200,
         "ecc": "bram_ecc_scrub"},
        {"name": "fifo", "count": 5, "mode": "FIFO36", "width": 36, "clock_a_mhz": 156.25, "clock_b_mhz": 250,
         "enable_a": 0.8, "enable_b": 0.8, "write_rate_a": 1, "write_rate_b": 0, "write_mode_a": "NONE",
         "write_mode_b": "no_change", "toggle": 0.5},
        {"name": "spare", "count": 0, "mode": "FIFO36", "width": 9, "clock_a_mhz": 100, "clock_b_mhz": 100}
    ])json");
    // The design brings its own part, so no --part is given below. Its Vccint differs from the 1 V
    // of the CSV run, so the tables can agree only if --vccint overrides it.
    const std::string jsonDesign = writeTempFile(
        "same.json", json{{"brams", brams}, {"part", "tst5a-1"}, {"vccint", 0.97}}.dump(1));
    const auto fromJson =
        runTessarel(withDevices({"batch", jsonDesign, "--vccint", "1.0", "--format", "csv"}));
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    const auto jsonTable = parseCsv(fromJson.out);
    ASSERT_EQ(jsonTable.size(), table.size());
    EXPECT_EQ(jsonTable[0][0], "line");  // the index in "brams", under the one key
    for (std::size_t i = 1; i < table.size(); ++i) {
        // A row's place is its index from 0 in the JSON array, but its line in the CSV file:
        // "defaults" is 0 here and 2 there.
        EXPECT_EQ(jsonTable[i][0], std::to_string(i - 1));
        // The cells are compared as text without the first one, so the numbers must agree to the
        // last printed digit.
        EXPECT_EQ(std::vector<std::string>(jsonTable[i].begin() + 1, jsonTable[i].end()),
                  std::vector<std::string>(table[i].begin() + 1, table[i].end()));
    }

    // Without --vccint the design's own 0.97 V applies. Row "wide" worked
    // out again at V = 0.97: V enters the current and the power, so the
    // ports scale by (0.97 / 0.9)^2 and the routing by 0.97 / 0.9.
    const auto designVccint = runTessarel(withDevices({"batch", jsonDesign, "--format", "json"}));
    ASSERT_EQ(designVccint.status, 0) << designVccint.err;
    const json out = json::parse(designVccint.out);
    EXPECT_EQ(out["vccint"].get<double>(), 0.97);
    WorkedRow wide = {2,
                      "wide",
                      2,
                      "RAMB18",
                      0.00347663683575979,
                      0.0014672451478455635,
                      0.0013284516879142265,
                      680.94e-6,
                      ""};
    expectRowMatches(out["rows"][2], wide);
}

// The second row has three values that the library rejects. Its messages must be filed under that
// row only and must not mix with the program's own output.
TEST(TessarelBatch, LibraryMessagesStayWithTheirRow) {
    const std::string text =
        "name,mode,width,clock_a_mhz,enable_a,toggle\n"
        "quiet,RAMB36,36,200,0.5,0.5\n"
        "noisy,RAMB36,100,200,1.5,2\n";
    const std::string design = writeTempFile("messages.csv", text);
    const auto run =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
    // A message from the library is enough for status 1, although both rows have an estimate.
    EXPECT_EQ(run.status, 1);
    const json out = json::parse(run.out);  // no library text mixed in
    // The rejected toggle rate, width and enable rate keep their defaults
    // (0.5, the mode's width 1, 0.5), in the order the host sets them; width
    // 1 finds no capacitance, so only the routing draws: 9 x 200 x 0.5 x 0.5
    // x 0.00018 = 0.081 mW.
    const std::string width =
        "ERROR: Invalid BRAM width 100 for the mode RAMB36. Configured Widths are 1 2 4 9 18 36 .\n"
        "Warning: Setting it to mode default of 1.\n";
    // The messages are null for now; they must be filled in before the row is compared.
    const WorkedRow noisy = {3, "noisy", 1, "RAMB36", 81e-6, 0.0, 0.0, 81e-6, nullptr};
    // The width is set four times, for reading and writing on each port, so its two lines come
    // four times. The enable rate of port A stands between the two ports.
    const std::string messages = "Warning. Can not set toggle rate to greater than 1.0\n" + width +
                                 width + "Warning:  Can not set enable rate to greater than 1.0\n" +
                                 width + width;
    EXPECT_EQ(out["rows"][0]["messages"], json::array());
    WorkedRow expected = noisy;
    // Only the pointer is kept, so the string has to live as long as the expected row is used.
    expected.messages = messages.c_str();
    expectRowMatches(out["rows"][1], expected);
    // With JSON the messages themselves are in the document, and standard error gets just the
    // count of the rows concerned.
    EXPECT_EQ(
        run.err,
        "tessarel: 1 row with library messages (see \"errors\" and \"messages\" in the output)\n");

    // With CSV output the same lines go to standard error, after the row's
    // place and name.
    const auto csvRun =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
    EXPECT_EQ(csvRun.status, 1);
    // The headings and both rows; the noisy row is still estimated.
    EXPECT_EQ(parseCsv(csvRun.out).size(), 3u);
    // A line said several times is shown once with its count, and the
    // host says which values the library used instead.
    const std::string at = design + ":3 (noisy): ";
    // The lines come in the order in which each was first said. The last one lists each rejected
    // field in the order of setting, with the value used and the value asked for.
    const std::string expectedErr =
        at + "Warning. Can not set toggle rate to greater than 1.0\n" + at +
        "ERROR: Invalid BRAM width 100 for the mode RAMB36. Configured Widths are 1 2 4 9 18 36 . "
        "(4 times)\n" +
        at + "Warning: Setting it to mode default of 1. (4 times)\n" + at +
        "Warning:  Can not set enable rate to greater than 1.0\n" + at +
        "the library used toggle 0.5 instead of 2; width_a_read 1 instead of 100; width_a_write 1 "
        "instead of 100; "
        "enable_a 0.5 instead of 1.5; width_b_read 1 instead of 100; width_b_write 1 instead of "
        "100\n"
        "tessarel: 1 row with library messages\n";
    EXPECT_EQ(csvRun.err, expectedErr);
}

// Six bad rows between two good ones: each is named with its line and its reason, and the good
// ones are estimated as if the others were not there.
TEST(TessarelBatch, BadRowsAreNamedAndTheOthersStillCount) {
    const std::string text =
        "name,count,mode,clock_a_mhz\n"
        "good,2,RAMB36,200\n"
        "neg,-1,RAMB36,200\n"
        "frac,1.5,RAMB36,200\n"
        "unknown,1,RAMB72,200\n"
        "text,1,RAMB36,fast\n"
        "\n"
        "absent,1,CASC,200\n"
        "also_good,1,FIFO36,100\n";
    const std::string design = writeTempFile("bad.csv", text);
    const auto run =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
    // Bad rows give status 1; status 2 would mean that nothing was estimated.
    EXPECT_EQ(run.status, 1);
    const json out = json::parse(run.out);
    ASSERT_EQ(out["rows"].size(), 2u);
    EXPECT_EQ(out["rows"][0]["name"], "good");
    EXPECT_EQ(out["rows"][1]["name"], "also_good");
    // Row "good" has a count of 2, so the sum takes the totals of the rows and not the powers of
    // one BRAM.
    EXPECT_DOUBLE_EQ(out["totalW"].get<double>(), out["rows"][0]["totalW"].get<double>() +
                                                      out["rows"][1]["totalW"].get<double>());
    const json expectedErrors = json::parse(R"json([
        {"line": 3, "message": "count '-1' is negative"},
        {"line": 4, "message": "count '1.5' is not a whole number"},
        {"line": 5, "message": "unknown mode 'RAMB72' (modes: RAMB9, RAMB18, RAMB18_36, RAMB36, RAMB18SDP, RAMB36SDP, FIFO18, FIFO36, FIFO18_36, FIFO36_72, CASC, BRAM, FIFO)"},
        {"line": 6, "message": "clock_a_mhz 'fast' is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)"},
        {"line": 7, "message": "empty line"},
        {"line": 8, "message": "mode CASC is not available on part tst5a-1 (its modes: RAMB18, RAMB36, RAMB36SDP, FIFO36)"}
    ])json");
    // The list is compared as a whole, so a further error or another order fails as well.
    EXPECT_EQ(out["errors"], expectedErrors);

    const auto textRun = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    EXPECT_EQ(textRun.status, 1);
    EXPECT_NE(textRun.err.find(design + ":4: count '1.5' is not a whole number\n"),
              std::string::npos);
    // The six are neg, frac, unknown, text, the empty line and absent.
    EXPECT_NE(textRun.out.find("2 rows estimated; 6 problems in the design (see standard error)."),
              std::string::npos);
}

TEST(TessarelBatch, OutputFileStandardInputAndAwkwardNames) {
    // The first name holds a comma, doubled quotes and a line end inside its quotes. The second
    // has a lone byte 0xC3, which starts a UTF-8 sequence that the following blank does not
    // continue.
    const std::string text =
        "name,mode,clock_a_mhz\n\"a, \"\"b\"\"\nc\",RAMB36,200\nbad \xC3 utf8,RAMB18,100\n";
    const std::string output = writeTempFile("out.json", "");
    // The design name "-" stands for standard input, which is fed with the text.
    const auto run = runTessarel(
        withDevices({"batch", "-", "--part", "tst5a-1", "--format", "json", "-o", output}), text);
    ASSERT_EQ(run.status, 0) << run.err;
    // With -o nothing of the document may go to standard output as well.
    EXPECT_EQ(run.out, "");
    std::ifstream in(output);
    const json out = json::parse(in);
    EXPECT_EQ(out["rows"][0]["name"], "a, \"b\"\nc");
    EXPECT_EQ(out["rows"][0]["line"], 2);
    // JSON has to be valid UTF-8, so the broken byte becomes the replacement character U+FFFD,
    // which is EF BF BD in UTF-8.
    EXPECT_EQ(out["rows"][1]["name"], "bad \xEF\xBF\xBD utf8");
    EXPECT_EQ(out["rows"][1]["line"], 4);

    const auto csvRun =
        runTessarel(withDevices({"batch", "-", "--part", "tst5a-1", "--format", "csv"}), text);
    ASSERT_EQ(csvRun.status, 0) << csvRun.err;
    // Quoted again on the way out: a CSV reader gets back the name as it was given.
    EXPECT_EQ(parseCsv(csvRun.out)[1][1], "a, \"b\"\nc");
}

TEST(TessarelBatch, TextTableShowsReadableUnitsAndTotals) {
    // The clocks are 300 times apart, so a table in one fixed large unit would show the small row
    // as zero.
    const std::string design = writeTempFile(
        "table.csv",
        "name,count,mode,width,clock_a_mhz\nsmall,3,RAMB18,9,1\nbig,2,FIFO36,36,300\n");
    const auto run = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // No power that is above zero may be rounded away to this.
    EXPECT_EQ(run.out.find("0.000 W"), std::string::npos);
    EXPECT_NE(run.out.find("Design " + design + " on part tst5a-1 (corvane5), Vccint 1 V"),
              std::string::npos);
    EXPECT_NE(run.out.find("\xC2\xB5W"), std::string::npos) << run.out;  // the 1 MHz row
    EXPECT_NE(run.out.find("\nMode    BRAMs"), std::string::npos) << run.out;
    // The counts 3 and 2 added up. The blanks are part of the text, so the alignment of the column
    // is checked too.
    EXPECT_NE(run.out.find("\nTotal       5"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 rows estimated."), std::string::npos);
}

TEST(TessarelEstimate, NumbersAndReportAreTheWorkedValues) {
    // RAMB36 at width 18 (12600/14000) with BRAM_ECC (1800/2100) on both
    // ports, t 0.5, V 0.92: A at e 1, 200 MHz; B (READ_FIRST falls back to
    // RAMB36) at e 0.5, 150 MHz; both at w 0.5. Routing (26 x 200 + 26 x 150
    // x 0.5) x 0.5 x 0.00018 x 0.92 = 0.59202 mW.
    const WorkedRow expected = {0,
                                "",
                                1,
                                "RAMB36",
                                0.0037349091132476285,
                                0.002285737536907366,
                                0.0008571515763402624,
                                592.02e-6,
                                ""};
    // The mode, the write mode and the ECC mode are in lower case, and the output must show the
    // names in upper case.
    const std::vector<std::string> args = {
        "estimate", "--part",         "tst5a-1l",   "--mode",        "ramb36",   "--width",
        "18",       "--clock-a-mhz",  "200",        "--clock-b-mhz", "150",      "--enable-a",
        "1",        "--write-mode-b", "read_first", "--ecc",         "bram_ecc", "--vccint",
        "0.92"};
    // A copy, so that the text run further down uses the same arguments without the JSON options.
    std::vector<std::string> jsonArgs = args;
    jsonArgs.insert(jsonArgs.end(), {"--format", "json", "--report"});
    const auto run = runTessarel(withDevices(jsonArgs));
    ASSERT_EQ(run.status, 0) << run.err;
    const json out = json::parse(run.out);
    EXPECT_EQ(out["vccint"].get<double>(), 0.92);
    EXPECT_EQ(out["count"], 1);
    EXPECT_EQ(out["mode"], "RAMB36");
    expectClose(out["powerW"].get<double>(), expected.powerW, "powerW");
    // Port A as an example: ((12600 + 1800) + (14000 + 2100)) / 2 = 15250, x 0.9 = 13725; x 0.92 V
    // x 0.9838 x 200 MHz x 1e-6 = 2.4845 mA; x 0.92 V = 2.2857 mW.
    expectClose(out["portAW"].get<double>(), expected.portAW, "portAW");
    expectClose(out["portBW"].get<double>(), expected.portBW, "portBW");
    expectClose(out["routingW"].get<double>(), expected.routingW, "routingW");
    EXPECT_EQ(out["messages"], json::array());
    const std::string report = out["report"];
    // The report has to start with these lines, not merely contain them.
    EXPECT_EQ(report.rfind("Bram Mode:   RAMB36\nVccint 0.920000\n", 0), 0u) << report;
    EXPECT_NE(report.find("Ecc Config Mode BRAM_ECC\n"), std::string::npos);

    const auto text = runTessarel(withDevices(args));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Mode       RAMB36\n"), std::string::npos) << text.out;
    // Each power is rounded to three digits in a unit of its own: 3.7349 mW is shown as 3.73 mW,
    // and 857.15 µW as 857 µW.
    EXPECT_NE(text.out.find("3.73 mW per BRAM\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  port A   2.29 mW\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  port B    857 \xC2\xB5W\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  routing   592 \xC2\xB5W\n"), std::string::npos) << text.out;
}

struct StatusCase {
    std::vector<std::string> args;
    // In the cases below, 0 is a result without remarks, 1 a request that was understood but met a
    // problem or a library message, and 2 a command line, design or path that cannot be used.
    int status;
    std::string errPart;  // found on standard error ("" to skip)
};

TEST(TessarelProgram, ExitStatusesSayWhatHappened) {
    // The smallest usable design: a mode is the one column it needs.
    const std::string design = writeTempFile("status.csv", "mode\nRAMB36\n");
    const std::string jsonDesign =
        writeTempFile("status.json", R"({"brams": [{"mode": "RAMB36"}]})");
    // Two pairs show where the statuses part. Mode RAMB72 does not exist and gives 2, while RAMB9
    // exists but not on this part and gives 1. A toggle rate that is no number would be refused,
    // but one of 1.5 is replaced by the library with a warning.
    const std::vector<StatusCase> cases = {
        {{}, 2, "A subcommand is required"},
        {{"--version"}, 0, ""},
        {{"frobnicate"}, 2, ""},
        {{"parts", "--bogus"}, 2, "--bogus"},
        {withDevices({"estimate", "--part", "tst5a-1"}), 2, "--mode is required"},
        {withDevices({"estimate", "--part", "nosuch", "--mode", "RAMB36"}), 2,
         "tessarel: ERROR: creating the device handler. Incorrect part name nosuch.\n"
         "tessarel: part 'nosuch' is not on the device path"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB72"}), 2,
         "--mode: unknown mode 'RAMB72'"},
        {withDevices(
             {"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--clock-a-mhz", "fast"}),
         2, "--clock-a-mhz: clock_a_mhz 'fast' is not a number"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB9"}), 1,
         "mode RAMB9 is not available"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--toggle", "1.5"}), 1,
         "tessarel: Warning. Can not set toggle rate to greater than 1.0\n"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--vccint", "2"}), 1,
         "tessarel: WARNING: Vccint value must be between 0.950000 - 1.050000\n"
         "tessarel: Setting it to the device default of 1.000000 V.\n"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36"}), 0, ""},
        {withDevices({"batch", design, "--part", "tst5a-1"}), 0, ""},
        {withDevices({"batch", design}), 2, "no part: give --part NAME"},
        {withDevices({"batch", jsonDesign}), 2,
         "no part: give --part NAME or \"part\" in the design"},
        {withDevices({"batch", "/nonexistent/design.csv", "--part", "tst5a-1"}), 2,
         "/nonexistent/design.csv: cannot open the design: No such file or directory"},
        {withDevices({"batch", kDevices, "--part", "tst5a-1"}), 2, "the design is a directory"},
        {withDevices({"batch", TESSAREL_PROGRAM, "--part", "tst5a-1"}), 2,
         "binary data: neither a CSV nor a JSON design"},
        {withDevices({"batch", design, "--part", "tst5a-1", "--format", "xml"}), 2, "--format"},
        {withDevices({"batch", design, "--part", "tst5a-1", "-o", "/nonexistent/out.csv"}), 2,
         "cannot write"},
        {withDevices({"batch", design, "--part", "tst5a-1", "--html", design}), 2,
         "itself: give --html another file"},
        {{"check-devices", "/nonexistent/devices"}, 2, "cannot check /nonexistent/devices"},
        {{"parts", "--device-path", "/nonexistent/devices"},
         2,
         "device path entry '/nonexistent/devices' does not exist"},
    };
    for (const StatusCase& c : cases) {
        // The cases have no names, so the arguments themselves mark the one that fails.
        std::string label;
        for (const std::string& arg : c.args)
            label += arg + " ";
        SCOPED_TRACE(label);
        const auto run = runTessarel(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.errPart.empty()) {
            EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
        }
    }
}

TEST(TessarelProgram, EverySubCommandHasHelpAndTheDevicePath) {
    for (const char* command : {"parts", "estimate", "batch", "check-devices"}) {
        SCOPED_TRACE(command);
        // Help has to work without the options that a command otherwise insists on, such as the
        // --mode of estimate.
        const auto run = runTessarel({command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("--device-path"), std::string::npos) << run.out;
    }
}

// --version: the program's and the loaded library's versions, and the
// device data that a sub-command would use (here, with the variable empty,
// the source tree's sample devices).
TEST(TessarelProgram, VersionNamesTheLibraryAndTheDeviceData) {
    const auto run = runTessarel({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so another line or a different path fails. The first version
    // is the one the test was compiled with, the second what the library says of itself.
    EXPECT_EQ(run.out, std::string("tessarel ") + TESSAREL_VERSION_STRING + "\nlibTessarel " +
                           Tessarel::version() + "\ndevice data (the bundled sample devices): " +
                           TESSAREL_SOURCE_DIR + "/devices\n");
    // Both are C strings, so their text is compared and not their addresses.
    EXPECT_STREQ(Tessarel::version(), TESSAREL_VERSION_STRING);
}

TEST(TessarelParts, ListsThePartsOfTheDevicePath) {
    const auto run = runTessarel(withDevices({"parts"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The blanks between the titles are part of the comparison; the first column is as wide as the
    // longest part name with its gap.
    EXPECT_NE(run.out.find("Part      Family    Device  Speed grade  File\n"), std::string::npos)
        << run.out;
    // The speed grade and the part keep the lower-case letters of the device file.
    EXPECT_NE(
        run.out.find("tst5a-1l  corvane5  tst5a   1l           " + kDevices + "/tst5a.json\n"),
        std::string::npos)
        << run.out;

    // "PELM" has to find the family "pelmora": the filter takes a part of the name and ignores the
    // case.
    const auto filtered =
        runTessarel(withDevices({"parts", "--family", "PELM", "--format", "json"}));
    ASSERT_EQ(filtered.status, 0);
    // Compared as parsed JSON, so the layout and the order of the keys do not matter, but a second
    // part in the list would fail.
    EXPECT_EQ(json::parse(filtered.out),
              json::parse(R"([{"part": "tstp-2", "family": "pelmora", "device": "tstp",
        "speedGrade": "2", "file": ")" +
                          kDevices + R"(/tstp.json"}])"));
}

// The bundled sample data must always pass the checker.
TEST(TessarelCheckDevices, BundledSampleDevicesPass) {
    const auto run = runTessarel({"check-devices", std::string(TESSAREL_SOURCE_DIR) + "/devices"});
    EXPECT_EQ(run.status, 0) << run.out;
    // This text also rules out warnings, because with them the summary goes on after "no problems"
    // with a comma and their number.
    EXPECT_NE(run.out.find("files checked, no problems.\n"), std::string::npos) << run.out;
    const auto fixtures = runTessarel(withDevices({"check-devices"}));  // default: the device path
    EXPECT_EQ(fixtures.status, 0) << fixtures.out;
    EXPECT_NE(fixtures.out.find("tst5a.json: ok (2 parts)\n"), std::string::npos) << fixtures.out;
}

// A small device file that passes the checker; each case below changes it so
// that it shows one kind of problem.
const char kCheckedDevice[] = R"json({
  "format": "tessarel-device-data", "version": 1, "device": "chk", "family": "corvane5",
  "parts": [{"name": "chk-1", "speedGrade": "1"}],
  "sections": {
    "Power_Data": {"NUM_BRAM_DATA_ROWS": "1", "BRAM_WIDTHS": "18,36", "BRAM_DATA": "RAMB36,1,2,3,4"},
    "Power_Manager": {"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1", "DEFAULT_VCCINT": "1.0"}
  }
})json";

struct DeviceCase {
    const char* label;
    std::function<void(json&)> change;  // applied to kCheckedDevice; null: `text` is the file
    // Used only when `change` is null, for files that cannot be made by changing a parsed
    // document, such as broken JSON or a key given twice.
    std::string text;
    // In the order of the output. The rest of each line is left open.
    std::vector<std::string> problems;  // each the start of a line after "file: "
};

// Splits at line ends and keeps empty lines, unlike messageLines, so an empty line too many in the
// output changes the count. The last line end adds no element.
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST(TessarelCheckDevices, ReportsEveryKindOfProblemByKey) {
    // The unchanged file must pass first; only then does a problem in a case below come from that
    // case's change.
    const std::string valid = writeTempFile("valid.json", kCheckedDevice);
    const auto ok = runTessarel({"check-devices", valid});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out, valid + ": ok (1 part)\n1 file checked, no problems.\n");

    // The return type is spelled out as a reference: a plain lambda would return a copy, and the
    // changes would be lost.
    const auto data = [](json& d) -> json& { return d["sections"]["Power_Data"]; };
    const auto manager = [](json& d) -> json& { return d["sections"]["Power_Manager"]; };
    // Replaces the whole section, which also removes BRAM_WIDTHS; its absence is what selects the
    // legacy layout. A null column count leaves that key out.
    const auto legacy = [&](json& d, const char* cols, const char* rows) {
        data(d) = {{"NUM_BRAM_DATA_ROWS", "1"}, {"BRAM_DATA", rows}};
        if (cols != nullptr)
            data(d)["NUM_BRAM_DATA_COLS"] = cols;
    };
    // The document on one line, for the cases that edit text. A parsed object cannot hold a key
    // twice, so those cases splice the second one in; the quotes in the search for "BRAM_DATA"
    // keep it from matching inside NUM_BRAM_DATA_ROWS.
    const std::string validText = json::parse(kCheckedDevice).dump();
    const std::vector<DeviceCase> cases = {
        // The file as a whole.
        {"not JSON",
         nullptr,
         "{\"format\": \"tessarel-device-data\",\n \"version\": }",
         {"JSON syntax error at line 2, column 13: "}},
        {"not an object", nullptr, "[1, 2]", {"the top level is not a JSON object"}},
        {"key given twice",
         nullptr,
         "{\"family\": \"x\", " + validText.substr(1),
         {"family: appears twice"}},
        {"key given twice in a section",
         nullptr,
         validText.substr(0, validText.find("\"BRAM_DATA\"")) +
             R"("BRAM_ECC": "1,2", "BRAM_ECC": "3,4", )" +
             validText.substr(validText.find("\"BRAM_DATA\"")),
         {"Power_Data/BRAM_ECC: appears twice"}},
        {"refused by the database",
         [](json& d) { d["parts"][0]["name"] = std::string("chk\0-1", 6); },
         "",
         {"parts[0].name: contains a NUL character"}},
        // Top-level fields.
        {"unknown top-level field",
         [](json& d) { d["colour"] = "red"; },
         "",
         {"colour: unknown top-level field; the database ignores it"}},
        {"missing field", [](json& d) { d.erase("device"); }, "", {"missing field 'device'"}},
        {"wrong format",
         [](json& d) { d["format"] = "other"; },
         "",
         {"format: is 'other', not 'tessarel-device-data'"}},
        {"version as text",
         [](json& d) { d["version"] = "1"; },
         "",
         {"version: is a string, not a number"}},
        {"unsupported version",
         [](json& d) { d["version"] = 2; },
         "",
         {"version: unsupported version 2 (this reader knows version 1)"}},
        {"device not a text",
         [](json& d) { d["device"] = 5; },
         "",
         {"device: is a number, not a string"}},
        {"empty family", [](json& d) { d["family"] = ""; }, "", {"family: is empty"}},
        // Parts.
        {"parts not an array",
         [](json& d) { d["parts"] = json::object(); },
         "",
         {"parts: is an object, not an array"}},
        {"no parts", [](json& d) { d["parts"] = json::array(); }, "", {"parts: is empty"}},
        {"part not an object",
         [](json& d) { d["parts"] = json::array({"chk-1"}); },
         "",
         {"parts[0]: is a string, not an object"}},
        {"unknown part field",
         [](json& d) { d["parts"][0]["colour"] = "red"; },
         "",
         {"parts[0].colour: unknown field; the database ignores it"}},
        {"BRAM sites not a whole number",
         [](json& d) { d["parts"][0]["bramSites"] = 12.5; },
         "",
         {"parts[0].bramSites: must be a whole number of 36-kbit BRAM sites from 0 to 1000000000; "
          "the database "
          "ignores it"}},
        {"BRAM sites negative",
         [](json& d) { d["parts"][0]["bramSites"] = -1; },
         "",
         {"parts[0].bramSites: must be a whole number of 36-kbit BRAM sites from 0 to 1000000000; "
          "the database "
          "ignores it"}},
        {"part without a name",
         [](json& d) { d["parts"][0].erase("name"); },
         "",
         {"parts[0]: has no field 'name'"}},
        {"empty part name",
         [](json& d) { d["parts"][0]["name"] = ""; },
         "",
         {"parts[0].name: is empty"}},
        {"speed grade not a text",
         [](json& d) { d["parts"][0]["speedGrade"] = 1; },
         "",
         {"parts[0].speedGrade: is a number, not a string"}},
        {"part twice",
         [](json& d) {
             // The name differs from chk-1 in case only and still counts as the same part, since
             // parts are looked up without regard to case.
             d["parts"].push_back({{"name", "CHK-1"}, {"speedGrade", "2"}});
         },
         "",
         {"parts[1].name: part 'CHK-1' is also declared by parts[0]"}},
        // Sections.
        {"sections not an object",
         [](json& d) { d["sections"] = json::array(); },
         "",
         {"sections: is an array, not an object"}},
        {"section not an object",
         [](json& d) { d["sections"]["Extra"] = "x"; },
         "",
         {"sections/Extra: is a string, not an object"}},
        {"no Power_Data",
         [](json& d) { d["sections"].erase("Power_Data"); },
         "",
         {"sections: no 'Power_Data' section: the parts have no capacitance table"}},
        {"no Power_Manager",
         [](json& d) { d["sections"].erase("Power_Manager"); },
         "",
         {"sections: no 'Power_Manager' section: the parts have no Vccint range"}},
        {"value of another type",
         [&](json& d) {
             // A section value may be a text or a number; the row count is given as a plain 2 in a
             // case below and raises no complaint about its type.
             data(d)["BRAM_ECC"] = json::array({1, 2});
         },
         "",
         {"Power_Data/BRAM_ECC: is an array, not a string or a number"}},
        // Power_Data.
        {"unknown key",
         [&](json& d) { data(d)["BRAM_SCALLING_FACTOR"] = "1.0"; },
         "",
         {"Power_Data/BRAM_SCALLING_FACTOR: unknown key; the library does not read it"}},
        {"no row count",
         [&](json& d) { data(d).erase("NUM_BRAM_DATA_ROWS"); },
         "",
         {"Power_Data/NUM_BRAM_DATA_ROWS: missing; it is read as 0"}},
        {"negative row count",
         [&](json& d) { data(d)["NUM_BRAM_DATA_ROWS"] = "-1"; },
         "",
         {"Power_Data/NUM_BRAM_DATA_ROWS: '-1' is not a whole number of 0 or more"}},
        {"no capacitances",
         [&](json& d) { data(d).erase("BRAM_DATA"); },
         "",
         {"Power_Data/BRAM_DATA: missing: the table has no capacitances"}},
        {"row count differs",
         [&](json& d) { data(d)["NUM_BRAM_DATA_ROWS"] = 2; },
         "",
         {"Power_Data/BRAM_DATA: 1 row, but NUM_BRAM_DATA_ROWS is 2"}},
        {"scaling factor not a number",
         [&](json& d) { data(d)["BRAM_SCALING_FACTOR"] = "fast"; },
         "",
         {"Power_Data/BRAM_SCALING_FACTOR: 'fast' is not a number; it is read as 0"}},
        {"column count beside widths",
         [&](json& d) { data(d)["NUM_BRAM_DATA_COLS"] = "4"; },
         "",
         {"Power_Data/NUM_BRAM_DATA_COLS: is read only in the legacy layout (without "
          "BRAM_WIDTHS)"}},
        {"second row of widths",
         [&](json& d) { data(d)["BRAM_WIDTHS"] = "18,36:72"; },
         "",
         {"Power_Data/BRAM_WIDTHS: only the first row is read; the text after ':' is ignored"}},
        {"empty width",
         [&](json& d) { data(d)["BRAM_WIDTHS"] = "18,36,"; },
         "",
         {"Power_Data/BRAM_WIDTHS: field 2 is empty; no width after it is read"}},
        {"width not a width",
         [&](json& d) { data(d)["BRAM_WIDTHS"] = "18,0"; },
         "",
         {"Power_Data/BRAM_WIDTHS: field 1 '0' is not a width in bits"}},
        {"row without a name",
         [&](json& d) { data(d)["BRAM_DATA"] = ",1,2,3,4"; },
         "",
         {"Power_Data/BRAM_DATA: row 0: no configuration-mode name"}},
        {"control byte in a name, shown as \\xHH",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB\x1b,1,2,3,4"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB\\x1b): 'RAMB\\x1b' is not a mode name"}},
        {"not a mode name",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36_LATE,1,2,3,4"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB36_LATE): 'RAMB36_LATE' is not a mode name, alone or "
          "with "
          "_READ_FIRST, _WRITE_FIRST or _NO_CHANGE"}},
        {"configuration mode given twice",
         [&](json& d) {
             // Raised together with the second row; otherwise the differing row count would be a
             // second problem.
             data(d)["NUM_BRAM_DATA_ROWS"] = "2";
             data(d)["BRAM_DATA"] = "RAMB36,1,2,3,4:RAMB36,5,6,7,8";
         },
         "",
         {"Power_Data/BRAM_DATA: row 1 (RAMB36): the name is also in row 0; only the later row is "
          "kept"}},
        {"odd number of capacitances",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36,1,2,3"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB36): 3 capacitance fields, an odd number: the last "
          "read capacitance "
          "has no write capacitance"}},
        {"more capacitances than widths",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36,1,2,3,4,5,6"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB36): 6 capacitance fields, but BRAM_WIDTHS has 2 "
          "widths, so only 4 "
          "are read"}},
        {"fewer capacitances than widths",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36,1,2"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB36): read and write capacitances for 1 of the 2 widths "
          "of "
          "BRAM_WIDTHS; the other widths find no capacitance"}},
        {"empty capacitance",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36,1,,3,4"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB36): field 2 is empty; the row's list ends before it"}},
        {"capacitance not a whole number",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36,1,2.5,3,4"; },
         "",
         {"Power_Data/BRAM_DATA: row 0 (RAMB36): field 2 '2.5' is not a whole number"}},
        {"legacy layout without a column count",
         [&](json& d) { legacy(d, nullptr, "1,2"); },
         "",
         {"Power_Data/NUM_BRAM_DATA_COLS: missing; it is read as 0"}},
        {"legacy column count differs",
         [&](json& d) { legacy(d, "3", "1,2"); },
         "",
         {"Power_Data/BRAM_DATA: row 0: 2 fields, but NUM_BRAM_DATA_COLS is 3"}},
        {"legacy field not a number",
         [&](json& d) { legacy(d, "2", "1.5,x"); },
         "",
         {"Power_Data/BRAM_DATA: row 0: field 1 'x' is not a number"}},
        {"second row of ECC addends",
         [&](json& d) { data(d)["BRAM_ECC"] = "1,2;3,4"; },
         "",
         {"Power_Data/BRAM_ECC: only the first row is read; the text after ';' is ignored"}},
        {"one ECC addend",
         [&](json& d) { data(d)["BRAM_ECC_ENC"] = "1800"; },
         "",
         {"Power_Data/BRAM_ECC_ENC: 1 field where a read and a write addend are expected"}},
        {"ECC addend not a whole number",
         [&](json& d) { data(d)["BRAM_ECC_SCRUB"] = "1,2x"; },
         "",
         {"Power_Data/BRAM_ECC_SCRUB: field 1 '2x' is not a whole number"}},
        // Power_Manager.
        {"key no part reads",
         [&](json& d) { manager(d)["2_MIN_VCCINT"] = "0.9"; },
         "",
         {"Power_Manager/2_MIN_VCCINT: no part reads this key (keys are MIN_VCCINT, MAX_VCCINT and "
          "DEFAULT_VCCINT, alone or after a part's upper-case speed grade and '_')"}},
        {"Vccint not a number",
         [&](json& d) { manager(d)["1_MIN_VCCINT"] = "low"; },
         "",
         {"Power_Manager/1_MIN_VCCINT: 'low' is not a number; it is read as 0"}},
        {"no Vccint for a part",
         [&](json& d) { manager(d).erase("MAX_VCCINT"); },
         "",
         {"Power_Manager/MAX_VCCINT: part 'chk-1' finds no value (the library takes 0.0)"}},
        {"no default Vccint for a part",
         [&](json& d) { manager(d).erase("DEFAULT_VCCINT"); },
         "",
         {"Power_Manager/DEFAULT_VCCINT: part 'chk-1' finds no value (the library takes 1.0)"}},
        {"default outside the range",
         [&](json& d) { manager(d)["1_DEFAULT_VCCINT"] = "1.2"; },
         "",
         {"Power_Manager: part 'chk-1': DEFAULT_VCCINT lies outside MIN_VCCINT..MAX_VCCINT"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DeviceCase& c = cases[i];
        SCOPED_TRACE(c.label);
        std::string text = c.text;
        if (c.change) {
            // Parsed afresh for each case, so that no change carries over into the next.
            json device = json::parse(kCheckedDevice);
            c.change(device);
            text = device.dump(2);
        }
        // A file for each case, so the one that failed can be looked at afterwards by its number.
        const std::string file = writeTempFile("check" + std::to_string(i) + ".json", text);
        const auto run = runTessarel({"check-devices", file});
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = outputLines(run.out);
        // The problems and the summary and nothing else: a change that sets off a further
        // complaint fails here. It is an assertion because the lines are read by index below.
        ASSERT_EQ(lines.size(), c.problems.size() + 1) << run.out;
        for (std::size_t k = 0; k < c.problems.size(); ++k) {
            // The expected text has to stand at the start of the line, right after the file name.
            EXPECT_EQ(lines[k].rfind(file + ": " + c.problems[k], 0), 0u) << run.out;
        }
        // The summary uses the singular for one problem, and the total agrees with the lines above
        // it.
        EXPECT_EQ(lines.back(), "1 file checked, " + std::to_string(c.problems.size()) +
                                    (c.problems.size() == 1 ? " problem" : " problems") +
                                    " in 1 file.");
    }
}

// Problems that only a run over several files shows: a part that an
// earlier file already declares, and a file that cannot be read. The summary
// counts the problems and the files that have them.
TEST(TessarelCheckDevices, NamesProblemsAcrossFiles) {
    // Given first on the command line, so its chk-1 is the declaration that counts.
    const std::string first = writeTempFile("first.json", kCheckedDevice);
    json other = json::parse(kCheckedDevice);
    other["device"] = "other";
    // One part of its own and one that the first file has in another case; only the second is a
    // problem.
    other["parts"] = json::array(
        {{{"name", "other-1"}, {"speedGrade", "1"}}, {{"name", "CHK-1"}, {"speedGrade", "1"}}});
    const std::string second = writeTempFile("second.json", other.dump());

    // A socket: it stands on the path but cannot be opened as a file.
    const std::string socketPath = writeTempFile("socket.json", "");
    // writeTempFile is used for the path; the file it made has to go, because bind fails on a path
    // that exists.
    std::remove(socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short array of fixed size. The comparison is strict so that the terminating
    // NUL copied below fits too.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding is what creates the entry in the file system; the socket need not listen.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const auto run = runTessarel({"check-devices", first, second, socketPath});
    ::close(fd);
    // Closing a socket leaves its entry behind. It is removed before the checks, so a failed
    // assertion does not leave it for the next run.
    std::remove(socketPath.c_str());
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = outputLines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], first + ": ok (1 part)");
    // The message names the file that wins, because the parts are served by the first file on the
    // path that declares them.
    EXPECT_EQ(lines[1], second + ": parts: part 'CHK-1' is also declared by " + first +
                            ", which comes first on the path and serves it");
    // The reason after the colon is left open, since it depends on the system.
    EXPECT_EQ(lines[2].rfind(socketPath + ": cannot read the file: ", 0), 0u) << run.out;
    // The duplicate part and the socket. All three files count as checked, the unreadable one too.
    EXPECT_EQ(lines[3], "3 files checked, 2 problems in 2 files.");
}

// The checker reads files with the loader itself: what one refuses the other
// refuses, each refusal is a located problem of its file, and the good files
// beside it are still reported.
TEST(TessarelCheckDevices, RefusesExactlyWhatTheLoaderRefuses) {
    const std::string valid = json::parse(kCheckedDevice).dump();
    // 65 arrays inside each other, one more than the limit of 64 even before the object around
    // them is counted.
    std::string nested = "[";
    for (int i = 0; i < 64; ++i)
        nested += "[";
    nested += std::string(65, ']');
    const struct {
        const char* label;
        std::string text;
        std::string problem;  // the start of the line after "file: "
    } cases[] = {
        {"NUL and junk after the document", valid + std::string("\0junk", 5),
         "a NUL byte at line 1, column " + std::to_string(valid.size() + 1) + ": "},
        {"NUL alone after the document", valid + std::string("\0", 1), "a NUL byte at line 1, "},
        {"number beyond a double", valid.substr(0, valid.size() - 1) + ", \"extra\": 1e999}",
         "number out of range at line 1, column "},
        {"scaling factor beyond a double",
         std::string(kCheckedDevice)
             .replace(std::string(kCheckedDevice).find("\"BRAM_WIDTHS\""), 0,
                      "\"BRAM_SCALING_FACTOR\": 1e999, "),
         "number out of range at line 5, column "},
        {"nested deeper than the loader reads",
         valid.substr(0, valid.size() - 1) + ", \"extra\": " + nested + "}",
         "values are nested deeper than 64 levels"},
    };
    // Checked together with each bad file, to show that a refusal does not stop the run or touch
    // its neighbour.
    const std::string good = writeTempFile("good.json", kCheckedDevice);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string bad = writeTempFile("bad.json", c.text);
        const auto run = runTessarel({"check-devices", good, bad});
        EXPECT_EQ(run.status, 1) << run.err;
        // Refusals are results of the check and belong to standard output; standard error stays
        // empty.
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = outputLines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], good + ": ok (1 part)");
        // A refused file gives one line, since nothing after the refusal can be checked.
        EXPECT_EQ(lines[1].rfind(bad + ": " + c.problem, 0), 0u) << run.out;
        EXPECT_EQ(lines[2], "2 files checked, 1 problem in 1 file.");
        // The database skips the file for the same reason.
        const auto parts = runTessarel({"parts", "--device-path", bad});
        // The loader's side: the same file on the device path must not serve its part.
        EXPECT_EQ(parts.out.find("chk-1"), std::string::npos) << parts.out;
        // The same words from both programs' paths show that the refusal has one source, and a
        // rewording in one of them alone fails here.
        EXPECT_NE(parts.err.find("skipped: " + c.problem), std::string::npos) << parts.err;
    }
}

// Data that the loader serves as it stands but that no device has: a
// warning that names the file and key, not a problem (the exit status stays
// 0, and the part is still served as before).
TEST(TessarelCheckDevices, WarnsOfImplausibleDataThatStillServes) {
    const auto data = [](json& d) -> json& { return d["sections"]["Power_Data"]; };
    const auto manager = [](json& d) -> json& { return d["sections"]["Power_Manager"]; };
    // The infinite factor is the text "1e999", which loads and is only warned about; the same
    // digits as a JSON number make the loader refuse the whole file in the test above.
    const struct {
        const char* label;
        std::function<void(json&)> change;
        // One change can give several warnings: the capacitances -2 and 0 stand in the same row
        // and are both listed, by field.
        std::vector<std::string> warnings;  // after "file: warning: "
    } cases[] = {
        {"negative scaling factor",
         [&](json& d) { data(d)["BRAM_SCALING_FACTOR"] = -2.5; },
         {"Power_Data/BRAM_SCALING_FACTOR: '-2.5' is not above 0"}},
        {"zero scaling factor",
         [&](json& d) { data(d)["BRAM_SCALING_FACTOR"] = "0"; },
         {"Power_Data/BRAM_SCALING_FACTOR: '0' is not above 0"}},
        {"infinite scaling factor",
         [&](json& d) { data(d)["BRAM_SCALING_FACTOR"] = "1e999"; },
         {"Power_Data/BRAM_SCALING_FACTOR: '1e999' is not a finite number"}},
        {"widths out of order",
         [&](json& d) { data(d)["BRAM_WIDTHS"] = "36,18"; },
         {"Power_Data/BRAM_WIDTHS: field 1 '18' does not follow '36': widths are listed from "
          "narrowest to widest, each once"}},
        {"width repeated",
         [&](json& d) { data(d)["BRAM_WIDTHS"] = "18,18"; },
         {"Power_Data/BRAM_WIDTHS: field 1 '18' does not follow '18': widths are listed from "
          "narrowest to widest, each once"}},
        {"negative and zero capacitances",
         [&](json& d) { data(d)["BRAM_DATA"] = "RAMB36,1,-2,0,4"; },
         {"Power_Data/BRAM_DATA: row 0 (RAMB36): field 2 '-2' is not a capacitance above 0",
          "Power_Data/BRAM_DATA: row 0 (RAMB36): field 3 '0' is not a capacitance above 0"}},
        {"negative Vccint bound",
         [&](json& d) { manager(d)["MIN_VCCINT"] = "-0.9"; },
         {"Power_Manager/MIN_VCCINT: '-0.9' is not above 0"}},
        {"default Vccint not finite",
         [&](json& d) { manager(d)["DEFAULT_VCCINT"] = "nan"; },
         {"Power_Manager/DEFAULT_VCCINT: 'nan' is not a finite number"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        json device = json::parse(kCheckedDevice);
        c.change(device);
        const std::string file = writeTempFile("odd.json", device.dump(2));
        const auto run = runTessarel({"check-devices", file});
        // Warnings alone leave the status at 0, so a script that checks device files does not fail
        // on them.
        EXPECT_EQ(run.status, 0) << run.out;
        const std::vector<std::string> lines = outputLines(run.out);
        // The warnings, the "ok" line of the file and the summary.
        ASSERT_EQ(lines.size(), c.warnings.size() + 2) << run.out;
        // The whole line is compared here, not just its start as for the problems.
        for (std::size_t k = 0; k < c.warnings.size(); ++k)
            EXPECT_EQ(lines[k], file + ": warning: " + c.warnings[k]);
        EXPECT_EQ(lines[c.warnings.size()], file + ": ok (1 part)");
        EXPECT_EQ(lines.back(), "1 file checked, no problems, " +
                                    std::to_string(c.warnings.size()) +
                                    (c.warnings.size() == 1 ? " warning." : " warnings."));
        // The loader's side again: the odd file still serves its part.
        const auto parts = runTessarel({"parts", "--device-path", file});
        EXPECT_EQ(parts.status, 0) << parts.err;
        EXPECT_NE(parts.out.find("chk-1"), std::string::npos) << parts.out;
    }
}

// A power beyond the range of a double is no result: the row is a problem
// with a message and the run exits 1, on one thread or several, and the
// total is that of the rows that have one.
TEST(TessarelProgram, APowerThatIsNotFiniteIsARowProblem) {
    // The largest double is about 1.8e308. Row "hot" is too large for a single BRAM. Row "many" is
    // about 4e300 W by the worked routing formula, which is finite, and leaves the range only when
    // it is multiplied by its count of 10^9.
    const std::string design =
        writeTempFile("infinite.csv",
                      "name,mode,clock_a_mhz,count\nhot,RAMB36,1e308,1\nmany,RAMB36,1e307,"
                      "1000000000\nok,RAMB36,100,1\n");
    const std::string message = "the power of this RAMB36 is not a finite number";
    // The check must not depend on how the rows are shared out among threads.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const auto text =
            runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--jobs", jobs}));
        EXPECT_EQ(text.status, 1) << text.err;
        EXPECT_NE(text.err.find(design + ":2: " + message), std::string::npos) << text.err;
        EXPECT_NE(text.err.find(design + ":3: " + message), std::string::npos) << text.err;
        const auto run = runTessarel(withDevices(
            {"batch", design, "--part", "tst5a-1", "--jobs", jobs, "--format", "json"}));
        EXPECT_EQ(run.status, 1) << run.err;
        const json out = json::parse(run.out);
        ASSERT_EQ(out["rows"].size(), 1u) << run.out;
        ASSERT_EQ(out["errors"].size(), 2u) << run.out;
        // The errors stay in the order of the file with four jobs too.
        EXPECT_EQ(out["errors"][1]["line"], 3);
        // JSON has no way to write infinity, so a total that had taken in one of the bad rows
        // could not be a number.
        EXPECT_TRUE(out["totalW"].is_number()) << run.out;
    }
    const auto estimate = runTessarel(withDevices(
        {"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--clock-a-mhz", "1e308"}));
    EXPECT_EQ(estimate.status, 1);
    // No power is printed at all, not even as "inf", so a script cannot take it for a result.
    EXPECT_EQ(estimate.out, "");
    EXPECT_EQ(estimate.err.rfind("tessarel: " + message, 0), 0u) << estimate.err;
}

// Every number that people read has one form: plain within its range and
// exponent form beyond it, never hundreds of digits ("1e+06 BRAM sites" and
// axis ticks of "0.00000000000000000" were what the counts and a sweep of
// tiny steps gave).
TEST(TessarelProgram, NumbersPeopleReadArePlainOrInExponentForm) {
    // A million 36-kbit blocks need as many sites, a number that a default number format would
    // turn into 1e+06.
    const std::string design =
        writeTempFile("many-sites.csv", "name,mode,count\nr,RAMB36,1000000\n");
    const auto batch = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    EXPECT_NE(batch.err.find("the design needs 1000000 BRAM sites, the part has 64"),
              std::string::npos)
        << batch.err;

    // A sweep from 0 to 3e-300 in steps of 1e-300 gives axis values that plain notation could only
    // show as long rows of zeros.
    const auto svg =
        runTessarel(withDevices({"sweep", "--part", "tst5a-1", "--mode", "RAMB36", "--vary",
                                 "clock_a_mhz=0:3e-300:1e-300", "--format", "svg"}));
    ASSERT_EQ(svg.status, 0) << svg.err;
    // Searched with the tags around it, so the number has to be a complete label and not a part of
    // one.
    EXPECT_NE(svg.out.find(">1e-300</text>"), std::string::npos) << svg.out;
    EXPECT_EQ(svg.out.find("0.0000000000"), std::string::npos);
    // The same sweep as a table, since it writes its numbers in its own way.
    const auto text = runTessarel(withDevices({"sweep", "--part", "tst5a-1", "--mode", "RAMB36",
                                               "--vary", "clock_a_mhz=0:3e-300:1e-300"}));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("1e-300"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("0.0000000000"), std::string::npos) << text.out;
}

// What the program writes to a terminal (a pseudo-terminal here), read
// until it ends.
std::string onTerminal(const std::vector<std::string>& args) {
    int terminal = -1;
    // forkpty starts a child whose standard input, output and error are all the new terminal, so
    // the returned text holds the messages too. The parent gets the other end in `terminal`.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv;
        std::string program = TESSAREL_PROGRAM;
        argv.push_back(program.data());
        // execv wants changeable characters, so the arguments are copied; the copies have to live
        // until the call.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        // The list for execv ends with a null pointer. If the call fails, _exit leaves the child
        // at once, so it does not go on running the tests or their clean-up.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string out;
    // Without a child there is nothing to read; the empty text makes the callers' searches fail.
    if (pid < 0)
        return out;
    char buffer[4096];
    ssize_t got = 0;
    // Read before waiting: a child that fills the terminal's buffer would block, and waiting for
    // it first would never end. On Linux the read fails with an error once the child's side is
    // closed, so a negative result is the normal end here.
    while ((got = ::read(terminal, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    // Collects the child, so no zombie is left. The status is not looked at, since the tests judge
    // the text alone.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    return out;
}

// CSV keeps a name's bytes for files and pipes, which read them back; on a
// terminal an ESC in a name is shown as \x1b and drives nothing.
TEST(TessarelProgram, CsvOnATerminalShowsControlBytesEscaped) {
    // The name holds the sequence that switches a terminal to red. It is quoted, so the byte
    // reaches the program as part of the field.
    const std::string design = writeTempFile("escape.csv", "name,mode\n\"e\x1b[31mx\",RAMB36\n");
    // Both ways of running are covered, on one thread and on several, since each has to escape
    // what it writes.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const std::vector<std::string> args =
            withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv", "--jobs", jobs});
        const std::string shown = onTerminal(args);
        // The escape is shown as the four characters \x1b, with the rest of the name unchanged
        // after it.
        EXPECT_NE(shown.find("2,e\\x1b[31mx,1,RAMB36,"), std::string::npos) << shown;
        // No escape byte at all may arrive, neither from the name nor from the program itself.
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        // The same arguments with the output caught by the test, so only the kind of output
        // differs, and the raw byte must come through.
        const auto piped = runTessarel(args);
        EXPECT_NE(piped.out.find("2,e\x1b[31mx,1,RAMB36,"), std::string::npos) << piped.out;
    }
}

}  // namespace
