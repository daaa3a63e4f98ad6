// Sweeps: the values a --vary gives, the ranges it refuses, and the program's
// outputs of one sweep agreeing with each other and with `estimate`.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ProgramRun.h"
#include "SweepOutput.h"
#include "XmlDom.h"
#include "support/CsvRecords.h"

namespace TessarelImpl::report {
namespace {

// Puts one space between texts, so a whole list can be compared with one literal. A value that
// kept the blanks around it, as in "9, 18 ,36", would show up as extra spaces.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : " ") + text;
    return out;
}

TEST(SweepValues, RangesAndListsGiveTheirValues) {
    // Texts are compared exactly, so their spelling counts: a range writes its own numbers
    // (1e2:3e2:1e2 gives 100 200 300), while a list keeps what was typed (1e0 stays 1e0).
    struct Case {
        const char* vary;
        bool forCurves;
        const char* texts;
    } cases[] = {
        {"clock_a_mhz=100:300:50", false, "100 150 200 250 300"},
        {"toggle=0.1:0.5:0.1", false, "0.1 0.2 0.3 0.4 0.5"},  // no 0.30000000000000004
        {"toggle=0:1:0.3", false, "0 0.3 0.6 0.9"},            // the stop need not be on a step
        {"enable_a=0.5:0.5:1", false, "0.5"},
        {"width=9, 18 ,36", false, "9 18 36"},
        {"vccint=0.95,1e0,1.05", false, "0.95 1e0 1.05"},
        {"write_mode_a=read_first,NO_CHANGE", true, "read_first NO_CHANGE"},
        {"clock_b_mhz=1e2:3e2:1e2", false, "100 200 300"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<SweepValues> values = parseVary(c.vary, c.forCurves, error);
        // Stops the test here on a refusal, since the lines below dereference the optional.
        ASSERT_TRUE(values) << c.vary << ": " << error;
        EXPECT_EQ(joined(values->texts), c.texts) << c.vary;
        // Holds for this table because its one forCurves row is also its one row of names; a
        // numeric row with forCurves set would need an expectation of its own.
        EXPECT_EQ(values->numeric(), !c.forCurves) << c.vary;
    }
    std::string error;
    // Both ends count, so 0 to 99999 in steps of 1 is exactly 100000 points, the largest sweep
    // accepted. The refusal test below asks for one more with 0:100000:1.
    const std::optional<SweepValues> most = parseVary("clock_a_mhz=0:99999:1", false, error);
    ASSERT_TRUE(most) << error;
    EXPECT_EQ(most->texts.size(), kMaxSweepPoints);
    EXPECT_EQ(most->numbers.back(), 99999.0);
}

// The curves' and points' texts come back from the CSV as they were, however
// many separators, quotes, CRs and LFs they hold; a point without powers
// keeps its empty cells.
TEST(SweepOutputs, CsvReadsBackAsWrittenWhateverTheTexts) {
    // One text for each thing that forces quoting (comma, quote, bare CR, LF), one that mixes
    // them, and one that needs none. They serve both as curve names and as x texts, so each kind
    // is tried in both columns.
    const std::vector<std::string> texts = {"a,b",      "say \"hi\"", "cr\rhere",
                                            "lf\nhere", "\",\r\n",    "plain"};
    // The curve's name is kept in a different member for a sweep by part than for a sweep by
    // field, so both are written and read back.
    for (const std::string curveField : {"part", "write_mode_a"}) {
        SCOPED_TRACE(curveField);
        SweepResult sweep;
        sweep.mode = "RAMB36";
        sweep.xField = "clock_a_mhz";
        sweep.curveField = curveField;
        sweep.xTexts = texts;
        for (const std::string& text : texts) {
            SweepCurve curve;
            (curveField == "part" ? curve.part : curve.value) = text;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SweepPoint point;
                // x is just the index here, while the CSV is expected to show xTexts; a writer
                // that printed the number instead would fail the comparison of r[1].
                point.x = static_cast<double>(i);
                // The second point of each curve is marked as not estimated but still gets powers
                // below, so its empty cells must come from the flag and not from missing or zero
                // values.
                point.estimated = i != 1;
                point.power = {1.5e-3, 1e-3, 0.25e-3, 0.25e-3};
                curve.points.push_back(point);
            }
            sweep.curves.push_back(curve);
        }
        std::string csv;
        appendSweepCsv(csv, sweep);
        std::vector<std::vector<std::string>> records;
        // csvRecords throws on malformed quoting, which makes this a check of the syntax as well
        // as a read. The simpler csvRows below would split these texts at their commas and line
        // feeds.
        ASSERT_NO_THROW(records = test::csvRecords(csv)) << csv;
        // A header and 6 curves of 6 points make 37 records. An LF that escaped its quotes would
        // change the count.
        ASSERT_EQ(records.size(), 1 + texts.size() * texts.size()) << csv;
        EXPECT_EQ(records[0], (std::vector<std::string>{curveField, "clock_a_mhz", "totalW",
                                                        "portAW", "portBW", "routingW"}));
        for (std::size_t c = 0; c < texts.size(); ++c) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // Rows go curve by curve, with the points in order inside each: curve 2, point 3
                // is record 1 + 2 * 6 + 3 = 16.
                const std::vector<std::string>& r = records[1 + c * texts.size() + i];
                ASSERT_EQ(r.size(), 6u);
                EXPECT_EQ(r[0], texts[c]);
                EXPECT_EQ(r[1], texts[i]);
                EXPECT_EQ(r[2], i == 1 ? "" : "0.0015");
            }
        }
    }
}

