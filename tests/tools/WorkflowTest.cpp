// The power engineer's workflow through the program: explaining a figure,
// what-if overrides, a board of several parts with currents and BRAM sites,
// input in spreadsheet habits, and outputs that read back as designs. Each
// runs the built program on the fixture devices of tests/data/tools
// (tst5a-1 and tst5a-1l: corvane5, 64 sites; tstp-2: pelmora, no sites).

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramRun.h"
#include "support/CsvRecords.h"

namespace {

using nlohmann::json;
using TessarelImpl::test::runTessarel;
using TessarelImpl::test::withDevices;
using TessarelImpl::test::writeTempFile;

// Runs the built program end to end: a test writes a small design to a temporary file, runs a
// sub-command on it, and checks exit status, standard output, standard error and any file written.
// Expected figures seldom stand in the tests as numbers; they come from a second run that must
// agree, such as an edited design, another thread count, or the first run's output read back in.
// The batch helper below serves these comparisons by asking for JSON and parsing it. It checks the
// status without stopping, so output that is not JSON ends the test through the parser's
// exception. In batch runs, status 1 goes with problems that still leave output to compare, and
// status 2 with a refused command line.
json batchJson(const std::vector<std::string>& args, int expectedStatus = 0) {
    std::vector<std::string> all = {"batch"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--format", "json"});
    const auto run = runTessarel(withDevices(all));
    EXPECT_EQ(run.status, expectedStatus) << run.err;
    return json::parse(run.out);
}

// Used where a message must be said exactly once, which a plain find cannot tell. The search
// restarts one character past each match, not past its end, so overlapping matches count too: "aa"
// in "aaa" gives 2. An empty part would match at each position, giving the text's length plus 1.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// ---------------------------------------------------------------- explain

// The explained total is the estimate's, bit for bit, over configurations
// that reach every rule: both families, ECC, single-port, an unknown width,
// a refused rate, write modes.
TEST(Workflow, ExplainedTotalIsTheEstimateBitForBit) {
    // The options are appended to the same estimate command, so an entry holds only what sets it
    // apart. Those with a value the library replaces, such as the enable rate of 1.5, end with
    // status 1 and still print a full estimate.
    const std::vector<std::vector<std::string>> configurations = {
        {"--part", "tst5a-1", "--mode", "RAMB18", "--width", "18", "--clock-a-mhz", "200",
         "--clock-b-mhz", "100"},
        {"--part", "tst5a-1l", "--mode", "RAMB36SDP", "--width", "72", "--clock-a-mhz", "250",
         "--clock-b-mhz", "250", "--ecc", "BRAM_ECC", "--write-rate-a", "1", "--write-rate-b", "0"},
        {"--part", "tst5a-1", "--mode", "FIFO36", "--width", "36", "--clock-a-mhz", "156.25",
         "--write-mode-a", "NONE", "--toggle", "0.3"},
        {"--part", "tst5a-1", "--mode", "RAMB36", "--width", "5", "--clock-a-mhz", "100",
         "--enable-a", "1.5"},
        {"--part", "tstp-2", "--mode", "RAMB18", "--width", "9", "--clock-a-mhz", "300",
         "--clock-b-mhz", "0"},
        {"--part", "tstp-2", "--mode", "RAMB18", "--width-a-read", "18", "--width-b-read", "9",
         "--clock-a-mhz", "50", "--clock-b-mhz", "400", "--toggle", "1"},
    };
    for (const auto& configuration : configurations) {
        std::vector<std::string> args = {"estimate", "--explain", "--format", "json"};
        args.insert(args.end(), configuration.begin(), configuration.end());
        const auto run = runTessarel(withDevices(args));
        SCOPED_TRACE(run.err);
        // Status 1 is let through because some of these configurations draw library messages. A
        // status of 2 stops the test here, before output that may hold no JSON is parsed.
        ASSERT_LE(run.status, 1);
        const json out = json::parse(run.out);
        const json& explain = out["explain"];
        // Exact equality, not a tolerance: the explanation must carry the very double the estimate
        // reports. A total added up again in another order could differ in the last bit and would
        // fail here, and so for both ports and the routing.
        EXPECT_EQ(explain["totalW"].get<double>(), out["powerW"].get<double>());
        EXPECT_EQ(explain["portA"]["powerW"].get<double>(), out["portAW"].get<double>());
        EXPECT_EQ(explain["portB"]["powerW"].get<double>(), out["portBW"].get<double>());
        EXPECT_EQ(explain["routing"]["powerW"].get<double>(), out["routingW"].get<double>());
    }
}

// Checks the text form of the explanation, with worked values that can be redone by hand. No
// toggle is given, so the k line shows the default of 0.5: ln(1.5) x 0.33 + 0.85 = 0.98380. The
// routed bits of port A are 18 + 8 = 26.
TEST(Workflow, ExplainShowsTheTermsAndTheirFormulas) {
    const auto run = runTessarel(
        withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB18", "--width", "18",
                     "--clock-a-mhz", "200", "--clock-b-mhz", "100", "--explain"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected lines hold the column padding and all printed digits, so a change of column
    // width or of number format fails here as well as a change of a value.
    for (const char* line :
         {"Cr                            6700  read capacitance: device-data row "
          "RAMB18_WRITE_FIRST, width 18",
          "k               0.9838034856756942  toggle factor: k = ln(t + 1) x 0.33 + 0.85",
          "a                               26  routed bits of port A: read width 18 + 8",
          "Total           0.001293975641020153  W = port B + port A + routing"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

TEST(Workflow, BatchExplainsOneRowByLineOrName) {
    const std::string design = writeTempFile("explain.csv",
                                             "name,mode,width,clock_a_mhz\nfirst,RAMB18,18,100\n"
                                             "second,RAMB36,36,200\n");
    const json byLine = batchJson({design, "--part", "tst5a-1", "--explain", "3"});
    EXPECT_FALSE(byLine["rows"][0].contains("explain"));
    EXPECT_EQ(byLine["rows"][1]["explain"]["totalW"].get<double>(),
              byLine["rows"][1]["powerW"].get<double>());
    // The same option with a name. The heading gives back the line, the name and the row's count,
    // so the reader can tell which row was picked and that the figures are for one BRAM.
    const auto byName =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--explain", "first"}));
    EXPECT_EQ(byName.status, 0);
    EXPECT_NE(byName.out.find("Row 2 (first), one BRAM of 1:\nExplanation: mode RAMB18"),
              std::string::npos)
        << byName.out;
    // "9" is neither a line with a row nor a name in this design. That is a usage error with
    // status 2, not a report that quietly lacks its explanation.
    const auto missing =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--explain", "9"}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--explain: the design has no row '9'"), std::string::npos)
        << missing.err;
}

// ---------------------------------------------------------------- what-if

TEST(Workflow, SetAndScaleOverrideEveryRowAndTheSummarySaysSo) {
    // Row b leaves clock A and the toggle rate empty on purpose, to show what scaling does to a
    // value that is not given. An empty clock stays 0, while an empty toggle scales from the
    // default: 0.5 x 0.5 = 0.25, as the edited design below writes it. In row a, 200 x 1.5 = 300
    // and 0.4 x 0.5 = 0.2.
    const std::string design = writeTempFile("whatif.csv",
                                             "name,mode,width,clock_a_mhz,clock_b_mhz,toggle\n"
                                             "a,RAMB18,18,200,100,0.4\nb,RAMB36,36,,50,\n");
    // The same as writing the values into the design.
    const std::string edited = writeTempFile("edited.csv",
                                             "name,mode,width,clock_a_mhz,clock_b_mhz,toggle\n"
                                             "a,RAMB18,18,300,250,0.2\nb,RAMB36,36,0,250,0.25\n");
    // The field name is given in mixed case here and must come back as clock_a_mhz in the list of
    // overrides. The maximum of tst5a-1 is 1.05 V, so the edited design is run at that number.
    const json what = batchJson({design, "--part", "tst5a-1", "--set", "clock_b_mhz=250", "--scale",
                                 "Clock_A_MHz=1.5", "--scale", "toggle=0.5", "--vccint", "max"});
    const json plain = batchJson({edited, "--part", "tst5a-1", "--vccint", "1.05"});
    ASSERT_EQ(what["rows"].size(), 2u);
    // The powers are compared as JSON values without a tolerance, so an override must reach the
    // library as the same number that a cell in the design would give.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(what["rows"][i]["powerW"], plain["rows"][i]["powerW"]) << i;
    EXPECT_EQ(what["vccint"], 1.05);
    EXPECT_EQ(what["overrides"],
              json::array({"clock_b_mhz=250", "clock_a_mhz x1.5", "toggle x0.5", "vccint max"}));
    // The same list in the text report. For tst5a-1l the word min becomes 0.87 V in the heading,
    // while the what-if line keeps the word that was asked.
    const auto text = runTessarel(withDevices(
        {"batch", design, "--part", "tst5a-1l", "--vccint", "min", "--set", "ecc=bram_ecc"}));
    EXPECT_NE(text.out.find("Vccint 0.87 V\nWhat-if, for every row: ecc=bram_ecc, vccint min\n"),
              std::string::npos)
        << text.out;

    // One refused override: the arguments that follow a valid batch command, and a piece of the
    // message expected on standard error.
    struct BadCase {
        std::vector<std::string> args;
        const char* err;
    };
    // One entry for each kind of refusal: an unknown field, a missing equals sign, a value the
    // field cannot take, a field that has no meaningful scale, a negative factor, and a word that
    // names no voltage.
    const BadCase bad[] = {
        {{"--set", "clk_a_mhz=1"},
         "--set: unknown field 'clk_a_mhz' (did you mean 'clock_a_mhz'?)"},
        {{"--set", "mode"}, "--set: 'mode' is not FIELD=VALUE"},
        {{"--set", "mode=RAMB63"}, "--set: unknown mode 'RAMB63' (did you mean 'RAMB36'? modes:"},
        {{"--scale", "count=2"}, "--scale: only a clock or a rate can be scaled, not count"},
        {{"--scale", "toggle=-1"}, "--scale: the factor '-1' of toggle is negative"},
        {{"--vccint", "highest"},
         "--vccint: 'highest' is neither a number of volts nor min, max or default"},
    };
    for (const BadCase& c : bad) {
        std::vector<std::string> args = {"batch", design, "--part", "tst5a-1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runTessarel(withDevices(args));
        EXPECT_EQ(run.status, 2) << c.err;
        // A substring is enough, since some messages go on after the quoted part, as the one that
        // lists the modes does. The status is checked apart, because the right words with status 0
        // would still mislead a script.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

// A scaled rate above 1 goes to the library, which falls back with its own
// message; the host says which value it used.
TEST(Workflow, ScaledRateAboveOneIsTheLibrarysToReplace) {
    // 0.8 is a valid rate by itself; only the scaling takes it to 1.6. The row is thus accepted
    // when it is read, and the value is replaced later, at the estimate.
    const std::string design = writeTempFile("rate.csv", "name,mode,enable_a\nr,RAMB36,0.8\n");
    const auto run = runTessarel(withDevices(
        {"batch", design, "--part", "tst5a-1", "--scale", "enable_a=2", "--format", "csv"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, design + ":2 (r): Warning:  Can not set enable rate to greater than 1.0\n" +
                           design +
                           ":2 (r): the library used enable_a 0.5 instead of 1.6\n"
                           "tessarel: 1 row with library messages\n");
}

// ---------------------------------------------------------------- a board

TEST(Workflow, BoardSummaryPerPartWithCurrentsAndSites) {
    // Row a has no part and takes the one from the command line, while row d names that same part,
    // so both must land in one group. Row b spells its part in capitals. Row c is on a part whose
    // device data gives no site count.
    const std::string design = writeTempFile("board.csv",
                                             "name,part,count,mode,width,clock_a_mhz,clock_b_mhz\n"
                                             "a,,2,RAMB18,18,200,100\n"
                                             "b,TST5A-1L,3,RAMB36,36,300,\n"
                                             "c,tstp-2,4,RAMB18,18,200,200\n"
                                             "d,tst5a-1,1,RAMB36SDP,72,100,100\n");
    const json out = batchJson({design, "--part", "tst5a-1"});
    ASSERT_EQ(out["rows"].size(), 4u);
    const json& parts = out["byPart"];
    ASSERT_EQ(parts.size(), 3u) << parts.dump();
    // Rows a and d together: 2 + 1 = 3 BRAMs. A count of 2 here would mean that the empty part and
    // the named one were kept as separate groups.
    EXPECT_EQ(parts["tst5a-1"]["count"], 3);
    EXPECT_EQ(parts["tst5a-1"]["sites"], 2.0);  // two 18-kbit halves and a 36-kbit block
    EXPECT_EQ(parts["tst5a-1"]["blocks18k"], 2);
    EXPECT_EQ(parts["tst5a-1"]["blocks36k"], 1);
    EXPECT_EQ(parts["tst5a-1"]["sitesAvailable"], 64);
    EXPECT_EQ(parts["tst5a-1l"]["vccint"], 0.9);  // canonical name, its own Vccint
    // An unknown number of sites is null, not 0, so that a reader does not take it for a part with
    // no room.
    EXPECT_EQ(parts["tstp-2"]["sitesAvailable"], nullptr);
    // The board's power is added up again from its parts. The JSON object hands its parts over in
    // name order, which need not be the order the program added them in, hence the small tolerance
    // on the sums.
    double boardW = 0.0;
    for (const auto& [name, part] : parts.items()) {
        const double vccint = part["vccint"].get<double>();
        // The current of a part is its power divided by its own Vccint. Dividing by the run's
        // voltage would be wrong for tst5a-1l at 0.9 V and for tstp-2 at 1.2 V.
        EXPECT_NEAR(part["vccintA"].get<double>(), part["totalW"].get<double>() / vccint, 1e-15)
            << name;
        boardW += part["totalW"].get<double>();
    }
    EXPECT_NEAR(out["totalW"].get<double>(), boardW, 1e-15);
    // Where the numbers came from: every part's device file, not the run's alone.
    ASSERT_EQ(out["source"]["devices"].size(), 3u) << out["source"].dump();
    ASSERT_EQ(out["parts"].size(), 3u);
    EXPECT_EQ(out["parts"][1]["name"], "tst5a-1l");
    EXPECT_EQ(out["parts"][1]["vccint"], 0.9);
    // Rails of different voltages: no current of the board, nor of its modes.
    EXPECT_FALSE(out.contains("vccintA")) << out.dump();
    EXPECT_FALSE(out["byMode"]["RAMB18"].contains("vccintA")) << out.dump();
    // A single row sits on one rail, so it has a current even where the board as a whole has none.
    for (const json& row : out["rows"]) {
        EXPECT_GT(row["vccintA"].get<double>(), 0.0) << row.dump();
    }
    EXPECT_FALSE(out["rows"][0].contains("part"));  // on the run's part
    EXPECT_EQ(out["rows"][1]["part"], "tst5a-1l");  // as the device file spells it

    // The same board as text, where the site line of a part with an unknown total leaves out the
    // "of 64" and gives just the sites used.
    const auto text = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    EXPECT_EQ(text.status, 0) << text.err;
    for (const char* line :
         {"tstp-2 RAMB18", "tst5a-1l total", "Board  ",
          "BRAM sites on tst5a-1: 2 of 64 used; 2 18-kbit and 1 36-kbit blocks; Vccint 1 V "
          "(default).",
          "BRAM sites on tstp-2: 2 used; 4 18-kbit and 0 36-kbit blocks; Vccint 1.2 V "
          "(default)."}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    }
    // The board's line has its power only.
    const std::size_t board = text.out.find("\nBoard ");
    ASSERT_NE(board, std::string::npos) << text.out;
    const std::string boardLine =
        text.out.substr(board + 1, text.out.find('\n', board + 1) - board - 1);
    // The last word of the line has to be the power. If a current were printed, it would follow
    // the power and become the last word instead.
    EXPECT_EQ(boardLine.substr(boardLine.rfind(' ') + 1), "21.3") << boardLine;  // W, no A

    // The empty file serves to get a path; the program then writes the summary there. The table
    // goes to a file of its own through -o, which keeps it out of the test's way.
    const std::string summaryCsv = writeTempFile("board-summary.csv", "");
    ASSERT_EQ(runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--summary",
                                       summaryCsv, "-o", writeTempFile("board-out.txt", "")}))
                  .status,
              0);
    const std::string summary = TessarelImpl::test::readFile(summaryCsv);
    EXPECT_NE(summary.find("\ntstp-2,RAMB18,4,2,,"), std::string::npos) << summary;
    // The totals of the whole board: 2 + 3 + 4 + 1 = 10 BRAMs on 2 + 3 + 2 = 7 sites. Sites
    // available stays empty, since a total over several parts would say nothing about whether each
    // one fits.
    const std::size_t all = summary.find("\nall,all,10,7,,");
    ASSERT_NE(all, std::string::npos) << summary;
    // This is the last line of the file and it ends in an empty current field, so the comma stands
    // right before the newline.
    EXPECT_EQ(summary.substr(summary.size() - 2), ",\n") << summary;  // W only
}

// A board whose rows all name their parts: every output says which parts,
// families and Vccints, and where the numbers came from, for each part.
TEST(Workflow, BoardWithoutARunPartNamesEveryPart) {
    const std::string design = writeTempFile("own-parts.csv",
                                             "name,part,count,mode,width,clock_a_mhz\n"
                                             "b,TST5A-1L,3,RAMB36,36,300\n"
                                             "c,tstp-2,4,RAMB18,18,200\n");
    // No --part is given, so nothing stands in for a part of the run. The keys at the top must be
    // absent rather than empty or zero, and what they would say moves to the list of parts.
    const json out = batchJson({design});
    EXPECT_FALSE(out.contains("part")) << out.dump();  // no part of its own, not ""
    EXPECT_FALSE(out.contains("vccint")) << out.dump();
    ASSERT_EQ(out["parts"].size(), 2u) << out.dump();
    // The expected order is that in which the rows first name the parts. The same index is used
    // for the list of parts and for the list of device files, so the two must keep the same order.
    const std::pair<const char*, double> expected[] = {{"tst5a-1l", 0.9}, {"tstp-2", 1.2}};
    for (std::size_t i = 0; i < 2; ++i) {
        const json& part = out["parts"][i];
        EXPECT_EQ(part["name"], expected[i].first);
        EXPECT_NE(part["family"], "");
        EXPECT_EQ(part["vccint"], expected[i].second);
        EXPECT_EQ(part["vccintSource"], "default");
        EXPECT_NE(part["deviceFile"], "");
        // A SHA-256 written in hexadecimal has 64 characters: 32 bytes at two digits each. The
        // length is checked and not the value, so an edit to a device file does not break this
        // test.
        EXPECT_EQ(part["sha256"].get<std::string>().size(), 64u);
        EXPECT_NEAR(part["vccintA"].get<double>(),
                    part["totalW"].get<double>() / expected[i].second, 1e-15);
        EXPECT_EQ(out["source"]["devices"][i]["part"], expected[i].first);
    }
    // The HTML report names every part with its Vccint and its own current.
    const std::string page = writeTempFile("own-parts.html", "");
    ASSERT_EQ(runTessarel(withDevices({"batch", design, "--html", page, "-o",
                                       writeTempFile("own-parts.txt", "")}))
                  .status,
              0);
    const std::string html = TessarelImpl::test::readFile(page);
    for (const char* shown :
         {"<span id=\"part\">tst5a-1l, tstp-2</span>", "tst5a-1l: 0.9 V (default)<br>tstp-2: 1.2 V",
          "id=\"total-a\" data-a=\"\">tst5a-1l: ", "<dt>Tessarel</dt><dd>1"}) {
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    }
    // With no part for the run there is no voltage for the run either. A default of zero that
    // leaked into the page would show up as " 0 V".
    EXPECT_EQ(html.find(" 0 V"), std::string::npos);
    // A design of one part named by its rows has that part at the top.
    const std::string single =
        writeTempFile("one-own-part.csv", "name,part,mode\nb,TST5A-1L,RAMB36\n");
    // With just one part in the design there is no doubt about the rail, so the part, its Vccint
    // and a total current are given at the top again, though no --part was passed.
    const json one = batchJson({single});
    EXPECT_EQ(one["part"], "tst5a-1l");
    EXPECT_EQ(one["vccint"], 0.9);
    EXPECT_EQ(one["parts"].size(), 1u);
    EXPECT_TRUE(one.contains("vccintA"));
}

// --vccint per part: PART=V, all=V, or V alone for a design of one part;
// every refusal names its part, and a part whose value was refused says it
// is on its default.
TEST(Workflow, VccintIsAskedOfEachPart) {
    const std::string board = writeTempFile("vccint-board.csv",
                                            "name,part,mode,clock_a_mhz\n"
                                            "a,tst5a-1,RAMB36,200\n"
                                            "b,tst5a-1l,RAMB36,200\n");
    const std::string single = writeTempFile("vccint-one.csv", "name,mode\na,RAMB36\n");
    // One batch command with the Vccint it should leave on each part. An empty list of voltages
    // marks a command that is refused, for which there is no JSON to read.
    struct Case {
        std::vector<std::string> args;
        int status;
        // Per part, in order: name, Vccint and where it came from.
        std::vector<std::tuple<const char*, double, const char*>> vccints;
        const char* err;  // a line of standard error, or ""
    };
    // The source tells who chose the value, not whether it differs from the default: all=default
    // still counts as "option". With all=1.0 the range of tst5a-1l, 0.87 to 0.93, refuses the
    // value. That part falls back to 0.9 with source "default" and status 1, while tst5a-1 accepts
    // it.
    const Case cases[] = {
        {{board, "--vccint", "tst5a-1l=0.92"},
         0,
         {{"tst5a-1", 1.0, "default"}, {"tst5a-1l", 0.92, "option"}},
         ""},
        {{board, "--vccint", "TST5A-1=max", "--vccint", "tst5a-1l=min"},
         0,
         {{"tst5a-1", 1.05, "option"}, {"tst5a-1l", 0.87, "option"}},
         ""},
        {{board, "--vccint", "all=default"},
         0,
         {{"tst5a-1", 1.0, "option"}, {"tst5a-1l", 0.9, "option"}},
         ""},
        {{single, "--part", "tst5a-1", "--vccint", "0.96"}, 0, {{"tst5a-1", 0.96, "option"}}, ""},
        {{board, "--vccint", "all=1.0"},
         1,
         {{"tst5a-1", 1.0, "option"}, {"tst5a-1l", 0.9, "default"}},
         "tessarel: part tst5a-1l: WARNING: Vccint value must be between 0.870000 - 0.930000\n"},
        {{board, "--vccint", "0.9"},
         2,
         {},
         "tessarel: --vccint 0.9 V: the design has several parts (tst5a-1, tst5a-1l): name the "
         "part (--vccint tst5a-1l=V) or write --vccint all=V\n"},
        {{board, "--vccint", "tst5a-2=1"},
         2,
         {},
         "--vccint: part tst5a-2 is not a part of the design"},
        {{board, "--vccint", "tst5a-1=fast"},
         2,
         {},
         "--vccint: part tst5a-1: 'fast' is neither a number of volts nor min, max or default"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"batch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--format", "json"});
        // The trace reads the third argument, so a case needs at least three: the design, an
        // option and its value.
        SCOPED_TRACE(c.args[2] + " " + c.args.back());
        const auto run = runTessarel(withDevices(args));
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty expected message is found at position 0 in any text, so the cases without a
        // message pass this line. It does not show that standard error was empty.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.vccints.empty())
            continue;
        const json out = json::parse(run.out);
        ASSERT_EQ(out["parts"].size(), c.vccints.size()) << run.out;
        for (std::size_t i = 0; i < c.vccints.size(); ++i) {
            EXPECT_EQ(out["parts"][i]["name"], std::get<0>(c.vccints[i]));
            EXPECT_EQ(out["parts"][i]["vccint"], std::get<1>(c.vccints[i]));
            EXPECT_EQ(out["parts"][i]["vccintSource"], std::get<2>(c.vccints[i]));
        }
    }
    // A bare value on a board is refused alone, whether or not the first part
    // would have refused it (0.9 is outside tst5a-1's range); on one part, the
    // part's refusal is said.
    const std::string bareOnBoard =
        "tessarel: --vccint 0.9 V: the design has several parts (tst5a-1, tst5a-1l): name the "
        "part (--vccint tst5a-1l=V) or write --vccint all=V\n";
    // Here the whole of standard error is compared, which the substring check above cannot
    // replace: it proves that no refusal from the first part comes before or after the usage
    // error. One case adds a run part and four threads, which must not change the text.
    const std::pair<std::vector<std::string>, std::string> bareCases[] = {
        {{board, "--vccint", "0.9"}, bareOnBoard},
        {{board, "--vccint", "0.9", "--part", "tst5a-1", "-j", "4"}, bareOnBoard},
        {{single, "--part", "tst5a-1", "--vccint", "0.9"},
         "tessarel: part tst5a-1: WARNING: Vccint value must be between 0.950000 - 1.050000\n"
         "tessarel: part tst5a-1: Setting it to the device default of 1.000000 V.\n"
         "tessarel: the Vccint of a part was refused\n"},
    };
    for (const auto& [args, err] : bareCases) {
        std::vector<std::string> all = {"batch"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(runTessarel(withDevices(all)).err, err) << args.back();
    }
}

TEST(Workflow, BoardRowsNeedAPartAndMayNotOverfillIt) {
    // The first row has a part and the second has none, so the message counts one row. A single
    // row without a part is enough to refuse the whole run with status 2.
    const std::string noPart = writeTempFile("nopart.csv", "mode,part\nRAMB36,tst5a-1\nRAMB36,\n");
    const auto missing = runTessarel(withDevices({"batch", noPart}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find(
                  "no part: give --part NAME, or a part for each row ('part' column or key); 1 row "
                  "names no part"),
              std::string::npos)
        << missing.err;
    // Rows, none with a part: the usage error alone, no output of rows.
    const std::string rowsOnly = writeTempFile("rows-no-part.csv", "name,mode\nr,RAMB36\n");
    // Each format is tried because each has its own opening, such as a CSV header or a JSON brace.
    // None of it may be printed before the missing part is found, or a script would read an empty
    // result.
    for (const char* format : {"text", "csv", "json"}) {
        const auto none = runTessarel(withDevices({"batch", rowsOnly, "--format", format}));
        EXPECT_EQ(none.status, 2) << format;
        EXPECT_EQ(none.out, "") << format;
        EXPECT_EQ(none.err,
                  "tessarel: no part: give --part NAME, or a part for each row ('part' column or "
                  "key)\n")
            << format;
    }

    // The sites are summed over the part's rows: 60 blocks of 36 kbit and 9 halves make 60 + 9 / 2
    // = 64.5, just over the 64 of tst5a-1. Neither row is too large alone. The third row names a
    // part that the device path lacks.
    const std::string full = writeTempFile(
        "full.json", R"({"brams": [{"part": "tst5a-1", "mode": "RAMB36", "count": 60},)"
                     R"( {"part": "tst5a-1", "mode": "RAMB18", "count": 9},)"
                     R"( {"part": "cv5m40", "mode": "RAMB36"}]})");
    const auto over = runTessarel(withDevices({"batch", full}));
    // Status 1 and not 2: the estimates are still printed, with the overfull part marked in the
    // report. The problem is said once for the part, though two rows share in it.
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(
        occurrences(over.err, "part tst5a-1: the design needs 64.5 BRAM sites, the part has 64"),
        1u)
        << over.err;
    EXPECT_NE(
        over.err.find("brams[2]: part 'cv5m40' is not on the device path; 'tessarel parts' lists"),
        std::string::npos)
        << over.err;
    EXPECT_NE(over.out.find("(MORE THAN THE PART HAS)"), std::string::npos) << over.out;
}

// A board on several threads gives what it gives on one: rows on their own
// parts, unknown parts, modes a part lacks, replaced values, the summary.
TEST(Workflow, BoardIsTheSameOnOneThreadAndOnSeveral) {
    std::string text = "name,part,count,mode,width,clock_a_mhz,toggle\n";
    // Five kinds of row take turns, so each comes up 60 times and neighbouring rows are on
    // different parts. That mixes good rows, replaced values and failing rows in whatever share a
    // thread is given. The toggle of 3 in row b is a rate the library has to replace.
    for (int i = 0; i < 300; ++i) {
        const char* rows[] = {"a,,2,RAMB18,18,200,\n", "b,TST5A-1L,3,RAMB36,36,300,3\n",
                              "c,tstp-2,1,RAMB18,9,100,\n", "d,nosuch,1,RAMB36,36,100,\n",
                              "e,tstp-2,1,FIFO36,36,100,\n"};
        text += rows[i % 5];
    }
    const std::string design = writeTempFile("threads.csv", text);
    for (const char* format : {"json", "text"}) {
        // The one-thread run is the reference. Both output streams are compared in full, so the
        // order of rows and of messages must not depend on which thread ends first.
        const auto one = runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--vccint",
                                                  "all=max", "--format", format, "--jobs", "1"}));
        const auto several =
            runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--vccint", "all=max",
                                     "--format", format, "--jobs", "3"}));
        EXPECT_EQ(one.status, 1) << format;
        EXPECT_EQ(several.status, one.status) << format;
        EXPECT_EQ(several.out, one.out) << format;
        EXPECT_EQ(several.err, one.err) << format;
    }
    // The HTML report's rows are made on the estimating threads: the same page.
    ::setenv("SOURCE_DATE_EPOCH", "0", 1);
    std::string pages[2];
    for (int jobs : {1, 3}) {
        const std::string page = writeTempFile("threads.html", "");
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv", "--jobs",
                                 std::to_string(jobs), "--html", page}));
        // The page is read inside the loop because both runs use the same file name, and the
        // second would otherwise replace the first before it was kept.
        pages[jobs == 1 ? 0 : 1] = TessarelImpl::test::readFile(page);
    }
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(pages[1], pages[0]);
    EXPECT_NE(pages[0].find("<th>Part</th>"), std::string::npos);
    EXPECT_NE(pages[0].find("\n[299,\"tstp-2\","), std::string::npos);  // the row's data
}

