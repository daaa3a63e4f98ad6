// The tessarel program run as a subprocess on the fixture devices of
// tests/data/tools: its numbers against the library called in this process,
// its output formats, the messages per row, bad rows and exit statuses.

#include <csv.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tessarel/design/Reader.h"
#include "tessarel/design/Formatting.h"
#include "ProgramRun.h"
#include "support/TestSupport.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

using nlohmann::json;
using namespace TessarelDesign;
using tessarel::test::runTessarel;
using tessarel::test::withDevices;
using tessarel::test::writeTempFile;

const std::string kDevices = std::string(TESSAREL_TEST_DATA_DIR) + "/tools/devices";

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

struct Expected {
    double totalW, portAW, portBW, routingW;
    std::string messages;  // what the library printed for the row
};

// The documented sequence, with a fresh model per row: bind, set the mode,
// bind again, then the given fields in the order of setBramParameters.
Expected libraryEstimate(const std::string& part, const BramRow& row, std::optional<double> vccint = {}) {
    TessarelDeviceDb::setSearchPath(kDevices);
    tessarel::test::CapturedMessages captured;
    PowerEnvImp env;
    EXPECT_TRUE(env.setPartName(part.c_str()));
    if (vccint) env.setVccint(*vccint);
    captured.clear();
    PowerBram_ModelImp model;
    model.setPowerEnv(&env);
    model.setBramMode(row.mode);
    model.setPowerEnv(&env);
    const auto width = [&](const std::optional<std::int32_t>& own) { return own ? own : row.width; };
    if (row.toggle) model.setToggleRate(*row.toggle);
    if (width(row.widthARead)) model.setPortAReadBitWidth(*width(row.widthARead));
    if (width(row.widthAWrite)) model.setPortAWriteBitWidth(*width(row.widthAWrite));
    if (row.clockAMhz) model.setPortAClockFreq(*row.clockAMhz);
    if (row.enableA) model.setPortAEnableRate(*row.enableA);
    if (row.writeRateA) model.setPortAWriteRate(*row.writeRateA);
    if (row.writeModeA) model.setPortAWriteMode(*row.writeModeA);
    if (width(row.widthBRead)) model.setPortBReadBitWidth(*width(row.widthBRead));
    if (width(row.widthBWrite)) model.setPortBWriteBitWidth(*width(row.widthBWrite));
    if (row.clockBMhz) model.setPortBClockFreq(*row.clockBMhz);
    if (row.enableB) model.setPortBEnableRate(*row.enableB);
    if (row.writeRateB) model.setPortBWriteRate(*row.writeRateB);
    if (row.writeModeB) model.setPortBWriteMode(*row.writeModeB);
    if (row.ecc) model.setBramEccConfigMode(*row.ecc);
    Expected expected{model.getTotalPower(), model.getPortAPower(), model.getPortBPower(),
                      model.getRoutingPower(), ""};
    expected.messages = captured.text();
    TessarelDeviceDb::setSearchPath("");
    return expected;
}

// The rows of a design, as the host's reader gives them.
std::vector<std::pair<std::int64_t, BramRow>> rowsOf(const std::string& design) {
    struct Collect : DesignSink {
        bool onDesignInfo(const DesignInfo&) override { return true; }
        void onRow(std::int64_t position, const BramRow& row) override { rows.emplace_back(position, row); }
        void onProblem(std::int64_t, std::string_view) override {}
        std::vector<std::pair<std::int64_t, BramRow>> rows;
    } sink;
    readDesignText(design, DesignFormat::Csv, sink);
    return sink.rows;
}

std::vector<std::string> messageLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    struct Rows {
        std::vector<std::vector<std::string>> rows{{}};
    } rows;
    csv_parser parser;
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    const auto field = [](void* data, std::size_t size, void* self) {
        static_cast<Rows*>(self)->rows.back().emplace_back(static_cast<const char*>(data), size);
    };
    const auto end = [](int, void* self) { static_cast<Rows*>(self)->rows.emplace_back(); };
    EXPECT_EQ(csv_parse(&parser, text.data(), text.size(), field, end, &rows), text.size());
    EXPECT_EQ(csv_fini(&parser, field, end, &rows), 0);
    csv_free(&parser);
    rows.rows.pop_back();
    return rows.rows;
}

