// The HTML report's content as a run's sink makes it, without a browser: a
// board of two parts, messages and errors with their lines, names that hold
// markup, the rows' data as the page's script reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "HtmlReport.h"
#include "ProgramRun.h"
#include "XmlDom.h"
#include "XmlText.h"

namespace TessarelImpl::report {
namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

using namespace TessarelDesign;

PartTotal part(const std::string& name, const std::string& family, double vccint,
               const std::string& file, const std::string& sha) {
    PartTotal total;
    total.name = name;
    total.family = family;
    total.vccint = vccint;
    total.vccintSource = VccintSource::Design;
    total.deviceFile = file;
    total.sha256 = sha;
    return total;
}

struct Row {
    std::int64_t line;
    int partIndex;
    bool namedPart;
    std::string name;
    std::int64_t count;
    BramPower power;
    std::string messages;
};

struct Problem {
    std::int64_t line;
    std::string message;
};

// Where a report writes its page in these tests.
struct PageText final : OutputTarget {
    bool write(std::string_view data) override {
        text += data;
        return true;
    }
    std::string text;
};

// The page of a run of `rows` (RAMB18) on `parts`, as the run hands them to
// its sinks: quiet rows on the run's part by their totals and prepared texts
// (in blocks of three), the others one by one.
std::string pageOf(const HtmlReportInfo& info, const std::vector<PartTotal>& parts,
                   const std::vector<Row>& rows, const std::vector<Problem>& problems) {
    PageText page;
    HtmlReport report(info, page);
    BatchSummary summary;
    for (std::size_t i = 0; i < parts.size(); ++i)
        summary.setPart(static_cast<int>(i), parts[i]);
    BatchHeader header;
    if (parts.size() == 1 && !rows.empty() && !rows.front().namedPart) {
        header.part = parts.front().name;
        header.family = parts.front().family;
        header.vccint = parts.front().vccint;
    }
    report.begin(header);
    std::vector<RowTotals> totals;
    std::string texts;
    const auto handOn = [&] {
        report.rows(totals.data(), totals.size(), texts);
        totals.clear();
        texts.clear();
    };
    for (const Row& given : rows) {
        RowResult row;
        row.position = given.line;
        row.partIndex = given.partIndex;
        row.namedPart = given.namedPart;
        row.part = parts[static_cast<std::size_t>(given.partIndex)].name;
        row.vccint = parts[static_cast<std::size_t>(given.partIndex)].vccint;
        row.name = given.name;
        row.count = given.count;
        row.mode = Tessarel::RAMB18;
        row.estimated = true;
        row.power = given.power;
        row.totalW = given.power.totalW * static_cast<double>(given.count);
        row.messages = given.messages;
        row.quiet = given.messages.empty();
        summary.add(row);
        if (row.quiet && !row.namedPart) {
            report.prepare(row, texts);
            totals.push_back({row.count, row.totalW, row.vccint, row.mode, row.partIndex});
            if (totals.size() == 3)
                handOn();
            continue;
        }
        handOn();
        report.row(row, {});
    }
    handOn();
    for (const Problem& problem : problems) {
        report.problem(problem.line, problem.message);
        ++summary.problems;
    }
    report.end(summary);
    return page.text;
}

// The content of the script element with `id`.
std::string scriptData(const std::string& html, const std::string& id) {
    const std::string open = "<script type=\"application/json\" id=\"" + id + "\">";
    const std::size_t start = html.find(open);
    if (start == std::string::npos)
        return "";
    const std::size_t end = html.find("</script>", start);
    return html.substr(start + open.size(), end - start - open.size());
}

// The page's items (rows and errors) as its script reads them.
nlohmann::json itemsOf(const std::string& html) {
    nlohmann::json items = nlohmann::json::parse(scriptData(html, "row-data"));
    items.erase(0);  // the names of the fields
    return items;
}

TEST(HtmlReport, ABoardGetsABarPerPartAndModeAndEveryMessageItsLine) {
    const std::string html = pageOf(
        {"board.csv", "2026-01-02 03:04 UTC"},
        {part("p-1", "f", 1.0, "a.json", "ab12"), part("q-2", "f", 0.5, "b.json", "")},
        {{2, 0, true, "</script><b>x", 2, {0.001, 0.0005, 0.0004, 0.0001}, ""},
         {3, 1, true, "y", 1, {0.003, std::nan(""), 0.001, 0.001}, "width 7 replaced by 9\n"}},
        {{4, "unknown mode 'RAMB72'"}, {5, "x"}, {6, "unknown mode 'RAMB72'"}});
    EXPECT_EQ(occurrences(html, "<rect class=\"bar\""),
              2u + 2u);  // per part and mode, and the top rows
    EXPECT_NE(html.find("data-label=\"p-1 RAMB18\""), std::string::npos);
    EXPECT_NE(html.find("data-label=\"q-2 RAMB18\""), std::string::npos);
    EXPECT_NE(html.find("<th>Part</th>"), std::string::npos);
    // 2 mW at 1 V and 3 mW at 0.5 V: a current per part, none of the board.
    const std::size_t current = html.find("id=\"total-a\" data-a=\"\">");
    ASSERT_NE(current, std::string::npos) << html;
    const std::string currents = html.substr(current, html.find("</span>", current) - current);
    EXPECT_NE(currents.find("p-1: 2"), std::string::npos) << currents;
    EXPECT_NE(currents.find("q-2: 6"), std::string::npos) << currents;
    EXPECT_NE(html.find("p-1: 1 V (design)<br>q-2: 0.5 V (design)"), std::string::npos);
    EXPECT_NE(html.find("sha256 unknown"), std::string::npos);
    EXPECT_NE(html.find("2026-01-02 03:04 UTC"), std::string::npos);
    EXPECT_NE(html.find(Tessarel::version()), std::string::npos);
    // The data and the script are ours: a name cannot end them or add markup.
    EXPECT_EQ(occurrences(html, "</script>"), 3u);
    EXPECT_EQ(occurrences(html, "<b>"), 0u);
    EXPECT_NE(html.find("3 errors, 1 row with messages"), std::string::npos);
    // Every row with its part, its messages and a power that is not a number
    // (null); the errors with their lines, a text said before by its number.
    EXPECT_EQ(itemsOf(html), nlohmann::json::parse(R"([
        [2, "p-1", "</script><b>x", 2, 1, 0.001, 0.0005, 0.0004, 0.0001, 0.002],
        [3, "q-2", "y", 1, 1, 0.003, null, 0.001, 0.001, 0.003, ["width 7 replaced by 9"]],
        [4, "unknown mode 'RAMB72'"], [5, "x"], [6, 0]])"));
    const nlohmann::json page = nlohmann::json::parse(scriptData(html, "page-data"));
    EXPECT_EQ(page["board"], true);
    EXPECT_EQ(page["totalW"], 0.005);
    EXPECT_EQ(page["modes"][1], "RAMB18");
}

// The chart of the rows drawing most keeps the ten largest, in order, the
// first of equal powers first; the table keeps every row, in the design's order.
TEST(HtmlReport, TheTopRowsAreTheTenLargestAndTheTableHasEveryRow) {
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i) {
        const double w = i == 7 ? std::nan("") : 0.001 * static_cast<double>((i * 17) % 40 / 2);
        rows.push_back({i + 2, 0, false, "r" + std::to_string(i), 1, {w, 0, 0, 0}, ""});
    }
    rows[14].name = "r14\"<\\\t\x01\xC3\xA9";  // its label is read back from its data
    const std::string html = pageOf({"d.csv", ""}, {part("p", "f", 1.0, "", "")}, rows, {});
    std::vector<std::string> top;
    const std::size_t chart = html.find("id=\"top-rows\"");
    for (std::size_t at = html.find("data-label=\"", chart);
         at != std::string::npos && at < html.find("</section>", chart);
         at = html.find("data-label=\"", at + 1)) {
        at += 12;
        top.push_back(html.substr(at, html.find('"', at) - at));
    }
    // (i * 17) % 40 / 2 is 19 for i = 14; 18 for 21, 28; 17 for 2, 35; ... 14 for 4
    // and 37, of which the first is kept.
    EXPECT_EQ(top, (std::vector<std::string>{"r14&quot;&lt;\\\t\xC3\xA9 (16)", "r21 (23)",
                                             "r28 (30)", "r2 (4)", "r35 (37)", "r9 (11)",
                                             "r16 (18)", "r23 (25)", "r30 (32)", "r4 (6)"}));
    const nlohmann::json items = itemsOf(html);
    ASSERT_EQ(items.size(), 40u);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i][0], i + 2);
    EXPECT_EQ(items[14][2], rows[14].name);
    EXPECT_EQ(items[7][9], nullptr);
    EXPECT_EQ(html.find("<th>Part</th>"), std::string::npos);  // one part: no part column
    EXPECT_NE(html.find("<span class=\"value status-ok\" id=\"problems\">none<"),
              std::string::npos);
}