// Two runs of a board compare part by part: one part's device file edited,
// another's Vccint changed, each said of its own part.
TEST(Workflow, DiffOfTwoBoardRunsComparesEveryPart) {
    // The call reserves a name by making a file there. The file has to go before the copy, which
    // makes a directory at that path. The test edits the copy, so the shared fixture devices stay
    // as they are for the other tests.
    const std::string devices = writeTempFile("diff-devices", "");
    std::filesystem::remove(devices);
    std::filesystem::copy(TessarelImpl::test::kDevices, devices,
                          std::filesystem::copy_options::recursive);
    const std::string design = writeTempFile("diff-board.csv",
                                             "name,part,mode,clock_a_mhz\n"
                                             "a,tst5a-1,RAMB36,200\n"
                                             "b,tstp-2,RAMB18,100\n");
    // Passes its own --device-path with the copied directory instead of going through withDevices,
    // so that both runs read the device files which this test edits between them.
    const auto run = [&](const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = {
            "batch", design, "--device-path", devices, "--format", "json", "-o", out};
        args.insert(args.end(), more.begin(), more.end());
        return runTessarel(args).status;
    };
    const std::string before = writeTempFile("diff-board-old.json", "");
    const std::string after = writeTempFile("diff-board-new.json", "");
    ASSERT_EQ(run(before, {}), 0);
    const std::string edited = devices + "/tstp.json";
    std::string text = TessarelImpl::test::readFile(edited);
    const std::size_t factor = text.find("\"BRAM_SCALING_FACTOR\": \"1.0\"");
    ASSERT_NE(factor, std::string::npos);
    text.replace(factor, 30, "\"BRAM_SCALING_FACTOR\": \"1.5\"");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // next run therefore reads the complete file.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << text;
    // The second run changes two things at once, on different parts: the device data of tstp-2 and
    // the voltage of tst5a-1. 1.02 V is within the range of tst5a-1, so the run ends with status
    // 0.
    ASSERT_EQ(run(after, {"--vccint", "tst5a-1=1.02"}), 0);

    // No device path is passed: the two result files have to carry what the comparison needs.
    // Status 1 here means that differences were found, not that the run failed.
    const auto diff = runTessarel({"diff", before, after});
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(diff.out.find("not compared"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("Part tst5a-1: Vccint differs"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("Part tstp-2: device data differ"), std::string::npos) << diff.out;
}

// ---------------------------------------------------------------- forgiving input

TEST(Workflow, SpreadsheetExportsReadAsTheirCommaTwins) {
    // The plain form that all variants must match: point decimals, clocks in MHz and rates as
    // fractions.
    const std::string canonical =
        "name,mode,clock_a_mhz,clock_b_mhz,enable_a,write_rate_b\n"
        "x,RAMB36,156.25,1000,0.25,0.5\n";
    const json expected = batchJson({writeTempFile("plain.csv", canonical), "--part", "tst5a-1"});
    // Each cell comes out at the plain value: "156,25" is 156.25 where semicolons separate the
    // cells, 1 GHz and 1000000 kHz are both 1000 MHz, 25% is 0.25, and "0,5" and 50 % are 0.5. The
    // mode in small letters and the padded headers must be recognised as well.
    const std::string variants[] = {
        // semicolons with decimal commas, names in other case and padded
        " Name ; MODE ;Clock_A_MHz;clock_b_mhz;enable_a;write_rate_b\nx;ramb36;156,25;1 "
        "GHz;25%;\"0,5\"\n",
        // tabs, units
        "name\tmode\tclock_a_mhz\tclock_b_mhz\tenable_a\twrite_rate_b\nx\tRAMB36\t156."
        "25MHz\t1000000 kHz\t0.25\t50 %\n",
    };
    for (const std::string& text : variants) {
        const json out = batchJson({writeTempFile("variant.csv", text), "--part", "tst5a-1"});
        // The number of rows is checked before the first is read, and the errors are shown with
        // it, so a variant that was refused tells why instead of failing on a missing element.
        ASSERT_EQ(out["rows"].size(), 1u) << text << out["errors"].dump();
        EXPECT_EQ(out["rows"][0]["powerW"], expected["rows"][0]["powerW"]) << text;
    }
    // The JSON twin gives its part inside the design, so no --part is passed. It mixes text with
    // units and bare numbers, and its keys differ in case and padding.
    const json fromJson = batchJson({writeTempFile(
        "keys.json", R"({"Part": "TST5A-1", "BRAMS": [{" name ": "x", "Mode": "RAMB36",)"
                     R"( "clock_a_mhz": "156.25 MHz", "CLOCK_B_MHZ": "1GHz",)"
                     R"( "enable_a": "25%", "write_rate_b": 0.5}]})")});
    EXPECT_EQ(fromJson["part"], "tst5a-1");
    EXPECT_EQ(fromJson["rows"][0]["powerW"], expected["rows"][0]["powerW"]);
}

// An unknown column or key: the nearest name suggested, the rest of the row
// still estimated, in CSV and JSON alike.
TEST(Workflow, UnknownNamesSuggestTheNearestAlikeInCsvAndJson) {
    const json csv =
        batchJson({writeTempFile("typo.csv", "mode,clk_a_mhz\nRAMB36,200\nRAMB36,100\n"), "--part",
                   "tst5a-1"},
                  1);
    const json js =
        batchJson({writeTempFile("typo.json", R"({"brams": [{"mode": "RAMB36", "clk_a_mhz": 200},)"
                                              R"( {"mode": "RAMB36", "clk_a_mhz": 100}]})"),
                   "--part", "tst5a-1"},
                  1);
    EXPECT_EQ(csv["rows"].size(), 2u);
    EXPECT_EQ(js["rows"].size(), 2u);
    EXPECT_EQ(csv["errors"],
              json::parse(R"([{"line": 1, "message": "unknown column 'clk_a_mhz' (did you mean )"
                          R"('clock_a_mhz'?); its cells are ignored"}])"));
    EXPECT_EQ(js["errors"],
              json::parse(R"([{"line": 0, "message": "unknown key 'clk_a_mhz' (did you mean )"
                          R"('clock_a_mhz'?); it is ignored"}])"));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // On the command line the same kind of slip is refused with status 2, unlike in a design,
    // where the rest can still be used. A part has a list of near names instead of one suggestion,
    // since "tst5a" is equally a start of two parts.
    const Case cases[] = {
        {{"estimate", "--part", "tst5a", "--mode", "RAMB36"},
         2,
         "part 'tst5a' is not on the device path (near: tst5a-1, tst5a-1l); 'tessarel parts' lists "
         "the parts"},
        {{"estimate", "--part", "tst5a-1", "--mode", "RAMB63"}, 2, "did you mean 'RAMB36'?"},
        {{"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--write-mode-a", "READFIRST"},
         2,
         "did you mean 'READ_FIRST'?"},
        {{"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--ecc", "BRAM_EC"},
         2,
         "did you mean 'BRAM_ECC'?"},
        {{"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--clock-a-mhz", "fast"},
         2,
         "clock_a_mhz 'fast' is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)"},
        {{"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--enable-a", "half"},
         2,
         "enable_a 'half' is not a number (a rate is a fraction, or a percentage such as 50%)"},
    };
    for (const Case& c : cases) {
        const auto run = runTessarel(withDevices(c.args));
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

TEST(Workflow, MessagesThatHelp) {
    // Nothing clocked: the dynamic power is 0, and the program says why.
    const auto idle =
        runTessarel(withDevices({"estimate", "--part", "TST5A-1", "--mode", "RAMB36"}));
    EXPECT_EQ(idle.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the first
    // line of the report. The part was typed in capitals and must be shown as the device file
    // spells it.
    EXPECT_EQ(idle.out.rfind("Part       tst5a-1 (corvane5)", 0), 0u) << idle.out;
    EXPECT_NE(idle.out.find("Note: neither port is clocked, so the dynamic power is 0"),
              std::string::npos);
    // One clocked port is enough to drop the note, and port B is used so that a check on port A
    // alone would be noticed. The key must be absent, not an empty list.
    const auto clocked =
        runTessarel(withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36",
                                 "--clock-b-mhz", "10", "--format", "json"}));
    EXPECT_FALSE(json::parse(clocked.out).contains("notes"));

    // A missing device path entry: exit 2, named once.
    const auto parts = runTessarel(
        {"parts", "--device-path",
         "/nonexistent/devices:" + std::string(TESSAREL_TEST_DATA_DIR) + "/tools/devices"});
    EXPECT_EQ(parts.status, 2);
    EXPECT_EQ(occurrences(parts.err, "/nonexistent/devices"), 1u) << parts.err;
    EXPECT_NE(parts.out.find("tst5a-1"), std::string::npos);

    // Every sub-command's help names its exit statuses.
    for (const char* command : {"parts", "estimate", "batch", "check-devices"}) {
        // Run without any devices: help has to work before a device path is set up.
        const auto help = runTessarel({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << command << "\n"
                                                                       << help.out;
    }
}

// ---------------------------------------------------------------- round trip

// design -> --with-inputs -> design -> the same estimates, bit for bit, from
// CSV and from JSON; the library's fallbacks and the overrides are written as
// used, so the output needs neither again.
// design -> output -> design -> output: the second output is the first, for
// rows that give no widths nor rates (the library's defaults written as used),
// on one part and on a board.
TEST(Workflow, OutputsWithInputsReadBackBitForBit) {
    const std::string single =
        writeTempFile("defaults.csv", "name,mode,clock_a_mhz\nr,RAMB36,200\ns,FIFO36,100\n");
    const std::string board = writeTempFile("defaults-board.csv",
                                            "name,part,mode,clock_a_mhz\n"
                                            "r,tst5a-1,RAMB36,200\n"
                                            "s,tstp-2,RAMB18,100\n"
                                            "t,tst5a-1l,RAMB36SDP,50\n");
    // A design, the options for its first run, and the formats to try. The options go to the first
    // run alone; the second must find the part and the voltages in the file.
    struct Case {
        std::string design;
        std::vector<std::string> args;
        std::vector<const char*> formats;
    };
    // Each row's Vccint is written as used ("vccint"), JSON also keeps each part's.
    const Case cases[] = {
        {single, {"--part", "tst5a-1"}, {"csv", "json"}},
        {single, {"--part", "tst5a-1", "--vccint", "0.96"}, {"csv", "json"}},
        {board, {}, {"csv", "json"}},
        {board, {"--vccint", "tst5a-1=1.02", "--vccint", "tstp-2=max"}, {"csv", "json"}},
    };
    for (const Case& c : cases) {
        const std::string& design = c.design;
        for (const char* format : c.formats) {
            SCOPED_TRACE(design + " " + format + " " + std::to_string(c.args.size()));
            std::vector<std::string> args = {"batch", design, "--with-inputs", "--format", format};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto first = runTessarel(withDevices(args));
            ASSERT_EQ(first.status, 0) << first.err;
            const std::string again =
                writeTempFile(std::string("defaults-again.") + format, first.out);
            // No --part and no --vccint here. If a default or an override had been left out of the
            // first output, this run would fail or give other numbers.
            const auto second =
                runTessarel(withDevices({"batch", again, "--with-inputs", "--format", format}));
            ASSERT_EQ(second.status, 0) << second.err;
            EXPECT_EQ(second.err, "");
            // The CSV must be the same to the last byte. The JSON also records how its values came
            // about, which rightly changes on reading back, so those entries are removed before it
            // is compared.
            if (std::string(format) == "csv") {
                EXPECT_EQ(second.out, first.out);
                continue;
            }
            json before = json::parse(first.out);
            json after = json::parse(second.out);
            // The loop runs over pointers so that the entries are removed from the two documents
            // themselves and not from copies.
            for (json* out : {&before, &after}) {
                // Read back, a part's Vccint is the design's own.
                for (auto& entry : (*out)["parts"])
                    entry.erase("vccintSource");
                for (auto& entry : (*out)["byPart"])
                    entry.erase("vccintSource");
                for (auto& row : (*out)["rows"])
                    row.erase("line");    // the design's line, then its index in "brams"
                out->erase("overrides");  // what was asked, not what the numbers are
            }
            EXPECT_EQ(after, before);
        }
    }
}

// A row's vccint is its part's Vccint: the first row of a part sets it, a
// row that gives another is a problem that names the part and both values
// (the same on one thread and on several), and --vccint wins over the column.
TEST(Workflow, RowsOfAPartGiveOneVccint) {
    const std::string design = writeTempFile("row-vccint.csv",
                                             "name,part,vccint,mode,clock_a_mhz\n"
                                             "a,tst5a-1,0.96,RAMB36,200\n"
                                             "b,tst5a-1,0.97,RAMB36,200\n"
                                             "c,tstp-2,max,RAMB18,100\n"
                                             "d,tst5a-1,0.96,RAMB18,100\n");
    const json one = batchJson({design, "-j", "1"}, 1);
    EXPECT_EQ(batchJson({design, "-j", "3"}, 1), one);
    ASSERT_EQ(one["errors"].size(), 1u) << one["errors"].dump();
    EXPECT_EQ(one["errors"][0]["line"], 3);
    EXPECT_EQ(one["errors"][0]["message"],
              "part tst5a-1: vccint 0.97 differs from the part's 0.96 (the rows of a part take one "
              "Vccint)");
    ASSERT_EQ(one["parts"].size(), 2u);
    EXPECT_EQ(one["parts"][0]["vccint"], 0.96);
    EXPECT_EQ(one["parts"][0]["vccintSource"], "design");
    EXPECT_EQ(one["parts"][1]["vccintSource"], "design");
    EXPECT_EQ(one["rows"].size(), 3u);

    // With an option for the part, the column is no longer compared for it. Row b is therefore not
    // a problem any more: four rows are estimated and the status is 0.
    const json chosen = batchJson({design, "--vccint", "tst5a-1=1.0"}, 0);
    EXPECT_EQ(chosen["parts"][0]["vccint"], 1.0);
    EXPECT_EQ(chosen["parts"][0]["vccintSource"], "option");
    EXPECT_EQ(chosen["rows"].size(), 4u);

    // A value the part's range refuses is the row's problem, by its part.
    const std::string refused =
        writeTempFile("row-vccint-refused.csv", "name,vccint,mode\nr,5,RAMB36\n");
    // 5 V lies far outside the 0.95 to 1.05 of tst5a-1. The check looks at the start of the
    // message, which names the part and the column; the words after it are left open.
    const json out = batchJson({refused, "--part", "tst5a-1"}, 1);
    ASSERT_EQ(out["errors"].size(), 1u);
    EXPECT_EQ(out["errors"][0]["message"].get<std::string>().rfind("part tst5a-1: vccint: ", 0), 0u)
        << out["errors"].dump();
}

// A row that gives no vccint takes its part's Vccint as the part's first
// row settled it, on any number of threads (a board long enough for rows of
// a part to be estimated before its first row is handed on), from CSV and
// JSON, and read back through --with-inputs.
TEST(Workflow, ARowWithoutVccintTakesItsPartsVccint) {
    // tst5a-1: its first row gives 0.96, the others none (a few the same);
    // tst5a-1l: its first row gives none (its default, 0.9), so a later 0.92
    // is a problem.
    std::string csv = "name,part,vccint,mode,clock_a_mhz\n";
    std::string jsonRows;
    std::size_t problems = 0;
    for (int i = 0; i < 4000; ++i) {
        // One row in three is on tst5a-1l, starting with row 1, and the others are on tst5a-1. The
        // parts are interleaved, so on several threads the later rows of a part can be ready
        // before its first row has settled the voltage.
        const char* part = i % 3 == 1 ? "tst5a-1l" : "tst5a-1";
        const char* vccint = i == 0                          ? "0.96"
                             : i % 3 == 0 && i % 1000 == 999 ? "0.96"
                             : i % 3 == 1 && i % 1000 == 700 ? "0.92"
                                                             : "";
        // The condition adds 0 or 1, so the expected number follows the pattern above. A remainder
        // of 700 comes up at 700, 1700, 2700 and 3700, and only 700 and 3700 also leave 1 when
        // divided by 3, which makes two problems.
        problems += *vccint && i % 3 == 1;
        const std::string name = "r" + std::to_string(i);
        csv += name + "," + part + "," + vccint + ",RAMB36,200\n";
        // The same rows are written as JSON next to the CSV. The vccint key is left out when there
        // is no value, which is the counterpart of an empty cell.
        jsonRows += std::string(i ? ", " : "") + R"({"name": ")" + name + R"(", "part": ")" + part +
                    R"(", "mode": "RAMB36", "clock_a_mhz": 200)" +
                    (*vccint ? std::string(R"(, "vccint": )") + vccint : "") + "}";
    }
    const std::string designs[] = {
        writeTempFile("settled.csv", csv),
        writeTempFile("settled.json", "{\"brams\": [" + jsonRows + "]}")};
    for (const std::string& design : designs) {
        SCOPED_TRACE(design);
        const json one = batchJson({design, "--with-inputs", "-j", "1"}, 1);
        // Eight threads against one, compared as parsed JSON. The text report is compared as well,
        // because it is put together by other code than the JSON output.
        EXPECT_EQ(batchJson({design, "--with-inputs", "-j", "8"}, 1), one);
        const auto text = runTessarel(withDevices({"batch", design, "-j", "1"}));
        EXPECT_EQ(runTessarel(withDevices({"batch", design, "-j", "8"})).out, text.out);
        ASSERT_EQ(one["parts"].size(), 2u);
        EXPECT_EQ(one["parts"][0]["vccint"], 0.96);
        EXPECT_EQ(one["parts"][0]["vccintSource"], "design");
        EXPECT_EQ(one["parts"][1]["vccint"], 0.9);
        ASSERT_EQ(one["errors"].size(), problems) << one["errors"].dump();
        EXPECT_EQ(one["errors"][0]["message"],
                  "part tst5a-1l: vccint 0.92 differs from the part's 0.9 (the rows of a part take "
                  "one Vccint)");
        // All rows have the same mode and clock, so on tst5a-1 each must give the power of the
        // first row. A row estimated too early, at the default of 1.0 V, would show up here.
        const json& first = one["rows"][0];
        for (const json& row : one["rows"]) {
            if (row["part"] == "tst5a-1") {
                ASSERT_EQ(row["vccint"], 0.96) << row.dump();
                ASSERT_EQ(row["powerW"], first["powerW"]) << row.dump();
            } else {
                ASSERT_EQ(row["vccint"], 0.9) << row.dump();
            }
        }
        // Read back, every row gives the Vccint it was estimated at: the
        // same rows, no problem (the sites are over-used, as before).
        const auto written =
            runTessarel(withDevices({"batch", design, "--with-inputs", "--format", "csv"}));
        // The status stays 1 though no row is refused: 2667 blocks of 36 kbit are on tst5a-1,
        // which has 64 sites. The empty list of errors is therefore what shows that the voltages
        // were read back without a conflict.
        const json back =
            batchJson({writeTempFile("settled-again.csv", written.out), "--with-inputs"}, 1);
        EXPECT_EQ(back["errors"], json::array());
        json rows = one["rows"];
        json rowsBack = back["rows"];
        // The lines differ by design: the two refused rows are not in the file read back, so the
        // rows after them have moved up.
        for (json* each : {&rows, &rowsBack}) {
            for (json& row : *each)
                row.erase("line");
        }
        EXPECT_TRUE(rowsBack == rows);
    }
    // A Vccint that the design gives its part holds for every row: a first
    // row that gives another is a problem, the rows after it take the design's.
    std::string rows;
    // The first row is the one that disagrees. If it could settle the voltage, as it does where
    // the design gives none, 0.97 would spread to the rows after it and the design's 0.96 would
    // lose.
    for (int i = 0; i < 2000; ++i) {
        rows += std::string(i ? ", " : "") + R"({"mode": "RAMB36", "clock_a_mhz": 200)" +
                (i == 0 ? R"(, "vccint": 0.97})" : "}");
    }
    const std::string given = writeTempFile(
        "given.json", R"({"part": "tst5a-1", "vccint": 0.96, "brams": [)" + rows + "]}");
    for (const char* jobs : {"1", "8"}) {
        const json out = batchJson({given, "--with-inputs", "-j", jobs}, 1);
        ASSERT_EQ(out["errors"].size(), 1u) << out["errors"].dump();
        EXPECT_EQ(out["rows"].size(), 1999u);
        for (const json& row : out["rows"])
            ASSERT_EQ(row["vccint"], 0.96) << row.dump();
    }
}

// Goes beyond the test of defaults above: the design holds replaced values, units, a percentage, a
// scaled clock, ECC, a second family and a name with a comma. The second reading must find the
// values as they were used, so nothing is replaced or scaled a second time.
TEST(Workflow, OutputsWithInputsReadBackAsTheSameDesign) {
    const std::string design =
        writeTempFile("round.csv",
                      "name,part,count,mode,width,width_b_read,clock_a_mhz,clock_b_mhz,enable_a,"
                      "write_rate_b,write_mode_a,toggle,ecc\n"
                      "plain,,2,RAMB18,18,,200MHz,100,,,,,\n"
                      "fallbacks,,1,RAMB36,5,36,250,,1.5,,read_first,2,\n"
                      "ecc,tst5a-1l,4,RAMB36SDP,72,,200,200,0.9,0,,0.25,BRAM_ECC\n"
                      "pelmora,tstp-2,3,RAMB18,9,18,300,50,,30%,,,\n"
                      "\"a, b\",,1,FIFO36,36,,156.25,250,,,NONE,,\n");
    // The scale is given to the first reading alone. Row "ecc" has clock B at 200, which is
    // written as 220; scaling again on reading back would make it 242.
    const std::vector<std::string> what = {"--part", "tst5a-1", "--scale", "clock_b_mhz=1.1"};
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> first = {"batch", design, "--with-inputs", "--format", format};
        first.insert(first.end(), what.begin(), what.end());
        const auto written = runTessarel(withDevices(first));
        ASSERT_EQ(written.status, 1) << written.err;  // the fallbacks' messages
        const std::string again = writeTempFile(std::string("again.") + format, written.out);
        // The reference is run without the inputs, so the comparison also shows that asking for
        // them does not change the estimates.
        const json before =
            batchJson({design, "--part", "tst5a-1", "--scale", "clock_b_mhz=1.1"}, 1);
        // The status must now be 0: the enable rate of 1.5 and the toggle of 2 have been written
        // as the values the library used instead, so it has nothing left to complain about.
        const json after =
            batchJson({again}, 0);  // no part needed, no messages: every value as used
        ASSERT_EQ(after["rows"].size(), before["rows"].size())
            << after["errors"].dump() << written.out;
        EXPECT_EQ(after["errors"], json::array());
        for (std::size_t i = 0; i < before["rows"].size(); ++i) {
            // These figures are compared one by one and without a tolerance. The columns of inputs
            // are left out, as they exist only in the output that was asked for them.
            for (const char* key :
                 {"name", "count", "mode", "powerW", "portAW", "portBW", "routingW", "totalW"}) {
                EXPECT_EQ(after["rows"][i][key], before["rows"][i][key]) << i << " " << key;
            }
        }
        json afterParts = after["byPart"];
        json beforeParts = before["byPart"];
        for (auto& part : afterParts)
            part.erase("vccintSource");  // read back, the Vccint is the design's own
        for (auto& part : beforeParts)
            part.erase("vccintSource");
        EXPECT_EQ(afterParts, beforeParts);
    }
}