void expectRowMatches(const json& row, const Expected& expected, std::int64_t count) {
    EXPECT_EQ(row["powerW"].get<double>(), expected.totalW);
    EXPECT_EQ(row["portAW"].get<double>(), expected.portAW);
    EXPECT_EQ(row["portBW"].get<double>(), expected.portBW);
    EXPECT_EQ(row["routingW"].get<double>(), expected.routingW);
    EXPECT_EQ(row["totalW"].get<double>(), expected.totalW * static_cast<double>(count));
    EXPECT_EQ(row["messages"].get<std::vector<std::string>>(), messageLines(expected.messages));
}

TEST(TessarelBatch, JsonNumbersAreTheLibrarysForEveryRow) {
    const std::string design = writeTempFile("numbers.csv", kDesign);
    const auto run = runTessarel(withDevices({"batch", design, "--part", "TST5A-1L", "--format", "json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json out = json::parse(run.out);
    EXPECT_EQ(out["part"], "TST5A-1L");
    EXPECT_EQ(out["family"], "corvane5");
    EXPECT_EQ(out["vccint"].get<double>(), 0.9);
    EXPECT_EQ(out["errors"], json::array());

    const auto rows = rowsOf(kDesign);
    ASSERT_EQ(out["rows"].size(), rows.size());
    double total = 0.0;
    std::map<std::string, double> byMode;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [line, row] = rows[i];
        SCOPED_TRACE(row.name);
        const json& got = out["rows"][i];
        EXPECT_EQ(got["line"], line);
        EXPECT_EQ(got["name"], row.name);
        EXPECT_EQ(got["count"], row.count);
        EXPECT_EQ(got["mode"], modeName(row.mode));
        const Expected expected = libraryEstimate("tst5a-1l", row);
        expectRowMatches(got, expected, row.count);
        if (row.clockAMhz) {
            EXPECT_GT(expected.totalW, 0.0);  // the fixture really draws power
        }
        total += expected.totalW * static_cast<double>(row.count);
        byMode[modeName(row.mode)] += expected.totalW * static_cast<double>(row.count);
    }
    EXPECT_DOUBLE_EQ(out["totalW"].get<double>(), total);
    ASSERT_EQ(out["byMode"].size(), byMode.size());
    EXPECT_EQ(out["byMode"]["RAMB36"]["count"], 4);
    EXPECT_EQ(out["byMode"]["FIFO36"]["count"], 5);
    for (const auto& [mode, watts] : byMode) EXPECT_DOUBLE_EQ(out["byMode"][mode]["totalW"].get<double>(), watts);
}

TEST(TessarelBatch, CsvOutputAndJsonDesignGiveTheSameNumbers) {
    const std::string design = writeTempFile("same.csv", kDesign);
    const auto fromCsv = runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
    const auto table = parseCsv(fromCsv.out);
    ASSERT_EQ(table.size(), rowsOf(kDesign).size() + 1);
    EXPECT_EQ(table[0], (std::vector<std::string>{"line", "name", "count", "mode", "powerW", "portAW", "portBW",
                                                  "routingW", "totalW"}));

    json brams = json::array();
    for (const auto& [line, row] : rowsOf(kDesign)) {
        json bram = {{"name", row.name}, {"count", row.count}, {"mode", modeName(row.mode)}};
        if (row.width) bram["width"] = *row.width;
        if (row.widthARead) bram["width_a_read"] = *row.widthARead;
        if (row.widthBWrite) bram["width_b_write"] = *row.widthBWrite;
        if (row.clockAMhz) bram["clock_a_mhz"] = *row.clockAMhz;
        if (row.clockBMhz) bram["clock_b_mhz"] = *row.clockBMhz;
        if (row.enableA) bram["enable_a"] = *row.enableA;
        if (row.enableB) bram["enable_b"] = *row.enableB;
        if (row.writeRateA) bram["write_rate_a"] = *row.writeRateA;
        if (row.writeRateB) bram["write_rate_b"] = *row.writeRateB;
        if (row.writeModeA) bram["write_mode_a"] = writeModeName(*row.writeModeA);
        if (row.writeModeB) bram["write_mode_b"] = writeModeName(*row.writeModeB);
        if (row.toggle) bram["toggle"] = *row.toggle;
        if (row.ecc) bram["ecc"] = eccName(*row.ecc);
        brams.push_back(bram);
    }
    // The design's part and Vccint stand after its rows.
    const std::string jsonDesign =
        writeTempFile("same.json", json{{"brams", brams}, {"part", "tst5a-1"}, {"vccint", 0.97}}.dump(1));
    const auto fromJson = runTessarel(withDevices({"batch", jsonDesign, "--vccint", "1.0", "--format", "csv"}));
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    const auto jsonTable = parseCsv(fromJson.out);
    ASSERT_EQ(jsonTable.size(), table.size());
    EXPECT_EQ(jsonTable[0][0], "line");  // the index in "brams", under the one key
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(jsonTable[i][0], std::to_string(i - 1));
        EXPECT_EQ(std::vector<std::string>(jsonTable[i].begin() + 1, jsonTable[i].end()),
                  std::vector<std::string>(table[i].begin() + 1, table[i].end()));
    }

    // Without --vccint the design's own 0.97 V applies.
    const auto designVccint = runTessarel(withDevices({"batch", jsonDesign, "--format", "json"}));
    ASSERT_EQ(designVccint.status, 0) << designVccint.err;
    const json out = json::parse(designVccint.out);
    EXPECT_EQ(out["vccint"].get<double>(), 0.97);
    const auto rows = rowsOf(kDesign);
    expectRowMatches(out["rows"][2], libraryEstimate("tst5a-1", rows[2].second, 0.97), rows[2].second.count);
}

TEST(TessarelBatch, LibraryMessagesStayWithTheirRow) {
    const std::string text = "name,mode,width,clock_a_mhz,enable_a,toggle\n"
                             "quiet,RAMB36,36,200,0.5,0.5\n"
                             "noisy,RAMB36,100,200,1.5,2\n";
    const std::string design = writeTempFile("messages.csv", text);
    const auto run = runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
    EXPECT_EQ(run.status, 1);
    const json out = json::parse(run.out);  // no library text mixed in
    const auto rows = rowsOf(text);
    const Expected noisy = libraryEstimate("tst5a-1", rows[1].second);
    ASSERT_GE(messageLines(noisy.messages).size(), 3u);
    EXPECT_EQ(out["rows"][0]["messages"], json::array());
    expectRowMatches(out["rows"][1], noisy, 1);
    EXPECT_EQ(run.err, "tessarel: 1 row with library messages (see \"errors\" and \"messages\" in the output)\n");

    // With CSV output the same lines go to standard error, after the row's
    // place and name.
    const auto csvRun = runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
    EXPECT_EQ(csvRun.status, 1);
    EXPECT_EQ(parseCsv(csvRun.out).size(), 3u);
    std::string expectedErr;
    for (const std::string& line : messageLines(noisy.messages)) expectedErr += design + ":3 (noisy): " + line + "\n";
    expectedErr += "tessarel: 1 row with library messages\n";
    EXPECT_EQ(csvRun.err, expectedErr);
}

TEST(TessarelBatch, BadRowsAreNamedAndTheOthersStillCount) {
    const std::string text = "name,count,mode,clock_a_mhz\n"
                             "good,2,RAMB36,200\n"
                             "neg,-1,RAMB36,200\n"
                             "frac,1.5,RAMB36,200\n"
                             "unknown,1,RAMB72,200\n"
                             "text,1,RAMB36,fast\n"
                             "\n"
                             "absent,1,CASC,200\n"
                             "also_good,1,FIFO36,100\n";
    const std::string design = writeTempFile("bad.csv", text);
    const auto run = runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
    EXPECT_EQ(run.status, 1);
    const json out = json::parse(run.out);
    ASSERT_EQ(out["rows"].size(), 2u);
    EXPECT_EQ(out["rows"][0]["name"], "good");
    EXPECT_EQ(out["rows"][1]["name"], "also_good");
    EXPECT_DOUBLE_EQ(out["totalW"].get<double>(),
                     out["rows"][0]["totalW"].get<double>() + out["rows"][1]["totalW"].get<double>());
    const json expectedErrors = json::parse(R"json([
        {"line": 3, "message": "count '-1' is negative"},
        {"line": 4, "message": "count '1.5' is not a whole number"},
        {"line": 5, "message": "unknown mode 'RAMB72' (modes: RAMB9, RAMB18, RAMB18_36, RAMB36, RAMB18SDP, RAMB36SDP, FIFO18, FIFO36, FIFO18_36, FIFO36_72, CASC, BRAM, FIFO)"},
        {"line": 6, "message": "clock_a_mhz 'fast' is not a number"},
        {"line": 7, "message": "empty line"},
        {"line": 8, "message": "mode CASC is not available on part tst5a-1 (its modes: RAMB18, RAMB36, RAMB36SDP, FIFO36)"}
    ])json");
    EXPECT_EQ(out["errors"], expectedErrors);

    const auto textRun = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    EXPECT_EQ(textRun.status, 1);
    EXPECT_NE(textRun.err.find(design + ":4: count '1.5' is not a whole number\n"), std::string::npos);
    EXPECT_NE(textRun.out.find("2 rows estimated; 6 problems in the design (see standard error)."),
              std::string::npos);
}

