// tessarel batch on several threads gives what one thread gives, byte for
// byte: rows, bad rows, library messages, summaries and exit status, for CSV
// and JSON designs in every output format, from a file or standard input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

using TessarelImpl::test::ProgramRun;
using TessarelImpl::test::runTessarel;
using TessarelImpl::test::withDevices;
using TessarelImpl::test::writeTempFile;

constexpr int kRows = 6000;  // many chunks of rows, so that the threads overtake each other

// Row i of the design: every mode of the part (and one it lacks), widths in
// between the native ones, clocks that are no round numbers, every write
// mode and ECC; now and then a value that the library refuses with a
// message, or a row that the reader refuses.
struct DesignRow {
    std::string name, count, mode, width, clockA, clockB, enableA, writeModeA, writeModeB, ecc;
    bool emptyLine = false;
};

DesignRow designRow(int i, bool quoted = true) {
    static const char* const kModes[] = {"RAMB36", "RAMB18", "ramb36sdp",
                                         "FIFO36", "RAMB36", "CASC"};
    static const char* const kWidths[] = {"1", "9", "13", "36", "72", "100", ""};
    static const char* const kWriteModes[] = {"READ_FIRST", "write_first", "NO_CHANGE", "NONE", ""};
    static const char* const kEcc[] = {
        "", "BRAM_ECC", "BRAM_ECC_ENC", "BRAM_ECC_DEC", "bram_ecc_scrub", "NONE"};
    DesignRow row;
    row.name = "bram_" + std::to_string(i);
    row.count = std::to_string(i % 17);
    row.mode = kModes[i % 6];
    row.width = kWidths[i % 7];
    row.clockA = std::to_string(50 + (i * 37) % 400) + "." + std::to_string(i % 10);
    row.clockB = i % 5 == 0 ? "" : std::to_string(100 + i % 300);
    row.enableA = i % 97 == 0 ? "1.5" : "0." + std::to_string(1 + i % 9);  // 1.5: a library warning
    row.writeModeA = kWriteModes[i % 5];
    row.writeModeB = kWriteModes[(i / 5) % 5];
    row.ecc = kEcc[(i / 3) % 6];
    if (i % 211 == 0)
        row.count = "-3";  // a bad row
    if (i % 307 == 0)
        row.mode = "RAMB72";  // another
    if (i % 401 == 0)
        row.clockA = "fast";  // and another
    if (i % 499 == 0)
        row.emptyLine = true;  // and a problem without a row
    if (i % 613 == 0 && quoted)
        row.name = "quoted, \"name\"";  // RFC 4180 quoting
    return row;
}

