// The HTML report's content from a batch document, without a browser: a board
// of two parts, messages and errors with their lines, names that hold markup.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "HtmlReport.h"
#include "ProgramRun.h"

namespace TessarelImpl::report {
namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(HtmlReport, ABoardGetsABarPerPartAndModeAndEveryMessageItsLine) {
    const nlohmann::json batch = nlohmann::json::parse(R"({
      "part": "p-1", "family": "f", "vccint": 1.0,
      "source": {"tessarel": "9.9.9", "devices": [
        {"part": "p-1", "file": "a.json", "sha256": "ab12", "vccint": 1.0},
        {"part": "q-2", "file": "b.json", "sha256": null, "vccint": 0.5}]},
      "rows": [
        {"line": 2, "part": "p-1", "name": "</script><b>x", "count": 2, "mode": "RAMB18", "powerW": 0.001,
         "portAW": 0.0005, "portBW": 0.0004, "routingW": 0.0001, "totalW": 0.002, "messages": []},
        {"line": 3, "part": "q-2", "name": "y", "count": 1, "mode": "RAMB18", "powerW": 0.003,
         "portAW": null, "portBW": 0.001, "routingW": 0.001, "totalW": 0.003,
         "messages": ["width 7 replaced by 9"]}],
      "errors": [{"line": 4, "message": "unknown mode 'RAMB72'"}],
      "byMode": {"RAMB18": {"count": 3, "totalW": 0.005}},
      "totalW": 0.005})");
    const std::string html = renderHtmlReport(batch, {"board.csv", "2026-01-02 03:04 UTC"});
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
    EXPECT_NE(html.find("sha256 unknown"), std::string::npos);
    EXPECT_NE(html.find("2026-01-02 03:04 UTC"), std::string::npos);
    EXPECT_NE(html.find("9.9.9"), std::string::npos);
    // The one script is ours: a name cannot end it or add markup.
    EXPECT_EQ(occurrences(html, "</script>"), 1u);
    EXPECT_EQ(occurrences(html, "<b>"), 0u);
    EXPECT_NE(html.find("<td class=\"num\">4</td><td></td><td class=\"message\">unknown mode "
                        "&#39;RAMB72&#39;</td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"num\">3</td><td class=\"name\">y</td><td "
                        "class=\"message\">width 7 replaced by 9"),
              std::string::npos);
    EXPECT_NE(html.find("1 error, 1 row with messages"), std::string::npos);
    EXPECT_NE(html.find(">n/a<"), std::string::npos);  // the power that JSON could not hold
}

TEST(HtmlReport, AnEmptyDesignSaysSo) {
    const std::string html = renderHtmlReport(
        nlohmann::json::parse(
            R"({"part": "p", "rows": [], "errors": [], "byMode": {}, "totalW": 0})"),
        {"e.csv", ""});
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
    EXPECT_EQ(run.out.rfind("line,name,count,mode,", 0), 0u) << run.out;
}

}  // namespace
}  // namespace TessarelImpl::report