TEST(TessarelBatch, OutputFileStandardInputAndAwkwardNames) {
    const std::string text = "name,mode,clock_a_mhz\n\"a, \"\"b\"\"\nc\",RAMB36,200\nbad \xC3 utf8,RAMB18,100\n";
    const std::string output = writeTempFile("out.json", "");
    const auto run = runTessarel(withDevices({"batch", "-", "--part", "tst5a-1", "--format", "json", "-o", output}),
                                 text);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::ifstream in(output);
    const json out = json::parse(in);
    EXPECT_EQ(out["rows"][0]["name"], "a, \"b\"\nc");
    EXPECT_EQ(out["rows"][0]["line"], 2);
    EXPECT_EQ(out["rows"][1]["name"], "bad \xEF\xBF\xBD utf8");
    EXPECT_EQ(out["rows"][1]["line"], 4);

    const auto csvRun = runTessarel(withDevices({"batch", "-", "--part", "tst5a-1", "--format", "csv"}), text);
    ASSERT_EQ(csvRun.status, 0) << csvRun.err;
    EXPECT_EQ(parseCsv(csvRun.out)[1][1], "a, \"b\"\nc");
}

TEST(TessarelBatch, TextTableShowsReadableUnitsAndTotals) {
    const std::string design =
        writeTempFile("table.csv", "name,count,mode,width,clock_a_mhz\nsmall,3,RAMB18,9,1\nbig,2,FIFO36,36,300\n");
    const auto run = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("0.000 W"), std::string::npos);
    EXPECT_NE(run.out.find("Design " + design + " on part tst5a-1 (corvane5), Vccint 1 V"), std::string::npos);
    EXPECT_NE(run.out.find("\xC2\xB5W"), std::string::npos) << run.out;  // the 1 MHz row
    EXPECT_NE(run.out.find("\nMode    BRAMs"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nTotal       5"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 rows estimated."), std::string::npos);
}