TEST(SweepValues, BadRangesAndFieldsAreRefusedWithAReason) {
    // The reason is a part of the message, so a row can leave out what it does not want to pin.
    // For 0:1e300:1e-300 the number of points is beyond a double's range, and the row starts after
    // the count. In 8:12:0.5 the first value, 8, is a valid width, so the message is about the
    // second, 8.5.
    struct Case {
        const char* vary;
        const char* reason;
    } cases[] = {
        {"clock_a_mhz=0:100:0", "the step must be greater than 0"},
        {"clock_a_mhz=0:100:-5", "the step must be greater than 0"},
        {"clock_a_mhz=200:100:10", "the start 200 is beyond the stop 100"},
        {"clock_a_mhz=0:100000:1", "100001 points; a sweep has at most 100000"},
        {"clock_a_mhz=0:1e300:1e-300", "points; a sweep has at most 100000"},
        {"count=1:5:1", "the field 'count' cannot vary"},
        {"name=a,b", "the field 'name' cannot vary"},
        {"mode=RAMB18,FIFO36", "the field 'mode' cannot vary"},
        {"clock=1:2:1", "unknown field 'clock' (fields that can vary: width,"},
        {"ecc=NONE,BRAM_ECC", "ecc takes names, not numbers"},
        {"toggle", "give FIELD=START:STOP:STEP or FIELD=V1,V2,..."},
        {"toggle=", "no values"},
        {"toggle=0.1,,0.2", "an empty value in the list"},
        {"toggle=0.1:0.2", "a range is START:STOP:STEP"},
        {"toggle=0.1:0.2:0.1:", "a range is START:STOP:STEP"},
        {"toggle=0:inf:1", "'inf' is not a number"},
        {"clock_a_mhz=100MHz,200", "'100MHz' is not a number"},
        {"width=8:12:0.5", "width '8.5' must be a whole number of bits"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseVary(c.vary, false, error)) << c.vary;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.vary << ": " << error;
        // rfind with position 0 can match at the very start only, so this asks that the message
        // begin with the option's name.
        EXPECT_EQ(error.rfind("--vary ", 0), 0u) << error;
    }
    // With forCurves set, names are accepted as a list, but a range of them still has no meaning
    // and a misspelt name is still refused.
    std::string error;
    EXPECT_FALSE(parseVary("write_mode_a=1:2:1", true, error));
    EXPECT_NE(error.find("write_mode_a takes names: list them"), std::string::npos) << error;
    EXPECT_FALSE(parseVary("ecc=NONE,BRAM_EC", true, error));
    EXPECT_NE(error.find("BRAM_EC"), std::string::npos) << error;
}