// Names that hold a separator, a quote, a CR or an LF come back from every
// CSV output as they were written: read by a strict reader of the common
// convention, and (with the inputs) read again as a design.
TEST(Workflow, CsvOutputsReadBackAsWrittenWhateverTheNames) {
    // The names include a lone quote, a lone comma, and one that puts a quote, a comma and a line
    // break together and so looks like the border between two records. The plain name at the end
    // shows whether the reader is still in step after them.
    const std::vector<std::string> names = {"a,b",         "say \"hi\"", "cr\rhere", "lf\nhere",
                                            "crlf\r\nend", "\"",         ",",        "semi;colon",
                                            "\",\"\r\n",   "plain"};
    // The design is given as JSON, whose own escaping carries these characters, so the test does
    // not lean on the CSV reader to bring the names in before the CSV output is checked.
    json design = {{"part", "tst5a-1"}, {"brams", json::array()}};
    for (const std::string& name : names)
        design["brams"].push_back({{"name", name}, {"mode", "RAMB18"}, {"clock_a_mhz", 100}});
    const std::string file = writeTempFile("names.json", design.dump());
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"-j", "1"}, {"-j", "3"}, {"--with-inputs"}, {"--with-inputs", "-j", "3"}}) {
        std::vector<std::string> args = {"batch", file, "--format", "csv"};
        args.insert(args.end(), options.begin(), options.end());
        SCOPED_TRACE(args.back());
        const auto run = runTessarel(withDevices(args));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::vector<std::string>> records;
        // The reader is independent of the program, so a mistake made alike in the program's
        // writing and reading of CSV cannot cancel out. If it cannot read the output, the test
        // stops here and shows the text.
        ASSERT_NO_THROW(records = TessarelImpl::test::csvRecords(run.out)) << run.out;
        ASSERT_EQ(records.size(), names.size() + 1) << run.out;
        // The column is looked up by its header, since its position need not be the same with and
        // without the inputs.
        const auto column = std::find(records[0].begin(), records[0].end(), "name");
        ASSERT_NE(column, records[0].end());
        const auto at = static_cast<std::size_t>(column - records[0].begin());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A name that was not quoted properly would split its record or join it to the next.
            // Comparing the number of fields with the header's finds this even where the name
            // itself looks right.
            EXPECT_EQ(records[i + 1].size(), records[0].size()) << i;
            EXPECT_EQ(records[i + 1].at(at), names[i]) << i;
        }
        // Only the output with inputs can serve as a design again, and it needs no --part, as the
        // rows name theirs. These option lists have --with-inputs first, which is why the first
        // entry decides.
        if (options[0] == "--with-inputs") {
            const json again = batchJson({writeTempFile("names-again.csv", run.out)});
            ASSERT_EQ(again["rows"].size(), names.size());
            for (std::size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(again["rows"][i]["name"], names[i]) << i;
        }
    }
}

