// The HTML report rendered by a real browser (headless chromium, kept off the
// network). Of a small design: the DOM after its script ran holds one bar per
// mode, the totals of the JSON output and every row; a screenshot of it is not
// blank. Of a board: its parts, a page of rows at a time, its messages.

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "ChartScale.h"
#include "ProgramRun.h"

namespace TessarelImpl::report {
namespace {

using test::readFile;

// The browser on PATH, as scripts/setup installs it.
std::string findBrowser() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return "";
}

// Runs the browser headless on `url` with `extra` arguments, its standard
// output into `outPath`; its exit status, -1 after a timeout (the whole
// process group is then ended).
int runBrowser(const std::string& browser, const std::string& profile,
               const std::vector<std::string>& extra, const std::string& url,
               const std::string& outPath) {
    std::vector<std::string> args = {browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--disable-default-apps",
                                     "--disable-breakpad",
                                     "--no-pings",
                                     "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + profile};
    // The sandbox cannot start for root; for anyone else it stays on.
    if (::geteuid() == 0)
        args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open((outPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-child, SIGKILL);  // helpers it may have left behind
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The part of `dom` from the element with `id` to the end of its section.
std::string section(const std::string& dom, const std::string& id) {
    const std::size_t start = dom.find("id=\"" + id + "\"");
    if (start == std::string::npos)
        return "";
    const std::size_t end = dom.find("</section>", start);
    return dom.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

struct Pixels {
    std::size_t width = 0, height = 0;
    std::vector<png_uint_32> rgba;
};

Pixels readPng(const std::string& path) {
    Pixels pixels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_uint_32> buffer(PNG_IMAGE_SIZE(image) / 4);
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr))
        return pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.rgba = std::move(buffer);
    return pixels;
}

TEST(HtmlReportInBrowser, ShowsOneBarPerModeTheJsonTotalsEveryRowAndIsNotBlank) {
    const std::string browser = findBrowser();
    ASSERT_NE(browser, "") << "no chromium on PATH: ./scripts/setup installs it";

    const std::string design =
        test::writeTempFile("browser-design.csv",
                            "name,count,mode,width,clock_a_mhz,clock_b_mhz,enable_a\n"
                            "fifo<&>in,4,FIFO36,36,250,125,\n"
                            "table,12,RAMB18,18,200,200,\n"
                            "big,2,RAMB36,36,300,300,\n"
                            "broken,1,RAMB72,,,,\n"
                            "small,3,RAMB18,9,100,,\n"
                            "\"<i id=\"\"inj\"\">x'</td>\",1,RAMB18,18,100,,1.5\n");
    const std::string html = design + ".html";
    const test::ProgramRun batch = test::runTessarel(test::withDevices(
        {"batch", design, "--part", "tst5a-1", "--format", "json", "--html", html}));
    ASSERT_EQ(batch.status, 1) << batch.err;  // the broken row
    const nlohmann::json json = nlohmann::json::parse(batch.out);
    ASSERT_EQ(json["rows"].size(), 5u);

    char pattern[] = "/tmp/tessarel-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string dumpPath = dir + "/dom.html";
    ASSERT_EQ(runBrowser(browser, dir + "/profile", {"--dump-dom"}, "file://" + html, dumpPath), 0)
        << readFile(dumpPath + ".err");
    const std::string dom = readFile(dumpPath);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;

    // One bar per mode, with the JSON's totals.
    const std::string byMode = section(dom, "by-mode");
    const std::vector<std::string> labels =
        matches(byMode, "<rect class=\"bar\"[^>]*data-label=\"([^\"]*)\"");
    const std::vector<std::string> values =
        matches(byMode, "<rect class=\"bar\"[^>]*data-value=\"([^\"]*)\"");
    ASSERT_EQ(labels.size(), json["byMode"].size());
    std::size_t k = 0;
    for (const auto& [mode, total] : json["byMode"].items()) {
        EXPECT_EQ(labels[k], mode);
        EXPECT_EQ(std::stod(values[k++]), total["totalW"].get<double>());
    }

    // The totals as the JSON output has them.
    const std::vector<std::string> totalW = matches(dom, "id=\"total-w\" data-w=\"([^\"]*)\"");
    ASSERT_EQ(totalW.size(), 1u);
    EXPECT_EQ(std::stod(totalW[0]), json["totalW"].get<double>());
    const std::vector<std::string> totalText = matches(dom, "id=\"total-w\"[^>]*>([^<]*)<");
    EXPECT_EQ(totalText.at(0), withUnit(json["totalW"].get<double>(), "W"));
    const std::vector<std::string> currentA = matches(dom, "id=\"total-a\" data-a=\"([^\"]*)\"");
    EXPECT_NEAR(std::stod(currentA.at(0)),
                json["totalW"].get<double>() / json["vccint"].get<double>(), 1e-15);

    // Every row, in the design's order, its name escaped; the error with its
    // line; and the sorting script ran (it makes the heads focusable).
    const std::string table = section(dom, "row-table");
    const std::vector<std::string> lines = matches(table, "<tr data-line=\"([0-9]+)\"");
    ASSERT_EQ(lines.size(), json["rows"].size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], json["rows"][i]["line"].dump());
    EXPECT_NE(table.find(">fifo&lt;&amp;&gt;in</td>"), std::string::npos);
    EXPECT_EQ(matches(table, "<th class=\"[^\"]*sortable[^\"]*\"[^>]*tabindex=\"0\"()").size(),
              10u);
    const std::string problems = section(dom, "problems-list");
    EXPECT_NE(problems.find(json["errors"][0]["message"].get<std::string>().substr(0, 12)),
              std::string::npos);
    EXPECT_NE(problems.find(">5<"), std::string::npos);  // the broken row's line

    // A name that holds markup stays text, after the script too: in its
    // cell, in the messages table (its width was replaced) and in the bar of
    // the rows drawing most.
    EXPECT_EQ(dom.find("<i id="), std::string::npos);
    const std::string injected = "&lt;i id=\"inj\"&gt;x'&lt;/td&gt;";
    EXPECT_EQ(occurrences(section(dom, "row-table"), ">" + injected + "</td>"), 1u);
    EXPECT_EQ(occurrences(section(dom, "problems-list"), ">" + injected + "</td>"), 1u);
    EXPECT_EQ(occurrences(section(dom, "top-rows"), ">" + injected + " (7)</text>"), 1u);

    // Sorted as a link asks (the script's own sort, as a click on the head).
    const std::string sortedPath = dir + "/sorted.html";
    ASSERT_EQ(runBrowser(browser, dir + "/profile", {"--dump-dom"},
                         "file://" + html + "#sort=total:desc", sortedPath),
              0)
        << readFile(sortedPath + ".err");
    std::vector<std::pair<double, std::string>> byTotal;
    for (const nlohmann::json& row : json["rows"])
        byTotal.emplace_back(row["totalW"].get<double>(), row["line"].dump());
    std::stable_sort(byTotal.begin(), byTotal.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::vector<std::string> sorted =
        matches(section(readFile(sortedPath), "row-table"), "<tr data-line=\"([0-9]+)\"");
    ASSERT_EQ(sorted.size(), byTotal.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i], byTotal[i].second) << i;
    EXPECT_NE(readFile(sortedPath).find("aria-sort=\"descending\">Total</th>"), std::string::npos);

    // A screenshot that shows something: not one colour, and a fair share of
    // pixels that are not the page's background.
    const std::string shot = dir + "/shot.png";
    ASSERT_EQ(
        runBrowser(browser, dir + "/profile", {"--screenshot=" + shot, "--window-size=1000,1400"},
                   "file://" + html, dir + "/shot.out"),
        0)
        << readFile(dir + "/shot.out.err");
    const Pixels pixels = readPng(shot);
    ASSERT_EQ(pixels.width, 1000u);
    ASSERT_EQ(pixels.height, 1400u);
    std::set<png_uint_32> colours;
    std::size_t notBackground = 0;
    for (const png_uint_32 pixel : pixels.rgba) {
        if (colours.size() < 64)
            colours.insert(pixel);
        notBackground += pixel != pixels.rgba[0] ? 1 : 0;
    }
    EXPECT_GE(colours.size(), 8u);
    EXPECT_GT(notBackground, pixels.rgba.size() / 100);
    std::filesystem::remove_all(dir);
}

// A board of 1200 rows on two parts, rows with messages and a bad row: the
// part column; a page of 500 rows and the pager to the others; every count,
// power and share as the program writes them; an order asked for over all
// the rows, not the page shown; the messages table.
TEST(HtmlReportInBrowser, ABoardShowsItsPartsAPageOfRowsAtATimeAndItsMessages) {
    const std::string browser = findBrowser();
    ASSERT_NE(browser, "") << "no chromium on PATH: ./scripts/setup installs it";
    std::string text = "name,part,count,mode,width,clock_a_mhz,enable_a\n";
    for (int i = 0; i < 1200; ++i) {
        text += "m" + std::to_string(i) + (i % 2 != 0 ? ",tstp-2," : ",tst5a-1,") +
                std::to_string(i % 5 + 1) + (i % 6 != 0 ? ",RAMB18,18," : ",RAMB36,36,") +
                std::to_string(100 + i * 7 % 250) + (i % 400 == 7 ? ",1.5\n" : ",\n");
    }
    text += "bad,tst5a-1,1,RAMB72,,,\nbad2,tst5a-1,1,RAMB72,,,\n";
    const std::string design = test::writeTempFile("browser-board.csv", text);
    const std::string html = design + ".html";
    const test::ProgramRun batch =
        test::runTessarel(test::withDevices({"batch", design, "--format", "json", "--html", html}));
    ASSERT_EQ(batch.status, 1) << batch.err;
    const nlohmann::json json = nlohmann::json::parse(batch.out);
    const nlohmann::json& rows = json["rows"];
    ASSERT_EQ(rows.size(), 1200u);

    char pattern[] = "/tmp/tessarel-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const auto dom = [&](const std::string& name, const std::string& url) {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(runBrowser(browser, dir + "/profile", {"--dump-dom"}, url, path), 0)
            << readFile(path + ".err");
        return readFile(path);
    };

    // The first page, each row with its cells as the JSON output has them.
    const std::string page = dom("page.html", "file://" + html);
    const std::string table = section(page, "row-table");
    EXPECT_NE(table.find("<th class=\"sortable\" tabindex=\"0\">Part</th>"), std::string::npos);
    const std::regex rowPattern("<tr data-line=\"([0-9]+)\"( class=\"has-messages\")?>(.*?)</tr>");
    std::size_t shown = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), rowPattern);
         it != std::sregex_iterator(); ++it, ++shown) {
        ASSERT_LT(shown, rows.size());
        const nlohmann::json& row = rows[shown];
        SCOPED_TRACE(row["line"].dump());
        EXPECT_EQ((*it)[1], row["line"].dump());
        EXPECT_EQ((*it)[2].matched, !row["messages"].empty());
        const std::string cells = (*it)[3];
        const std::vector<std::string> texts = matches(cells, "<td[^>]*>([^<]*)</td>");
        ASSERT_EQ(texts.size(), 11u) << cells;
        EXPECT_EQ(texts[1], row["part"]);
        EXPECT_EQ(texts[2], row["name"]);
        EXPECT_EQ(texts[3], row["count"].dump());
        EXPECT_EQ(texts[4], row["mode"]);
        const char* powers[] = {"powerW", "portAW", "portBW", "routingW", "totalW"};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(texts[5 + k], withUnit(row[powers[k]].get<double>(), "W")) << powers[k];
        EXPECT_EQ(texts[10],
                  fixedText(row["totalW"].get<double>() / json["totalW"].get<double>() * 100.0, 1) +
                      " %");
    }
    EXPECT_EQ(shown, 500u);
    EXPECT_NE(table.find(">Rows 1\u2013500 of 1200<"), std::string::npos);
    EXPECT_NE(table.find(">Next</button>"), std::string::npos);

    // The errors (the second says what the first says), then a line per
    // message of a row.
    const std::string problems = section(page, "problems-list");
    for (const char* line : {"1202", "1203"}) {
        EXPECT_EQ(
            occurrences(problems, std::string("<tr class=\"error\"><td class=\"num\">") + line +
                                      "</td><td class=\"name\"></td><td "
                                      "class=\"message\">" +
                                      json["errors"][0]["message"].get<std::string>()),
            1u)
            << line;
    }
    std::size_t messages = 0;
    for (const nlohmann::json& row : rows)
        messages += row["messages"].size();
    EXPECT_GT(messages, 0u);
    EXPECT_EQ(occurrences(problems, "<tr class=\"message-row\">"), messages);

    // Sorted by the total, largest first, over every row: the first page of that order.
    std::vector<std::pair<double, std::string>> byTotal;
    for (const nlohmann::json& row : rows)
        byTotal.emplace_back(row["totalW"].get<double>(), row["line"].dump());
    std::stable_sort(byTotal.begin(), byTotal.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::vector<std::string> sorted =
        matches(section(dom("sorted.html", "file://" + html + "#sort=total:desc"), "row-table"),
                "<tr data-line=\"([0-9]+)\"");
    ASSERT_EQ(sorted.size(), 500u);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i], byTotal[i].second) << i;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace TessarelImpl::report