// The checks across the --vary of one sweep, each with its reason; the
// request that passes them has its x values and curves.
TEST(SweepValues, TheVaryOfOneSweepAgreeWithEachOther) {
    // The limit on points applies to the product of both lists: 0:1000:1 has 1001 values and
    // 0:1:0.01 has 101, each allowed alone, but together they make 101101. The last row also fixes
    // Vccint, which is no conflict as long as neither --vary names it.
    struct Case {
        std::vector<std::string> vary;
        bool curvePerPart;
        bool fixedVccint;
        const char* reason;  // "" where the request is sound
    } cases[] = {
        {{}, false, false, "give --vary FIELD=START:STOP:STEP"},
        {{"toggle=0.1", "width=9", "enable_a=1"}, false, false, "at most one more --vary"},
        {{"toggle=0.1", "width=9"}, true, false, "a second --vary and --parts or --family"},
        {{"toggle=0.1", "toggle=0.3"}, false, false, "the two --vary name the same field 'toggle'"},
        {{"vccint=1"}, false, true, "--vccint fixes what --vary vccint varies"},
        {{"toggle=0.1", "vccint=1,1.1"}, false, true, "--vccint fixes what --vary vccint varies"},
        {{"clock_a_mhz=0:1000:1", "toggle=0:1:0.01"},
         false,
         false,
         "the sweep has 101101 points; it may have at most 100000"},
        {{"count=1,2"}, false, false, "--vary count=1,2: the field 'count' cannot vary"},
        {{"clock_a_mhz=100:300:100", "write_mode_a=READ_FIRST,NO_CHANGE"}, false, true, ""},
    };
    for (const Case& c : cases) {
        SweepRequest request;
        // Two parts, so that curvePerPart has something to make curves from. Parts and a second
        // --vary both claim the curves, which is why the row with both is refused.
        request.parts = {"p1", "p2"};
        request.curvePerPart = c.curvePerPart;
        if (c.fixedVccint)
            request.vccintV = 1.0;
        std::string error;
        const bool sound = setVaried(request, c.vary, error);
        SCOPED_TRACE(c.reason);
        // An empty reason marks the request that must pass. The find below then matches at
        // position 0 whatever the error holds, so for that row this line is the real check.
        EXPECT_EQ(sound, *c.reason == '\0') << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (sound) {
            // The order of the options matters: the first --vary gives the x values and the second
            // gives the curves.
            EXPECT_EQ(joined(request.x.texts), "100 200 300");
            ASSERT_TRUE(request.curves.has_value());
            EXPECT_EQ(joined(request.curves->texts), "READ_FIRST NO_CHANGE");
        }
    }
}

// The common command line: one part, one mode, a width and clock B. Clock A is left out because
// several sweeps vary it, and the extra arguments go after the fixed ones.
std::vector<std::string> base(std::vector<std::string> extra) {
    std::vector<std::string> args = {"sweep",   "--part", "tst5a-1",       "--mode", "RAMB36",
                                     "--width", "36",     "--clock-b-mhz", "100"};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::withDevices(args);
}

// Splits at every comma and knows nothing of quotes, which is enough for the plain numbers and
// names of the sweeps here. Texts that need quoting belong with csvRecords.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ','))
            cells.push_back(cell);
        // getline reports no field after a final comma, so the last empty cell is added by hand:
        // "0.9,,,," yields four cells from the loop and the fifth here.
        if (!line.empty() && line.back() == ',')
            cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

