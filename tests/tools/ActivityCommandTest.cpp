// tessarel activity: a design filled from a VCD in its own format, the
// coverage report and its exit status, and the files it refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ProgramRun.h"

namespace {

using nlohmann::json;
using TessarelImpl::test::readFile;
using TessarelImpl::test::runTessarel;
using TessarelImpl::test::writeTempFile;

// Port A only, edges at 5 and 15 (ns): 2 edges in 20 ns, enabled at both,
// writing at the second, 4 of 8 data bits changed.
const std::string kVcd =
    "$timescale 1ns $end\n"
    "$scope module tb $end\n$scope module dut $end\n"
    "$var wire 1 ! clk_a $end\n$var wire 1 \" en_a $end\n$var wire 1 # we_a $end\n"
    "$var wire 4 $ din_a [3:0] $end\n$var wire 4 % dout_a [3:0] $end\n"
    "$upscope $end\n$upscope $end\n$enddefinitions $end\n"
    "#0\n$dumpvars\n0!\n1\"\n0#\nb0 $\nb0 %\n$end\n"
    "#5\n1!\n1#\nb1111 $\n#10\n0!\n#15\n1!\n#20\n0!\n";

// The VCD drives port A only and the second row names no instance, so this one run shows a filled
// row, a row left alone and each kind of report entry for what is missing.
TEST(ActivityCommand, FillsAJsonDesignAndReportsWhatIsMissing) {
    const std::string vcd = writeTempFile("a.vcd", kVcd);
    // The instance is written with a slash here and with a dot in the CSV tests below; both find
    // the scope tb.dut of the VCD.
    const std::string design = writeTempFile(
        "a.json",
        R"({"part": "x", "brams": [{"name": "r0", "mode": "RAMB36", "instance": "tb/dut",)"
        R"( "enable_b": 0.3, "note": "kept"}, {"name": "r1", "mode": "RAMB18"}]})");
    const std::string report = writeTempFile("a-report.json", "");
    const auto run = runTessarel({"activity", vcd, "--design", design, "--report-json", report});
    EXPECT_EQ(run.status, 1) << run.err;  // port B and the second row's instance
    const json out = json::parse(run.out);
    EXPECT_EQ(out["part"], "x");
    const json& r0 = out["brams"][0];
    EXPECT_EQ(r0["note"], "kept");
    // Two rising edges in 20 ns give 100 MHz.
    EXPECT_EQ(r0["clock_a_mhz"], 100.0);
    EXPECT_EQ(r0["enable_a"], 1.0);
    // we_a rises in the same time step as the first clock edge and must not count for it: an edge
    // sees the values from before its own time step. Only the edge at 15 writes, so the rate is 1
    // of 2.
    EXPECT_EQ(r0["write_rate_a"], 0.5);
    EXPECT_EQ(r0["toggle"], 0.5);
    EXPECT_EQ(r0["enable_b"], 0.3);  // no en_b: as the design had it
    // Without an instance there is nothing to look up, so the row must come back with no added
    // keys, not with zeros.
    EXPECT_FALSE(out["brams"][1].contains("clock_a_mhz"));
    EXPECT_NE(run.err.find("missing: clk_b, en_b, we_b, din_b, dout_b"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("brams[1] (r1): no instance"), std::string::npos) << run.err;
    const json coverage = json::parse(readFile(report));
    EXPECT_EQ(coverage["rowsMatched"], 1);
    EXPECT_EQ(coverage["timeUnit"], "1ns");
    EXPECT_EQ(coverage["rows"][0]["ports"]["a"]["risingEdges"], 2);
    EXPECT_EQ(coverage["rows"][0]["missing"].size(), 5u);
    EXPECT_EQ(coverage["rows"][0]["complete"], false);
}

TEST(ActivityCommand, ColumnsAddedToACsvDesignReachEveryRow) {
    // The filled row adds columns; the row that is not filled gets empty
    // cells, so the design reads back; a row that was short stays short.
    const std::string vcd = writeTempFile("c.vcd", kVcd);
    // The three rows are one that matches, one whose instance is not in the VCD, and one that ends
    // before the instance column.
    const std::string design = writeTempFile(
        "c.csv", "name,mode,instance\nr0,RAMB36,tb.dut\nr1,RAMB18,tb.other\nr2,RAMB18\n");
    const auto run = runTessarel({"activity", vcd, "--design", design});
    EXPECT_EQ(run.status, 1) << run.err;
    // The whole text is compared, so the order of the added columns is fixed too. Row r1 gets four
    // empty cells for the four new columns, and r2 keeps its two cells.
    EXPECT_EQ(run.out,
              "name,mode,instance,clock_a_mhz,enable_a,write_rate_a,toggle\n"
              "r0,RAMB36,tb.dut,100,1,0.5,0.5\nr1,RAMB18,tb.other,,,,\nr2,RAMB18\n");
}

TEST(ActivityCommand, ALargeFileReadsTheSameOnEveryNumberOfThreads) {
    // Past 64 MB the file is scanned ahead on other threads (read by offset):
    // the same design, report and messages, and the same error at the same
    // line, as on one thread.
    std::string text = kVcd.substr(0, kVcd.find("$upscope")) + "$var wire 1 & other $end\n" +
                       "$var wire 8 'z bus $end\n" + kVcd.substr(kVcd.find("$upscope"));
    // One time step carries 40 changes: 10 of the bus, whose identifier code 'z has two
    // characters, and 30 of the one-bit net. They fill the file without touching a signal of port
    // A.
    std::string step;
    for (int i = 0; i < 40; ++i)
        step += i % 4 == 0 ? "b1010101 'z\n" : i % 2 ? "1&\n" : "0&\n";
    // Time goes on at 25, after the last step (20) of kVcd, and the clock rises at 25, 35 and so
    // on, so port A stays at 100 MHz. The loop stops at 70 x 2^20 bytes, which is past the limit
    // whether a megabyte is counted as 10^6 or 2^20 bytes.
    for (std::uint64_t t = 25; text.size() < (std::uint64_t{70} << 20); t += 5)
        text += "#" + std::to_string(t) + "\n" + (t % 10 == 5 ? "1!\n" : "0!\n") + step;
    const std::string design = writeTempFile("l.csv", "name,mode,instance\nr0,RAMB36,tb.dut\n");
    // The second tail puts an undeclared code on the very last line, so the error is found only
    // after all the rest has been read.
    for (const std::string& tail : {std::string(), std::string("1?\n")}) {
        const std::string vcd = writeTempFile("l.vcd", text + tail);
        const std::string reportOne = writeTempFile("l-1.json", "");
        const std::string reportAll = writeTempFile("l-3.json", "");
        // Each run has a report file of its own, while the VCD and the design are the same paths,
        // so that messages naming them can be compared as they are.
        const auto one = runTessarel(
            {"activity", vcd, "--design", design, "-j", "1", "--report-json", reportOne});
        const auto all = runTessarel(
            {"activity", vcd, "--design", design, "-j", "3", "--report-json", reportAll});
        EXPECT_EQ(all.status, one.status);
        EXPECT_EQ(all.out, one.out);
        EXPECT_EQ(all.err, one.err);
        EXPECT_EQ(readFile(reportAll), readFile(reportOne));
        if (tail.empty()) {
            EXPECT_EQ(one.status, 1) << one.err;  // port B
            EXPECT_NE(one.out.find("r0,RAMB36,tb.dut,100,"), std::string::npos) << one.out;
        } else {
            EXPECT_EQ(one.status, 2);
            EXPECT_NE(one.err.find("identifier code '?' was not declared"), std::string::npos)
                << one.err;
        }
    }
}

// Each case must end with status 2, name the place in the file and leave an existing output file
// untouched.
TEST(ActivityCommand, BadSimulationsWriteNothing) {
    const std::string design = writeTempFile("b.csv", "name,mode,instance\nr0,RAMB36,tb.dut\n");
    // The output file exists beforehand with known text, so a run that empties it before it finds
    // the error is caught too.
    const std::string output = writeTempFile("b-out.csv", "as it was\n");
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"not a waveform", "name,mode\n", "b-sim.vcd:1: not a waveform"},
        {"truncated", kVcd.substr(0, 120), "b-sim.vcd:6: $var has no $end (a truncated file?)"},
        {"no $enddefinitions", kVcd.substr(0, kVcd.find("$enddefinitions")),
         "without $enddefinitions"},
        {"time backwards", kVcd + "#3\n", "b-sim.vcd:30: time goes backwards"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string vcd = writeTempFile("b-sim.vcd", c.text);
        const auto run = runTessarel({"activity", vcd, "--design", design, "-o", output});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(readFile(output), "as it was\n");
    }
    // The simulation and the design are good here, so only the option can cause the refusal. Roles
    // carry their port, as in clk_b, and a bare "clk" is none.
    const auto bad = runTessarel(
        {"activity", writeTempFile("c.vcd", kVcd), "--design", design, "--ports", "clk=x"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--ports: unknown role 'clk'"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

// batch --activity estimates what `activity` then `batch` estimate, on the
// example design and simulation.
TEST(ActivityCommand, BatchWithActivityEqualsBothSteps) {
    using TessarelImpl::test::withDevices;
    const std::string source = TESSAREL_SOURCE_DIR;
    const std::string design = source + "/examples/design-activity.csv";
    const std::string vcd = source + "/examples/simulation.vcd";
    const auto filled = runTessarel({"activity", vcd, "--design", design});
    // Status 0 means that the example simulation fills every row completely; otherwise the two
    // ways would be compared on a partly filled design.
    ASSERT_EQ(filled.status, 0) << filled.err;
    const std::string copy = writeTempFile("design-activity.csv", filled.out);
    const auto twoSteps = runTessarel(
        withDevices({"batch", copy, "--part", "tst5a-1", "--format", "csv", "--with-inputs"}));
    const auto oneRun = runTessarel(withDevices({"batch", design, "--activity", vcd, "--part",
                                                 "tst5a-1", "--format", "csv", "--with-inputs"}));
    EXPECT_EQ(oneRun.status, 0) << oneRun.err;
    EXPECT_EQ(oneRun.out, twoSteps.out);
    // Equal outputs could still be wrong in the same way, so one exact number is fixed as well.
    EXPECT_NE(oneRun.out.find("99.96001599360257"), std::string::npos) << oneRun.out;
    // A simulation that cannot be read stops the batch before any estimate is written.
    const auto bad = runTessarel(withDevices(
        {"batch", design, "--activity", writeTempFile("x.vcd", "junk"), "--part", "tst5a-1"}));
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.out.empty());
}

// The batch reads a filled copy of the design, but every output names the
// user's design file, and none may replace it or the simulation.
TEST(ActivityCommand, BatchWithActivityNamesTheUsersDesign) {
    using TessarelImpl::test::withDevices;
    const std::string source = TESSAREL_SOURCE_DIR;
    const std::string vcd = source + "/examples/simulation.vcd";
    const std::string original = readFile(source + "/examples/design-activity.csv");
    const std::string design =
        writeTempFile("named-design.csv", original + "bad_row,1,RAMB72,18,,,\n");
    const std::string html = design + ".html";
    const auto run = runTessarel(
        withDevices({"batch", design, "--activity", vcd, "--part", "tst5a-1", "--html", html}));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("Design " + design + " on part"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(design + ":3: "), std::string::npos) << run.err;
    const std::string page = readFile(html);
    EXPECT_NE(page.find("<title>BRAM power of " + design + "</title>"), std::string::npos);
    // The name of the temporary copy must not leak into the table, the messages or the page.
    for (const std::string& output : {run.out, run.err, page})
        EXPECT_EQ(output.find("tessarel-activity-"), std::string::npos) << output;
    // Both inputs are tried as the output file. The VCD is the source tree's own example, so a run
    // that did not refuse would overwrite it.
    for (const std::string& input : {design, vcd}) {
        const auto replace = runTessarel(
            withDevices({"batch", design, "--activity", vcd, "--part", "tst5a-1", "-o", input}));
        EXPECT_EQ(replace.status, 2) << input;
        EXPECT_NE(replace.err.find("give -o another file"), std::string::npos) << replace.err;
    }
    EXPECT_EQ(readFile(design), original + "bad_row,1,RAMB72,18,,,\n");
}

}  // namespace