std::string csvCell(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// `quoted`: now and then a quoted name. Without, whole blocks of lines go to
// the threads unsplit by the reader.
std::string csvDesign(bool quoted = true) {
    std::string text =
        "name,count,mode,width,clock_a_mhz,clock_b_mhz,enable_a,write_mode_a,write_mode_b,ecc\n";
    for (int i = 0; i < kRows; ++i) {
        const DesignRow r = designRow(i, quoted);
        if (r.emptyLine) {
            text += "\n";
            continue;
        }
        text += csvCell(r.name) + "," + r.count + "," + r.mode + "," + r.width + "," + r.clockA +
                "," + r.clockB + "," + r.enableA + "," + r.writeModeA + "," + r.writeModeB + "," +
                r.ecc + "\n";
    }
    return text;
}

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// A value as a JSON number when it is one, else as a text (the reader then
// names the row's problem).
std::string jsonValue(const std::string& text) {
    const bool number =
        !text.empty() && text.find_first_not_of("-0123456789.") == std::string::npos;
    return number ? text : jsonText(text);
}

std::string jsonDesign() {
    std::string text = "{\"part\": \"tst5a-1\", \"brams\": [\n";
    for (int i = 0; i < kRows; ++i) {
        const DesignRow r = designRow(i);
        if (i > 0)
            text += ",\n";
        if (r.emptyLine) {
            text += "[]";  // not an object: a problem without a row
            continue;
        }
        text += "{\"name\": " + jsonText(r.name) + ", \"count\": " + jsonValue(r.count) +
                ", \"mode\": " + jsonText(r.mode);
        if (!r.width.empty())
            text += ", \"width\": " + r.width;
        text += ", \"clock_a_mhz\": " + jsonValue(r.clockA);
        if (!r.clockB.empty())
            text += ", \"clock_b_mhz\": " + r.clockB;
        text += ", \"enable_a\": " + r.enableA;
        if (!r.writeModeA.empty())
            text += ", \"write_mode_a\": " + jsonText(r.writeModeA);
        if (!r.writeModeB.empty())
            text += ", \"write_mode_b\": " + jsonText(r.writeModeB);
        if (!r.ecc.empty())
            text += ", \"ecc\": " + jsonText(r.ecc);
        text += "}";
    }
    return text + "\n], \"extra\": 1}\n";
}

void expectSameRun(const ProgramRun& one, const ProgramRun& many, const std::string& what) {
    EXPECT_EQ(one.status, many.status) << what;
    EXPECT_TRUE(one.out == many.out) << what << ": standard output differs";
    EXPECT_TRUE(one.err == many.err) << what << ": standard error differs";
}

TEST(TessarelBatchJobs, ManyThreadsWriteWhatOneThreadWrites) {
    const std::string csv = writeTempFile("jobs.csv", csvDesign());
    const std::string plainCsv = writeTempFile("jobs-plain.csv", csvDesign(false));
    const std::string json = writeTempFile("jobs.json", jsonDesign());
    for (const std::string& design : {csv, plainCsv, json}) {
        for (const std::string format : {"text", "csv", "json"}) {
            const std::vector<std::string> args = {"batch",   design,     "--part",
                                                   "tst5a-1", "--format", format};
            std::vector<std::string> oneArgs = args;
            oneArgs.insert(oneArgs.end(), {"--jobs", "1"});
            std::vector<std::string> manyArgs = args;
            manyArgs.insert(manyArgs.end(), {"--jobs", "8"});
            const ProgramRun one = runTessarel(withDevices(oneArgs));
            const ProgramRun many = runTessarel(withDevices(manyArgs));
            // The design is meant to draw problems and library messages.
            EXPECT_EQ(one.status, 1) << one.err;
            EXPECT_NE(one.err.find("with library messages"), std::string::npos) << design;
            expectSameRun(one, many, design + " as " + format);
        }
    }
}

TEST(TessarelBatchJobs, StandardInputAndTheDefaultThreadCountGiveTheSame) {
    const std::string text = csvDesign();
    const std::string design = writeTempFile("jobs-stdin.csv", text);
    const std::vector<std::string> args = {"--part", "tst5a-1", "--format", "json"};
    std::vector<std::string> fileOne = {"batch", design, "--jobs", "1"};
    fileOne.insert(fileOne.end(), args.begin(), args.end());
    std::vector<std::string> stdinMany = {"batch", "-", "--jobs", "3"};
    stdinMany.insert(stdinMany.end(), args.begin(), args.end());
    std::vector<std::string> fileDefault = {"batch", design};
    fileDefault.insert(fileDefault.end(), args.begin(), args.end());
    const ProgramRun one = runTessarel(withDevices(fileOne));
    const ProgramRun fromStdin = runTessarel(withDevices(stdinMany), text);
    const ProgramRun byDefault = runTessarel(withDevices(fileDefault));
    expectSameRun(one, fromStdin, "standard input on 3 threads");
    expectSameRun(one, byDefault, "the default thread count");

    // A JSON design streams from standard input as from a file.
    const std::string jsonText = jsonDesign();
    const std::string jsonFile = writeTempFile("jobs-stdin.json", jsonText);
    const ProgramRun jsonOne =
        runTessarel(withDevices({"batch", jsonFile, "--jobs", "1", "--format", "json"}));
    const ProgramRun jsonStdin =
        runTessarel(withDevices({"batch", "-", "--jobs", "4", "--format", "json"}), jsonText);
    EXPECT_EQ(jsonOne.status, 1) << jsonOne.err;
    expectSameRun(jsonOne, jsonStdin, "a JSON design on standard input");

    // A full disk: the run stops and says so, alike whatever the number of
    // threads (the reason is that of the failed write).
    std::vector<ProgramRun> full;
    for (const char* jobs : {"1", "8"}) {
        full.push_back(runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format",
                                                "csv", "--jobs", jobs, "-o", "/dev/full"})));
        EXPECT_EQ(full.back().status, 2) << jobs;
        EXPECT_NE(full.back().err.find("cannot write"), std::string::npos) << full.back().err;
    }
    EXPECT_EQ(full[0].err, full[1].err);

    const ProgramRun none =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--jobs", "0"}));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("--jobs"), std::string::npos) << none.err;
}

}  // namespace