TEST(SweepCommand, TheChartPlotsThePointsOfTheCsvAndEstimateAgrees) {
    // The same checks run with and without a second --vary, because the chart shows different
    // things: the total and its three parts for one curve, or the total of each of several curves.
    for (const bool curves : {false, true}) {
        SCOPED_TRACE(curves ? "curves" : "one curve");
        std::vector<std::string> extra = {"--vary", "clock_a_mhz=0:400:100"};
        if (curves)
            extra.insert(extra.end(), {"--vary", "toggle=0.2,0.8"});
        // Creates the file empty to get a path for the program to write to. If --svg wrote
        // nothing, the comparison below would see an empty text. Each pass has its own file name.
        const std::string svgPath = test::writeTempFile(curves ? "curves.svg" : "one.svg", "");
        std::vector<std::string> csvArgs = extra;
        csvArgs.insert(csvArgs.end(), {"--format", "csv", "--svg", svgPath});
        const test::ProgramRun csv = test::runTessarel(base(csvArgs));
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::vector<std::string> svgArgs = extra;
        svgArgs.insert(svgArgs.end(), {"--format", "svg"});
        const test::ProgramRun svg = test::runTessarel(base(svgArgs));
        ASSERT_EQ(svg.status, 0) << svg.err;
        // --svg FILE and --format svg draw the same chart.
        std::ifstream file(svgPath);
        std::stringstream written;
        written << file.rdbuf();
        EXPECT_EQ(written.str(), svg.out);

        const test::XmlDocument document = test::parseXml(svg.out);
        // A failed parse leaves root null, so this has to stop the test before root is used. The
        // element pointers collected below belong to document and must not outlive it.
        ASSERT_EQ(document.error, "") << svg.out;
        EXPECT_EQ(document.root->byClass("x-name").at(0)->allText(), "Port A clock (MHz)");
        const std::vector<std::vector<std::string>> rows = csvRows(csv.out);
        const std::vector<const test::XmlElement*> series = document.root->byClass("series");
        // With several curves the CSV gains a leading column for the curve, which moves x to
        // column 1 and the total to column 2.
        const std::size_t offset = curves ? 1 : 0;  // the curve's column
        ASSERT_EQ(rows.at(0).size(), 5 + offset);
        EXPECT_EQ(rows[0][offset], "clock_a_mhz");
        // 0:400:100 gives 5 points, so there are 5 rows below the header for one curve and 10 for
        // the two toggle rates.
        ASSERT_EQ(rows.size(), 1 + (curves ? 10u : 5u));
        // One curve: total and its parts; curves: the total of each.
        ASSERT_EQ(series.size(), curves ? 2u : 4u);
        for (std::size_t s = 0; s < series.size(); ++s) {
            const std::vector<const test::XmlElement*> points = series[s]->byClass("point");
            ASSERT_EQ(points.size(), 5u);
            for (std::size_t i = 0; i < 5; ++i) {
                // With curves, the series selects a block of five rows: series 1, point 2 is row 1
                // + 5 + 2 = 8, and the column stays on the total. Without curves, the series
                // selects the column instead: series 3 reads column 4, the routing power.
                const std::vector<std::string>& row = rows.at(1 + (curves ? s * 5 + i : i));
                // Compared as numbers, so the chart and the CSV may spell a value differently, but
                // without a tolerance: both must carry the same double.
                EXPECT_EQ(std::stod(points[i]->attribute("data-x")), std::stod(row[offset]));
                EXPECT_EQ(std::stod(points[i]->attribute("data-y")),
                          std::stod(row[offset + 1 + (curves ? 0 : s)]));
            }
        }
        if (curves) {
            EXPECT_EQ(series[1]->attribute("data-name"), "toggle=0.8");
            EXPECT_EQ(document.root->byClass("legend-entry").size(), 2u);
        }
    }
    // A point of the sweep is what estimate gives for the same BRAM.
    const test::ProgramRun sweep =
        test::runTessarel(base({"--vary", "clock_a_mhz=150,250", "--format", "json"}));
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    // Index 1 is the second value of the list, 250 MHz, which is the clock A given to estimate
    // below. The other arguments there repeat those of base and must be kept in step with it.
    const nlohmann::json point = nlohmann::json::parse(sweep.out)["curves"][0]["points"][1];
    const test::ProgramRun estimate = test::runTessarel(
        test::withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--width", "36",
                           "--clock-b-mhz", "100", "--clock-a-mhz", "250", "--format", "json"}));
    ASSERT_EQ(estimate.status, 0) << estimate.err;
    const nlohmann::json one = nlohmann::json::parse(estimate.out);
    EXPECT_EQ(point["x"], 250);
    for (const char* key : {"totalW", "portAW", "portBW", "routingW"})
        EXPECT_EQ(point[key], one[key]) << key;
}

TEST(SweepCommand, MessagesAreListedOnceWithTheirPoints) {
    // The sweep visits 0.5, 0.75, 1, 1.25 and 1.5. The last two exceed 1.0, so one message has to
    // name both points. Status 1 comes with full output here, unlike the usage errors, which exit
    // with 2 and print nothing to standard output.
    const test::ProgramRun text = test::runTessarel(base({"--vary", "toggle=0.5:1.5:0.25"}));
    EXPECT_EQ(text.status, 1);
    const std::string line =
        "Warning. Can not set toggle rate to greater than 1.0 (at toggle=1.25, 1.5)";
    EXPECT_NE(text.out.find("Messages:\n  " + line + "\n"), std::string::npos) << text.out;
    // The first and the last occurrence are at the same place, so the message appears once; the
    // check above has already shown that it is there.
    EXPECT_EQ(text.out.find("Can not set"), text.out.rfind("Can not set"));

    const test::ProgramRun json =
        test::runTessarel(base({"--vary", "toggle=0.5:1.5:0.25", "--format", "json"}));
    EXPECT_EQ(json.status, 1);
    const nlohmann::json messages = nlohmann::json::parse(json.out)["messages"];
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["points"],
              nlohmann::json::parse(R"([{"curve": 0, "x": 1.25}, {"curve": 0, "x": 1.5}])"));

    // Beside CSV they go to standard error, once each.
    const test::ProgramRun csv =
        test::runTessarel(base({"--vary", "toggle=0.5:1.5:0.25", "--format", "csv"}));
    // Compares the whole of standard error, so a repeated message or any other line would fail.
    // The next check keeps the message out of the CSV, where it would be read as a record.
    EXPECT_EQ(csv.err, "tessarel: " + line + "\n");
    EXPECT_EQ(csv.out.find("Can not"), std::string::npos);

    // A Vccint the part refuses leaves its points without powers.
    const test::ProgramRun vccint =
        test::runTessarel(base({"--vary", "vccint=0.9,1", "--format", "csv"}));
    EXPECT_EQ(vccint.status, 1);
    const std::vector<std::vector<std::string>> rows = csvRows(vccint.out);
    // The refused point keeps its row, with x and four empty cells, so the rows still match the
    // values asked for. The next row shows that the sweep went on to 1 V after the refusal.
    EXPECT_EQ(rows.at(1), (std::vector<std::string>{"0.9", "", "", "", ""}));
    EXPECT_NE(rows.at(2).at(1), "");
    EXPECT_NE(vccint.err.find("(at vccint=0.9)"), std::string::npos) << vccint.err;
}