TEST(TessarelEstimate, NumbersAndReportAreTheLibrarys) {
    BramRow row;
    row.mode = Tessarel::RAMB36;
    row.width = 18;
    row.clockAMhz = 200;
    row.clockBMhz = 150;
    row.enableA = 1.0;
    row.writeModeB = Tessarel::READ_FIRST;
    row.ecc = Tessarel::BRAM_ECC;
    const Expected expected = libraryEstimate("tst5a-1l", row, 0.92);
    const std::vector<std::string> args = {"estimate", "--part",        "tst5a-1l",     "--mode",   "ramb36",
                                           "--width",  "18",            "--clock-a-mhz", "200",     "--clock-b-mhz",
                                           "150",      "--enable-a",    "1",             "--write-mode-b",
                                           "read_first", "--ecc", "bram_ecc", "--vccint", "0.92"};
    std::vector<std::string> jsonArgs = args;
    jsonArgs.insert(jsonArgs.end(), {"--format", "json", "--report"});
    const auto run = runTessarel(withDevices(jsonArgs));
    ASSERT_EQ(run.status, 0) << run.err;
    const json out = json::parse(run.out);
    EXPECT_EQ(out["vccint"].get<double>(), 0.92);
    EXPECT_EQ(out["count"], 1);
    EXPECT_EQ(out["mode"], "RAMB36");
    expectRowMatches(out, expected, 1);
    const std::string report = out["report"];
    EXPECT_EQ(report.rfind("Bram Mode:   RAMB36\nVccint 0.920000\n", 0), 0u) << report;
    EXPECT_NE(report.find("Ecc Config Mode BRAM_ECC\n"), std::string::npos);

    const auto text = runTessarel(withDevices(args));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Mode       RAMB36\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(formatPower(expected.totalW) + " per BRAM\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(formatPower(expected.routingW) + "\n"), std::string::npos) << text.out;
}

struct StatusCase {
    std::vector<std::string> args;
    int status;
    std::string errPart;  // found on standard error ("" to skip)
};

TEST(TessarelProgram, ExitStatusesSayWhatHappened) {
    const std::string design = writeTempFile("status.csv", "mode\nRAMB36\n");
    const std::string jsonDesign = writeTempFile("status.json", R"({"brams": [{"mode": "RAMB36"}]})");
    const std::vector<StatusCase> cases = {
        {{}, 2, "A subcommand is required"},
        {{"--version"}, 0, ""},
        {{"frobnicate"}, 2, ""},
        {{"parts", "--bogus"}, 2, "--bogus"},
        {withDevices({"estimate", "--part", "tst5a-1"}), 2, "--mode is required"},
        {withDevices({"estimate", "--part", "nosuch", "--mode", "RAMB36"}), 2,
         "tessarel: ERROR: creating the device handler. Incorrect part name nosuch.\n"
         "tessarel: part 'nosuch' is not on the device path"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB72"}), 2, "--mode: unknown mode 'RAMB72'"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--clock-a-mhz", "fast"}), 2,
         "--clock-a-mhz: clock_a_mhz 'fast' is not a number"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB9"}), 1, "mode RAMB9 is not available"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--toggle", "1.5"}), 1,
         "tessarel: Warning. Can not set toggle rate to greater than 1.0\n"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--vccint", "2"}), 1,
         "tessarel: WARNING: Vccint value must be between 0.950000 - 1.050000\n"
         "tessarel: Setting it to the device default of 1.000000 V.\n"},
        {withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36"}), 0, ""},
        {withDevices({"batch", design, "--part", "tst5a-1"}), 0, ""},
        {withDevices({"batch", design}), 2, "no part: give --part NAME"},
        {withDevices({"batch", jsonDesign}), 2, "no part: give --part NAME or \"part\" in the design"},
        {withDevices({"batch", "/nonexistent/design.csv", "--part", "tst5a-1"}), 2,
         "/nonexistent/design.csv: cannot open the design: No such file or directory"},
        {withDevices({"batch", kDevices, "--part", "tst5a-1"}), 2, "the design is a directory"},
        {withDevices({"batch", TESSAREL_PROGRAM, "--part", "tst5a-1"}), 2, "binary data: neither a CSV nor a JSON design"},
        {withDevices({"batch", design, "--part", "tst5a-1", "--format", "xml"}), 2, "--format"},
        {withDevices({"batch", design, "--part", "tst5a-1", "-o", "/nonexistent/out.csv"}), 2, "cannot write"},
        {{"check-devices", "/nonexistent/devices"}, 2, "cannot check /nonexistent/devices"},
        {{"parts", "--device-path", "/nonexistent/devices"}, 0, "device path entry '/nonexistent/devices' does not exist"},
    };
    for (const StatusCase& c : cases) {
        std::string label;
        for (const std::string& arg : c.args) label += arg + " ";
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
    EXPECT_EQ(run.out, std::string("tessarel ") + TESSAREL_VERSION_STRING + "\nlibTessarel " + Tessarel::version() +
                           "\ndevice data (the bundled sample devices): " + TESSAREL_SOURCE_DIR + "/devices\n");
    EXPECT_STREQ(Tessarel::version(), TESSAREL_VERSION_STRING);
}