// A text that ends every context it could be put in: an attribute in either
// quotes, an element, the script, a comment; its role first.
std::string hostile(const std::string& role) { return role + "\"'><i>&amp;</td></script><!--"; }

// Every text that comes from a design or from device data, each with its
// own hostile value, escaped in every place of the page that shows it: the
// title and heading, the facts, the bar charts' labels and attributes, the
// footer; and kept as given in the rows' data (rows, messages and errors),
// which no text can end; for one part and for a board.
TEST(HtmlReport, EveryTextFromTheDesignOrDeviceDataIsEscapedWhereverItShows) {
    for (const bool board : {false, true}) {
        SCOPED_TRACE(board ? "board" : "one part");
        const std::string html =
            pageOf({hostile("design"), hostile("date")},
                   {part(hostile("part"), hostile("family"), 1.0, hostile("file"), hostile("sha"))},
                   {{2,
                     0,
                     board,
                     hostile("name"),
                     2,
                     {0.001, 0.0005, 0.0004, 0.0001},
                     hostile("message")}},
                   {{3, hostile("error")}});
        // Nothing of the texts became markup: our scripts only and no comment.
        std::string markup = html;
        for (const char* id : {"row-data", "page-data"}) {
            const std::string data = scriptData(markup, id);
            markup.erase(markup.find(data), data.size());
        }
        EXPECT_EQ(occurrences(html, "<i>"), 0u);
        EXPECT_EQ(occurrences(markup, "\"'>"), 0u);
        EXPECT_EQ(occurrences(html, "<!--"), 0u);
        EXPECT_EQ(occurrences(html, "</script>"), 3u);
        EXPECT_EQ(occurrences(html, "</td></script>"), 0u);
        // The rows' texts are data that reads back as given.
        const nlohmann::json items = itemsOf(html);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0][1], board ? nlohmann::json(hostile("part")) : nlohmann::json(0));
        EXPECT_EQ(items[0][2], hostile("name"));
        EXPECT_EQ(items[0][10], nlohmann::json::array({hostile("message")}));
        EXPECT_EQ(items[1], nlohmann::json::array({3, hostile("error")}));
        // Each text is shown, escaped, in each of its places.
        const struct {
            const char* role;
            std::size_t places;
        } roles[] = {
            {"design", 3},  // title, heading, footer
            {"date", 2},    // facts, footer
            {"family", 1}, {"file", 1},
            {"sha", 1},    {"part", board ? 2u : 1u},  // facts; board: device data
        };
        for (const auto& r : roles) {
            EXPECT_GE(occurrences(html, xmlText(hostile(r.role))), r.places) << r.role;
        }
        // The charts, read as XML: the labels hold the texts as given.
        std::vector<std::string> labels;
        for (std::size_t at = html.find("<svg"); at != std::string::npos;
             at = html.find("<svg", at + 1)) {
            const std::size_t end = html.find("</svg>", at);
            ASSERT_NE(end, std::string::npos);
            const test::XmlDocument chart = test::parseXml(html.substr(at, end + 6 - at));
            ASSERT_EQ(chart.error, "");
            for (const test::XmlElement* bar : chart.root->byClass("bar"))
                labels.push_back(bar->attribute("data-label"));
            for (const test::XmlElement* label : chart.root->byClass("bar-label"))
                labels.push_back(label->allText());
        }
        const std::string byMode = board ? hostile("part") + " RAMB18" : "RAMB18";
        EXPECT_EQ(std::count(labels.begin(), labels.end(), byMode), 2) << labels.size();
        EXPECT_EQ(std::count(labels.begin(), labels.end(), hostile("name") + " (2)"), 2)
            << labels.size();
    }
}