// Follows the summary file line by line: each part has a line for each of its modes and then one
// for "all", and the board's line closes the file.
TEST(Workflow, SummaryFileHoldsPartsAndModesAsCsv) {
    const std::string design = writeTempFile("sum.csv",
                                             "part,count,mode,width,clock_a_mhz\n"
                                             "tst5a-1,2,RAMB18,18,200\ntst5a-1,1,RAMB36,36,100\n"
                                             "tstp-2,4,RAMB18,18,100\n");
    const std::string file = writeTempFile("summary-out.csv", "");
    const auto run =
        runTessarel(withDevices({"batch", design, "--summary", file, "--format", "csv"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The header of the summary must not turn up on standard output, where a program reading the
    // rows as CSV would meet a second table with other columns.
    EXPECT_EQ(run.out.find("part,mode"), std::string::npos);  // standard output stays one table
    const json out = batchJson({design});
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // One header, two modes and a total for tst5a-1, one mode and a total for tstp-2, and the
    // board: 1 + 3 + 2 + 1 = 7.
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], "part,mode,count,sites,sitesAvailable,totalW,vccintA");
    EXPECT_EQ(lines[1].rfind("tst5a-1,RAMB18,2,1,,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("tst5a-1,RAMB36,1,1,,", 0), 0u) << lines[2];
    // Two 18-kbit halves share one site and the 36-kbit block takes another, so 3 BRAMs need 2
    // sites. The 64 available appear on the part's total and not on the lines of its modes.
    EXPECT_EQ(lines[3].rfind("tst5a-1,all,3,2,64,", 0), 0u) << lines[3];
    EXPECT_EQ(lines[5].rfind("tstp-2,all,4,2,,", 0), 0u) << lines[5];
    const std::string board = lines[6];
    // The board adds up both parts: 3 + 4 = 7 BRAMs and 2 + 2 = 4 sites.
    EXPECT_EQ(board.rfind("all,all,7,4,,", 0), 0u) << board;
    // Takes the last field but one, the total power: the inner search finds the last comma, the
    // outer one the comma before it, and the number ends at the comma that follows. It must equal
    // the JSON total exactly, so the CSV has to carry enough digits to give the same double.
    EXPECT_EQ(std::stod(board.substr(board.rfind(',', board.rfind(',') - 1) + 1)),
              out["totalW"].get<double>());
}

}  // namespace