TEST(SweepCommand, UsageErrorsExitTwoWithAMessage) {
    // Covers the refusals of setVaried as seen from the command line, and adds faults in the
    // choice of parts and in the format. The list with tst5a-1 and TST5A-1 names one part twice,
    // differing in case alone.
    const std::vector<std::vector<std::string>> cases = {
        base({"--vary", "clock_a_mhz=0:10:0"}),
        base({"--vary", "clock_a_mhz=0:1e6:1"}),
        base({"--vary", "count=1,2"}),
        base({"--vary", "toggle=0.1,0.2", "--vary", "toggle=0.3"}),
        base({"--vary", "toggle=0.1", "--vary", "width=9", "--vary", "enable_a=1"}),
        base({"--vary", "vccint=1", "--vccint", "1"}),
        base({"--vary", "clock_a_mhz=0:1000:1", "--vary", "toggle=0:1:0.01"}),  // 101101 points
        base({"--vary", "toggle=0.1", "--parts", "tst5a-1,tstp-2"}),
        test::withDevices({"sweep", "--mode", "RAMB36", "--vary", "toggle=0.1"}),
        test::withDevices(
            {"sweep", "--part", "nope-1", "--mode", "RAMB36", "--vary", "toggle=0.1"}),
        test::withDevices(
            {"sweep", "--parts", "tst5a-1,TST5A-1", "--mode", "RAMB36", "--vary", "toggle=0.1"}),
        test::withDevices(
            {"sweep", "--family", "nothing", "--mode", "RAMB36", "--vary", "toggle=0.1"}),
        base({"--vary", "toggle=0.1", "--format", "png"}),
    };
    for (const std::vector<std::string>& args : cases) {
        const test::ProgramRun run = test::runTessarel(args);
        std::string shown;
        for (const std::string& arg : args)
            shown += arg + " ";
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_NE(run.err, "") << shown;
        // Nothing may reach standard output on a usage error, so that output sent to a file or a
        // pipe never looks like a result.
        EXPECT_EQ(run.out, "") << shown;
    }
}

TEST(SweepCommand, OneCurvePerPartOfAFamily) {
    const test::ProgramRun run = test::runTessarel(
        test::withDevices({"sweep", "--family", "CORVANE", "--mode", "RAMB36", "--clock-a-mhz",
                           "100", "--vary", "width=9,36", "--format", "json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["curvesBy"], "part");
    // json is const, and [] on a const value must not be asked for an element that is absent, so
    // the sizes are asserted before the entries are read.
    ASSERT_EQ(json["curves"].size(), 2u);
    EXPECT_EQ(json["curves"][0]["label"], "tst5a-1");
    EXPECT_EQ(json["curves"][1]["label"], "tst5a-1l");
    ASSERT_EQ(json["source"]["devices"].size(), 2u);
    // The devices are listed in the order of the curves, so entry 1 is tst5a-1l. With no --vccint
    // given, each part runs at its own default, and the lower voltage is what the power comparison
    // below relies on.
    EXPECT_EQ(json["source"]["devices"][1]["vccint"], 0.9);  // the low-power grade's default
    EXPECT_LT(json["curves"][1]["points"][0]["totalW"].get<double>(),
              json["curves"][0]["points"][0]["totalW"].get<double>());
}

}  // namespace
}  // namespace TessarelImpl::report