TEST(TessarelParts, ListsThePartsOfTheDevicePath) {
    const auto run = runTessarel(withDevices({"parts"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Part      Family    Device  Speed grade  File\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("tst5a-1l  corvane5  tst5a   1l           " + kDevices + "/tst5a.json\n"),
              std::string::npos)
        << run.out;

    const auto filtered = runTessarel(withDevices({"parts", "--family", "PELM", "--format", "json"}));
    ASSERT_EQ(filtered.status, 0);
    EXPECT_EQ(json::parse(filtered.out), json::parse(R"([{"part": "tstp-2", "family": "pelmora", "device": "tstp",
        "speedGrade": "2", "file": ")" + kDevices + R"(/tstp.json"}])"));
}

// The bundled sample data must always pass the checker.
TEST(TessarelCheckDevices, BundledSampleDevicesPass) {
    const auto run = runTessarel({"check-devices", std::string(TESSAREL_SOURCE_DIR) + "/devices"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("files checked, no problems.\n"), std::string::npos) << run.out;
    const auto fixtures = runTessarel(withDevices({"check-devices"}));  // default: the device path
    EXPECT_EQ(fixtures.status, 0) << fixtures.out;
    EXPECT_NE(fixtures.out.find("tst5a.json: ok (2 parts)\n"), std::string::npos) << fixtures.out;
}

struct DeviceCase {
    const char* label;
    std::function<void(json&)> change;  // applied to a valid device
    std::string problem;                // "where: message", as printed after the file name
};

TEST(TessarelCheckDevices, NamesEveryKindOfProblemByFileAndKey) {
    std::ifstream in(kDevices + "/tst5a.json");
    const json valid = json::parse(in);
    const auto data = [](json& d) -> json& { return d["sections"]["Power_Data"]; };
    const std::vector<DeviceCase> cases = {
        {"missing field", [](json& d) { d.erase("family"); }, "missing field 'family'"},
        {"version", [](json& d) { d["version"] = 2; }, "version: version 2 is not supported (only 1)"},
        {"version as text", [](json& d) { d["version"] = "1"; }, "version: must be the whole number 1, not a text"},
        {"unknown top-level field", [](json& d) { d["colour"] = "red"; },
         "colour: unknown top-level field; the database ignores it"},
        {"no parts", [](json& d) { d["parts"] = json::array(); }, "parts: must list at least one part"},
        {"part without speed grade", [](json& d) { d["parts"][0].erase("speedGrade"); },
         "parts[0]: missing field 'speedGrade'"},
        {"part twice", [](json& d) { d["parts"][1]["name"] = "TST5A-1"; },
         "parts[1].name: part 'TST5A-1' is also declared by parts[0]"},
        {"ill-typed value", [&](json& d) { data(d)["BRAM_ECC"] = json::array({1, 2}); },
         "Power_Data/BRAM_ECC: must be a text or a number, not an array"},
        {"row count", [&](json& d) { data(d)["NUM_BRAM_DATA_ROWS"] = 6; },
         "Power_Data/BRAM_DATA: 5 rows, but NUM_BRAM_DATA_ROWS is 6"},
        {"odd capacitance fields", [&](json& d) {
             data(d)["BRAM_DATA"] = "RAMB36,11500,12800,12600,14000,15000,16700,19200:RAMB18,1,2,3,4,5,6,7,8:"
                                    "FIFO36,1,2,3,4,5,6,7,8:RAMB36SDP,1,2,3,4,5,6,7,8:CASC,1,2,3,4,5,6,7,8";
         },
         "Power_Data/BRAM_DATA: row 0 (RAMB36): 7 capacitance fields, an odd number"},
        {"field not a number", [&](json& d) {
             data(d)["BRAM_DATA"] = "RAMB36,1,2,3x,4,5,6,7,8:RAMB18,1,2,3,4,5,6,7,8:"
                                    "FIFO36,1,2,3,4,5,6,7,8:RAMB36SDP,1,2,3,4,5,6,7,8:CASC,1,2,3,4,5,6,7,8";
         },
         "Power_Data/BRAM_DATA: row 0 (RAMB36): field 3 '3x' is not a whole number"},
        {"not a mode name", [&](json& d) {
             data(d)["BRAM_DATA"] = "RAMB36,1,2,3,4,5,6,7,8:RAMB18_LATE,1,2,3,4,5,6,7,8:"
                                    "FIFO36,1,2,3,4,5,6,7,8:RAMB36SDP,1,2,3,4,5,6,7,8:CASC,1,2,3,4,5,6,7,8";
         },
         "Power_Data/BRAM_DATA: row 1 (RAMB18_LATE): 'RAMB18_LATE' is not a mode name"},
        {"legacy column count", [&](json& d) {
             data(d).erase("BRAM_WIDTHS");
             data(d)["NUM_BRAM_DATA_ROWS"] = "2";
             data(d)["NUM_BRAM_DATA_COLS"] = "2";
             data(d)["BRAM_DATA"] = "1.5,2.5:3";
         },
         "Power_Data/BRAM_DATA: row 1: 1 field, but NUM_BRAM_DATA_COLS is 2"},
        {"ECC addend", [&](json& d) { data(d)["BRAM_ECC"] = "1800"; },
         "Power_Data/BRAM_ECC: 1 field where a read and a write addend are expected"},
        {"scaling factor", [&](json& d) { data(d)["BRAM_SCALING_FACTOR"] = "fast"; },
         "Power_Data/BRAM_SCALING_FACTOR: 'fast' is not a number; it is read as 0"},
        {"unknown key", [&](json& d) { data(d)["BRAM_SCALLING_FACTOR"] = "1.0"; },
         "Power_Data/BRAM_SCALLING_FACTOR: unknown key; the library does not read it"},
        {"key no part reads", [](json& d) { d["sections"]["Power_Manager"]["2_MIN_VCCINT"] = "0.9"; },
         "Power_Manager/2_MIN_VCCINT: no part reads this key"},
        {"default outside the range", [](json& d) { d["sections"]["Power_Manager"]["1L_DEFAULT_VCCINT"] = "1.0"; },
         "Power_Manager: part 'tst5a-1l': DEFAULT_VCCINT lies outside MIN_VCCINT..MAX_VCCINT"},
        {"no Vccint for a part", [](json& d) { d["sections"]["Power_Manager"].erase("MAX_VCCINT"); },
         "Power_Manager/MAX_VCCINT: part 'tst5a-1' finds no value (the library takes 0.0)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DeviceCase& c = cases[i];
        SCOPED_TRACE(c.label);
        json device = valid;
        c.change(device);
        const std::string file = writeTempFile("device" + std::to_string(i) + ".json", device.dump(2));
        const auto run = runTessarel({"check-devices", file});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(file + ": " + c.problem), std::string::npos) << run.out;
    }

    // Problems that only the text shows: syntax, keys given twice, and a
    // part that another file already declares.
    const std::string broken = writeTempFile("broken.json", "{\"format\": \"tessarel-device-data\",\n \"version\": }");
    const std::string twice =
        writeTempFile("twice.json", "{\"family\": \"x\", " + valid.dump().substr(1));
    const auto run = runTessarel({"check-devices", broken, twice, kDevices});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(broken + ": not valid JSON: parse error at line 2, column 13"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(twice + ": family: the key is given twice; only the last value is read"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(kDevices + "/tst5a.json: parts: part 'tst5a-1' is also declared by " + twice),
              std::string::npos)
        << run.out;
}

}  // namespace