TEST(HtmlReport, AnEmptyDesignSaysSo) {
    const std::string html = pageOf({"e.csv", ""}, {part("p", "f", 1.0, "", "")}, {}, {});
    EXPECT_NE(html.find("No BRAM rows were estimated."), std::string::npos);
    EXPECT_EQ(occurrences(html, "class=\"no-data\""), 2u);
    EXPECT_NE(html.find("id=\"total-w\" data-w=\"0\">0 W<"), std::string::npos);
}

TEST(HtmlReport, ADesignWithoutRowsStillGetsItsOutputAndPage) {
    const std::string design = test::writeTempFile("no-rows.csv", "name,mode,clock_a_mhz\n");
    const std::string html = design + ".html";
    const test::ProgramRun run = test::runTessarel(test::withDevices(
        {"batch", design, "--part", "tst5a-1", "--format", "json", "--html", html}));
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["rows"], nlohmann::json::array());
    EXPECT_EQ(json["totalW"], 0);
    std::ifstream page(html);
    std::stringstream text;
    text << page.rdbuf();
    EXPECT_NE(text.str().find("No BRAM rows were estimated."), std::string::npos);
}

// Outputs on standard output follow each other: the page, written as the run
// goes elsewhere, comes whole after the output there, however long.
TEST(HtmlReport, OnStandardOutputThePageFollowsTheOutput) {
    std::string text = "name,mode,clock_a_mhz\n";
    for (int i = 0; i < 40000; ++i)  // rows handed on in several blocks
        text += "m" + std::to_string(i) + ",RAMB36,200\n";
    const std::string design = test::writeTempFile("html-stdout.csv", text);
    const test::ProgramRun run = test::runTessarel(test::withDevices(
        {"batch", design, "--part", "tst5a-1", "--format", "csv", "--html", "-"}));
    ASSERT_NE(run.status, 2) << run.err;
    const std::size_t page = run.out.find("<!DOCTYPE html>");
    ASSERT_NE(page, std::string::npos);
    EXPECT_EQ(occurrences(run.out.substr(0, page), "\n"), 40001u);  // the CSV, whole
    EXPECT_EQ(run.out.find(",RAMB36,", page), std::string::npos);
    EXPECT_EQ(itemsOf(run.out.substr(page)).size(), 40000u);
    EXPECT_EQ(run.out.substr(run.out.size() - 8), "</html>\n");
}

TEST(HtmlReport, AFileThatCannotBeWrittenIsSaidAndTheOutputStays) {
    const std::string design =
        test::writeTempFile("html-fail.csv", "name,mode,clock_a_mhz\nm,RAMB36,200\n");
    const test::ProgramRun run =
        test::runTessarel(test::withDevices({"batch", design, "--part", "tst5a-1", "--format",
                                             "csv", "--html", "/nonexistent-dir/report.html"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write /nonexistent-dir/report.html: No such file or directory"),
              std::string::npos)
        << run.err;
    // Found before the design is read: no output has begun.
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace TessarelImpl::report
