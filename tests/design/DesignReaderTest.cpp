// The design reader: what a sink sees for CSV and JSON texts, with quoting,
// line ends, bad rows and unusable files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "OrderedEstimates.h"
#include "tessarel/design/Reader.h"

namespace {

using namespace TessarelDesign;

std::string infoLine(const DesignInfo& info) {
    if (!info.part && !info.vccint)
        return "";
    return "info " + info.part.value_or("-") + " " +
           (info.vccint ? std::to_string(*info.vccint) : std::string("-")) + "\n";
}

std::string rowLine(std::int64_t position, const BramRow& row) {
    std::string text = "row " + std::to_string(position) + " " + row.name + " " +
                       std::to_string(row.count) + " " + modeName(row.mode);
    if (row.width)
        text += " width=" + std::to_string(*row.width);
    if (row.clockAMhz)
        text += " clock_a=" + std::to_string(*row.clockAMhz);
    if (!row.part.empty())
        text += " part=" + row.part;
    return text + "\n";
}

std::string problemLine(std::int64_t position, std::string_view message) {
    return "problem " + std::to_string(position) + " " + std::string(message) + "\n";
}

// Writes every event down as one line, with the fields that the row gives.
class Transcript : public DesignSink {
public:
    bool onDesignInfo(const DesignInfo& info) override {
        text += infoLine(info);
        return true;
    }
    void onRow(std::int64_t position, const BramRow& row) override {
        text += rowLine(position, row);
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        text += problemLine(position, message);
    }
    std::string text;
};

// The same transcript from a run on estimating threads, which takes a JSON
// design's array in chunks: here, by default, one element each.
class ThreadedTranscript final : public RowSteps {
public:
    bool onDesignInfo(const DesignInfo& info) override {
        text += infoLine(info);
        return true;
    }
    void setUp(Estimator&) override {}
    void estimate(Estimator&, std::int64_t position, const BramRow& row, bool, RowResult&,
                  std::string& prepared) const override {
        prepared += rowLine(position, row);
    }
    void onResult(RowResult&, std::string_view prepared) override { text += prepared; }
    bool preparedOnly(const RowResult&, RowTotals&) const override { return true; }
    void onPreparedRows(const RowTotals*, std::size_t, std::string_view prepared) override {
        text += prepared;
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        text += problemLine(position, message);
    }
    bool keepReading() override { return true; }
    std::string text;
};

// What a reading gives, the reason of an unusable design last.
template <typename Read>
std::string threadedOutcome(const Read& read, std::size_t pieceBytes = 1, int jobs = 2) {
    ThreadedTranscript transcript;
    ReadResult result;
    {
        OrderedEstimates estimates(jobs, transcript, pieceBytes);
        result = read(estimates);
        estimates.finish();
    }
    return transcript.text + (result.usable ? "usable" : "unusable: " + result.error);
}
template <typename Read>
std::string plainOutcome(const Read& read) {
    Transcript transcript;
    const ReadResult result = read(transcript);
    return transcript.text + (result.usable ? "usable" : "unusable: " + result.error);
}

struct ReaderCase {
    const char* label;
    DesignFormat format;
    std::string input;
    std::string events;  // what the sink sees
    std::string fatal;   // "" for a usable design, else the start of the reason
};

// Test names show the case's label, not its bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.label; }

class DesignReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DesignReaderCases, SinkSeesRowsAndProblems) {
    const ReaderCase& c = GetParam();
    SCOPED_TRACE(c.label);
    Transcript whole;
    const ReadResult result = readDesignText(c.input, c.format, whole);
    EXPECT_EQ(whole.text, c.events);
    EXPECT_EQ(result.usable, c.fatal.empty());
    EXPECT_EQ(result.error.substr(0, c.fatal.size()), c.fatal);

    if (c.format == DesignFormat::Csv) {
        // Streaming: the same text fed one byte at a time reads the same.
        Transcript bytes;
        CsvDesignReader reader(bytes);
        for (const char ch : c.input)
            reader.feed(&ch, 1);
        const ReadResult byteResult = reader.finish();
        // The byte-order mark and the binary-data test span pieces too.
        EXPECT_EQ(bytes.text, c.events);
        EXPECT_EQ(byteResult.error, result.error);
    }
    // Rows read on other threads, JSON ones in chunks, read the same.
    EXPECT_EQ(
        threadedOutcome([&](DesignSink& sink) { return readDesignText(c.input, c.format, sink); }),
        whole.text + (result.usable ? "usable" : "unusable: " + result.error));
}

const std::string kHint =
    "(columns: name, count, mode, width, width_a_read, width_a_write, width_b_read, "
    "width_b_write, clock_a_mhz, clock_b_mhz, enable_a, enable_b, write_rate_a, "
    "write_rate_b, write_mode_a, write_mode_b, toggle, ecc, part, vccint, instance)";

INSTANTIATE_TEST_SUITE_P(
    Csv, DesignReaderCases,
    ::testing::Values(
        ReaderCase{"quoted comma and quotes", DesignFormat::Csv,
                   "name,mode,count\n\"a, b\",RAMB36,2\n\"say \"\"hi\"\"\",fifo18,\n",
                   "row 2 a, b 2 RAMB36\nrow 3 say \"hi\" 1 FIFO18\n", ""},
        ReaderCase{"line end inside a quoted field moves the lines on", DesignFormat::Csv,
                   "name,mode\n\"two\nlines\",RAMB36\n,RAMB18\n",
                   "row 2 two\nlines 1 RAMB36\nrow 4 row4 1 RAMB18\n", ""},
        ReaderCase{"CRLF, empty and blank lines", DesignFormat::Csv,
                   "mode\r\nRAMB36\r\n\r\n  \nRAMB18\r\n",
                   "row 2 row2 1 RAMB36\nproblem 3 empty line\nproblem 4 empty line\nrow 5 row5 1 "
                   "RAMB18\n",
                   ""},
        ReaderCase{"empty line before the header", DesignFormat::Csv, "\nmode\nRAMB36\n",
                   "problem 1 empty line\nrow 3 row3 1 RAMB36\n", ""},
        ReaderCase{"byte-order mark and no final line end", DesignFormat::Csv,
                   "\xEF\xBB\xBFmode,count\nRAMB36,2", "row 2 row2 2 RAMB36\n", ""},
        ReaderCase{
            "rows with too few or too many fields", DesignFormat::Csv,
            "mode,count\nRAMB36\nRAMB36,1,2\n",
            "problem 2 1 field where the header has 2\nproblem 3 3 fields where the header has 2\n",
            ""},
        ReaderCase{"a row of empty cells", DesignFormat::Csv, "mode,count\n,\n",
                   "problem 2 empty row: no cell has a value\n", ""},
        ReaderCase{"every bad cell of a row is named", DesignFormat::Csv,
                   "mode,count,clock_a_mhz\nRAMB72,-2,fast\n,3,\n",
                   "problem 2 unknown mode 'RAMB72' (modes: RAMB9, RAMB18, RAMB18_36, RAMB36, "
                   "RAMB18SDP, RAMB36SDP, "
                   "FIFO18, FIFO36, FIFO18_36, FIFO36_72, CASC, BRAM, FIFO)\nproblem 2 count '-2' "
                   "is negative\n"
                   "problem 2 clock_a_mhz 'fast' is not a number (a clock is MHz, or carries Hz, "
                   "kHz, MHz or GHz)\nproblem 3 mode is required\n",
                   ""},
        ReaderCase{"malformed quoting skips to the end of its line", DesignFormat::Csv,
                   "mode,name\nRAMB36,a\"b\nRAMB36,\"x\ny\"z\nRAMB18,ok\n",
                   "problem 2 malformed quoting: a quote inside an unquoted field or text after a "
                   "closing quote; "
                   "the row is skipped\nproblem 3 malformed quoting: a quote inside an unquoted "
                   "field or text "
                   "after a closing quote; the row is skipped\nrow 5 ok 1 RAMB18\n",
                   ""},
        ReaderCase{"quoted field open at the end", DesignFormat::Csv,
                   "mode,name\nRAMB36,ok\nRAMB36,\"open\n",
                   "row 2 ok 1 RAMB36\nproblem 3 a quoted field is not closed before the end of "
                   "the file; the row "
                   "is skipped\n",
                   ""},
        ReaderCase{"unknown and unnamed columns are named once and ignored", DesignFormat::Csv,
                   " Clock_A_MHz ,MODE,clk_b_mhz,colour,powerW,\n9,RAMB36,5,red,1e-3,\n",
                   "problem 1 unknown column 'clk_b_mhz' (did you mean 'clock_b_mhz'?); its cells "
                   "are ignored\n"
                   "problem 1 unknown column 'colour' " +
                       kHint +
                       "; its cells are ignored\n"
                       "problem 1 column 6 of the header has no name; its cells are ignored\n"
                       "row 2 row2 1 RAMB36 clock_a=9.000000\n",
                   ""},
        ReaderCase{"semicolons with decimal commas, tabs, units", DesignFormat::Csv,
                   "name;mode;clock_a_mhz;part\nx;RAMB36;\"156,25\";cv5m40-2\ny;ramb36;0,2 GHz;\n",
                   "row 2 x 1 RAMB36 clock_a=156.250000 part=cv5m40-2\nrow 3 y 1 RAMB36 "
                   "clock_a=200.000000\n",
                   ""},
        // Only numeric fields read a decimal comma: a name or a part keeps its
        // comma, quoted or not, and a whole number is not made a fraction.
        ReaderCase{"semicolons: text fields keep their commas", DesignFormat::Csv,
                   "name;mode;count;clock_a_mhz;part\n"
                   "\"a,b\";RAMB36;2;1,5;\"p,1\"\n"
                   "c,d;RAMB18;1;\"2,25 MHz\";cv5m40-2,\n"
                   "e;RAMB18;3,0;2;\n",
                   "row 2 a,b 2 RAMB36 clock_a=1.500000 part=p,1\n"
                   "row 3 c,d 1 RAMB18 clock_a=2.250000 part=cv5m40-2,\n"
                   "problem 4 count '3,0' is not a number\n",
                   ""},
        ReaderCase{"tab-separated", DesignFormat::Csv,
                   "mode\tclock_a_mhz\twidth\nRAMB36\t1.5,0\t9\n",
                   "problem 2 clock_a_mhz '1.5,0' is not a number (a clock is MHz, or carries Hz, "
                   "kHz, MHz or "
                   "GHz)\n",
                   ""},
        ReaderCase{"per-row values reach the row", DesignFormat::Csv,
                   "mode,width,clock_a_mhz\nFIFO36,36,156.25\n",
                   "row 2 row2 1 FIFO36 width=36 clock_a=156.250000\n", ""},
        ReaderCase{"a header without mode is not a design", DesignFormat::Csv,
                   "hello world\nfoo bar\n", "",
                   "not a CSV design: its header (line 1) has no 'mode' column"},
        ReaderCase{"a column given twice", DesignFormat::Csv, "mode,count,mode\nRAMB36,1,RAMB18\n",
                   "", "column 'mode' appears twice in the header (line 1)"},
        ReaderCase{"an empty file", DesignFormat::Csv, "", "",
                   "the design is empty: no header line"},
        ReaderCase{"binary data", DesignFormat::Csv, std::string("mode\nRAM\0B", 9), "",
                   "binary data: neither a CSV nor a JSON design"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
        return "case" + std::to_string(info.index);
    });

INSTANTIATE_TEST_SUITE_P(
    Json, DesignReaderCases,
    ::testing::Values(
        ReaderCase{
            "part and Vccint after the rows", DesignFormat::Json,
            R"({"brams": [{"mode": "ramb36", "count": 3}], "vccint": 0.9, "part": "cv5m40-2"})",
            "info cv5m40-2 0.900000\nrow 0 row0 3 RAMB36\n", ""},
        ReaderCase{
            "problems before the rows wait with them for a part given at the end",
            DesignFormat::Json,
            R"({"x": 1, "brams": [{"mode": "RAMB36"}, {"mode": "bad"}], "part": "p"})",
            "info p -\nproblem -1 unknown key 'x' at the top level (keys: part, vccint, brams)\n"
            "row 0 row0 1 RAMB36\nproblem 1 unknown mode 'bad' (modes: RAMB9, RAMB18, RAMB18_36, "
            "RAMB36, "
            "RAMB18SDP, RAMB36SDP, FIFO18, FIFO36, FIFO18_36, FIFO36_72, CASC, BRAM, FIFO)\n",
            ""},
        ReaderCase{
            "part and Vccint first: everything in the order of the text", DesignFormat::Json,
            R"({"part": "p", "vccint": 1, "y": 2, "brams": [{"mode": "FIFO36", "name": "f"}], "z": 3})",
            "info p 1.000000\nproblem -1 unknown key 'y' at the top level (keys: part, vccint, "
            "brams)\n"
            "row 0 f 1 FIFO36\nproblem -1 unknown key 'z' at the top level (keys: part, vccint, "
            "brams)\n",
            ""},
        ReaderCase{
            "typed values", DesignFormat::Json,
            R"({"brams": [{"mode": "RAMB36", "clock_a_mhz": "200"}, {"mode": "RAMB36", "name": 5},)"
            R"( {"mode": null}, {"mode": "RAMB36", "width": 9.0, "count": 2.0, "name": ""},)"
            R"( {"mode": "FIFO18", "count": 2.5, "width": [9]}, "RAMB36"]})",
            "row 0 row0 1 RAMB36 clock_a=200.000000\n"
            "problem 1 name must be a text, not a number\nproblem 2 mode is required\n"
            "row 3 row3 2 RAMB36 width=9\nproblem 4 count '2.5' is not a whole number\n"
            "problem 4 width must be a number, not an array\nproblem 5 is a text, not an object; "
            "it is left out\n",
            ""},
        ReaderCase{
            "keys in any case; an unknown key is named once and its rows still count",
            DesignFormat::Json,
            R"({" Part ": "p", "rows": [{"MODE": "RAMB36", "clk_a_mhz": 1, "powerW": 2},)"
            R"( {"mode": "RAMB36", "Clk_A_MHz": 1, "Clock_A_MHz": "0.2GHz"}], "totalW": 3})",
            "info p -\nproblem 0 unknown key 'clk_a_mhz' (did you mean 'clock_a_mhz'?); it is "
            "ignored\nrow 0 row0 1 RAMB36\nrow 1 row1 1 RAMB36 clock_a=200.000000\n",
            ""},
        ReaderCase{
            "unknown and repeated keys", DesignFormat::Json,
            R"({"x": {"y": [[[{}]]]}, "brams": [{"mode": "FIFO", "mode": "RAMB9", "clk": 1}]})",
            "problem -1 unknown key 'x' at the top level (keys: part, vccint, brams)\n"
            "problem 0 key 'mode' is given twice\nproblem 0 unknown key 'clk' (keys: name, count, "
            "mode, width, "
            "width_a_read, width_a_write, width_b_read, width_b_write, clock_a_mhz, clock_b_mhz, "
            "enable_a, "
            "enable_b, write_rate_a, write_rate_b, write_mode_a, write_mode_b, toggle, ecc, part, "
            "vccint, instance); "
            "it is ignored\n",
            ""},
        ReaderCase{"ill-typed part and Vccint", DesignFormat::Json,
                   R"({"part": 7, "vccint": "1.0", "brams": []})",
                   "problem -1 'part' must be a text, not a number; it is ignored\n"
                   "problem -1 'vccint' must be a number, not a text; it is ignored\n",
                   ""},
        ReaderCase{"syntax error", DesignFormat::Json, R"({"brams": [}])", "",
                   "not valid JSON: parse error at line 1, column 12"},
        // Every refusal names its line, and its column where it is known.
        ReaderCase{"top level is no object", DesignFormat::Json, "[1, 2]", "",
                   "line 1, column 1: a JSON design is an object"},
        ReaderCase{"top level a text on a later line", DesignFormat::Json, "\n\n  \"x\"", "",
                   "line 3, column 5: a JSON design is an object"},
        ReaderCase{"no brams", DesignFormat::Json, "{\"part\": \"p\"\n}", "",
                   "line 2, column 1: the JSON design has no 'brams' array"},
        ReaderCase{"brams is no array", DesignFormat::Json,
                   "{\"part\": \"p\",\n \"brams\": {\"mode\": \"RAMB36\"}}", "",
                   "line 2, column 11: 'brams' must be an array of objects"},
        ReaderCase{"NUL byte and junk after the document", DesignFormat::Json,
                   std::string("{\"brams\": []}\n\0junk", 18), "",
                   "line 2, column 1: binary data (a NUL byte): not a JSON design"},
        ReaderCase{"NUL byte within a line", DesignFormat::Json,
                   std::string("{\"brams\": [\0]}", 13), "",
                   "line 1, column 12: binary data (a NUL byte): not a JSON design"},
        // Every key of the document given twice is reported alike; the
        // first value stands.
        ReaderCase{"part and Vccint twice", DesignFormat::Json,
                   R"({"part": "p", "vccint": 1, "part": "q", "vccint": 2, "brams": []})",
                   "info p 1.000000\nproblem -1 'part' is given twice; the second is ignored\n"
                   "problem -1 'vccint' is given twice; the second is ignored\n",
                   ""},
        ReaderCase{"brams twice", DesignFormat::Json,
                   R"({"part": "p", "vccint": 1, "brams": [], "brams": [{"mode": "RAMB36"}]})",
                   "info p 1.000000\nproblem -1 'brams' is given twice; the second is ignored\n",
                   ""}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
        return "case" + std::to_string(info.index);
    });

// Distinct unknown keys are capped as the columns of a CSV header are: at
// the cap each is named once, beyond it the design is refused at the key
// that passes it, at either level.
TEST(JsonDesignReader, UnknownKeysAreCappedAsCsvColumnsAre) {
    const auto keys = [](std::size_t count, const char* prefix) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += std::string("\"") + prefix + std::to_string(i) + "\": 1, ";
        return text;
    };
    const auto inRow = [&](std::size_t count) {
        return "{\"brams\": [{" + keys(count, "k") + "\"mode\": \"RAMB36\"},\n {" +
               keys(count, "k") + "\"mode\": \"RAMB36\"}]}";
    };
    Transcript atCap;
    EXPECT_TRUE(readDesignText(inRow(kMaxColumns), DesignFormat::Json, atCap).usable);
    EXPECT_EQ(std::count(atCap.text.begin(), atCap.text.end(), '\n'),
              static_cast<std::ptrdiff_t>(kMaxColumns + 2));  // each key once, two rows
    for (const std::string& text :
         {inRow(kMaxColumns + 1), "{" + keys(kMaxColumns + 1, "top") + "\"brams\": []}"}) {
        Transcript beyond;
        const ReadResult result = readDesignText(text, DesignFormat::Json, beyond);
        EXPECT_FALSE(result.usable);
        EXPECT_EQ(result.error.rfind("line 1, column ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(": more than 256 distinct unknown keys: not a design"),
                  std::string::npos)
            << result.error;
    }
}

TEST(DesignFormatDetection, ByNameThenByFirstCharacter) {
    EXPECT_EQ(detectDesignFormat("d.JSON", "mode\n"), DesignFormat::Json);
    EXPECT_EQ(detectDesignFormat("d.csv", "{"), DesignFormat::Csv);
    EXPECT_EQ(detectDesignFormat("design", "\xEF\xBB\xBF \n {\"brams\": []}"), DesignFormat::Json);
    EXPECT_EQ(detectDesignFormat("design", "mode\nRAMB36\n"), DesignFormat::Csv);
}

// A long design neither keeps its rows nor slows down per row: the reader
// holds one row at a time (checked here by the events only; memory is the
// benchmark's business).
TEST(CsvDesignReader, FeedsRowsAsTheyComplete) {
    Transcript sink;
    CsvDesignReader reader(sink);
    // The first 4 KiB are held back for the binary-data test; after that a
    // row comes out as soon as its line ends.
    const std::string header = "mode,name\n";
    reader.feed(header.data(), header.size());
    const std::string longName(4096, 'n');
    const std::string first = "RAMB36," + longName + "\n";
    reader.feed(first.data(), first.size());
    EXPECT_EQ(sink.text, "row 2 " + longName + " 1 RAMB36\n");
    const std::string rows = "RAMB36,second\nRAMB18,third";
    reader.feed(rows.data(), rows.size());
    EXPECT_EQ(sink.text, "row 2 " + longName + " 1 RAMB36\nrow 3 second 1 RAMB36\n");
    reader.finish();
    EXPECT_EQ(sink.text,
              "row 2 " + longName + " 1 RAMB36\nrow 3 second 1 RAMB36\nrow 4 third 1 RAMB18\n");
}

// A sink that wants no more (its output failed) ends the reading after the
// piece or row at hand; what was read stands.
TEST(DesignReaders, StopWhenTheSinkWantsNoMore) {
    struct StopAfterFirstRow : Transcript {
        bool keepReading() override { return text.find("row") == std::string::npos; }
    };
    std::string csv = "mode,name\n";
    for (int i = 0; i < 2000; ++i)
        csv += "RAMB36,r" + std::to_string(i) + "\n";
    StopAfterFirstRow csvSink;
    CsvDesignReader reader(csvSink);
    bool more = true;
    for (std::size_t at = 0; at < csv.size() && more; at += 1000)
        more = reader.feed(csv.data() + at, std::min<std::size_t>(1000, csv.size() - at));
    EXPECT_FALSE(more);
    const ReadResult csvResult = reader.finish();
    EXPECT_TRUE(csvResult.usable);
    EXPECT_NE(csvSink.text.find("row 2 r0"), std::string::npos);
    EXPECT_EQ(csvSink.text.find("r1999"), std::string::npos);

    std::string json = R"({"part": "p", "vccint": 1, "brams": [)";
    for (int i = 0; i < 100; ++i)
        json += std::string(i ? ", " : "") + R"({"mode": "RAMB18"})";
    json += "]}";
    StopAfterFirstRow jsonSink;
    const ReadResult jsonResult = readDesignText(json, DesignFormat::Json, jsonSink);
    EXPECT_TRUE(jsonResult.usable);
    EXPECT_EQ(jsonSink.text, "info p 1.000000\nrow 0 row0 1 RAMB18\n");
}

}  // namespace

// A JSON design whose part and Vccint stand before its array is read in
// chunks on other threads when the run has them: whatever the array holds,
// and wherever it is cut, the rows, the problems and the reason of an
// unusable design are the reader's own, places included.
TEST(JsonDesignReader, ChunksReadAsTheReaderReads) {
    const std::string head = "{\"part\": \"p\", \"vccint\": 1,\n \"brams\": [";
    const std::string row = R"({"name": "a\"b\\", "mode": "RAMB36", "width": "36"})";
    const std::vector<std::string> arrays = {
        // Good rows; unknown, duplicated and result keys, over chunks.
        row + ",\n " + row + ", " + R"({"mode": "RAMB18", "Zork": 1, "totalW": 2})" +
            R"(, {"zork": [1, {"a": "]"}], "mode": "RAMB18", "mode": "FIFO18"}]})",
        // Values of every kind, elements that are no rows.
        R"({"mode": "RAMB18", "width": 18.0, "clock_a_mhz": -0, "count": 1e2, "toggle": null},)"
        R"( 5, "x", null, true, [1, [2]], {"mode": {"x": 1}}, {"width": 18}, {}]})",
        // Numbers and strings that the fast parser does not take.
        R"({"mode": "RAMB18", "clock_a_mhz": 18446744073709551616},)"
        R"( {"mode": "RAMB18", "name": "\ud83d\ude00 \u00b5"}, {"mode": "RAMB18", "name": "\udc00"}]})",
        R"({"mode": "RAMB18", "width": 1e400}, {"mode": "RAMB18"}]})",
        // Invalid JSON at each place an element can be.
        R"({"mode": "RAMB18"}, ]})",
        R"({"mode": "RAMB18"},, {"mode": "RAMB18"}]})",
        R"({"mode": "RAMB18"} {"mode": "RAMB18"}]})",
        R"({"mode": "RAMB18"}, tru, {"mode": "RAMB18"}]})",
        R"({"mode": "RAMB18"}, {"mode": "RAMB18"}})",
        R"({"mode": "RAMB18"}, {"mode": "RAMB18", "width": 01}]})",
        R"({"mode": "RAMB18"}, {"mode": "RAM)"
        "\x01"
        R"(B18"}]})",
        R"({"mode": "RAMB18"},)"
        "\n"
        R"( {"mode": "RAMB18")",
        R"({"mode": "RAMB18"},)"
        "\n ",
        R"({"mode": "RAMB18"}, {"mode": "RAMB18",)"
        "\xff"
        R"("}]})",
        // Empty arrays, and what stands after the array.
        "]}",
        " \n ]}",
        R"({"mode": "RAMB18"}], "zork": 1, "parts": [{"name": "p", "vccint": 1}]})",
        R"({"mode": "RAMB18"}] "zork": 1})",
        R"({"mode": "RAMB18"},)"
        "\r\n"
        R"( {"mode": "RAMB18"}]  ,)"
        "\n"
        R"( "zork" 1})",
        R"({"mode": "RAMB18"}]})"
        "\n"
        R"(5)",
        // An invalid literal shows what was read since the last string or
        // number, which may stand in earlier chunks or before the array.
        "tru]}",
        R"({"mode": "RAMB18"}, true, [], {},)"
        "\t"
        R"(nul]})",
        R"({"mode": "RAMB18", "width": 36}, [[]], fals]})",
        R"({"mode": "RAMB18"}], tru})",
        " ] ,\t tru}",
        R"({"mode": "RAMB18", "count": 2}, {}, [true]] , x})",
        // A number ended by a line end, then refused: the parser names
        // column 0 of its line.
        R"({"mode": "RAMB18"}, {5)"
        "\n"
        R"( "x"}]})",
        R"({"mode": "RAMB18"}], 5)"
        "\n"
        "}",
    };
    // Without a Vccint before the array, its rows are kept aside until the
    // end of the design.
    for (const std::string& start : {head, std::string("{\"part\": \"p\",\n \"brams\": [")}) {
        for (const std::string& array : arrays) {
            const std::string text = start + array;
            SCOPED_TRACE(text);
            const auto read = [&](DesignSink& sink) {
                return readDesignText(text, DesignFormat::Json, sink);
            };
            const std::string expected = plainOutcome(read);
            EXPECT_EQ(threadedOutcome(read), expected);
            EXPECT_EQ(threadedOutcome(read, std::size_t{1} << 15, 1), expected);
        }
    }
}

// Read from a file in blocks, a long array is cut within strings and
// escapes, across line ends and between blocks; the cap on a text's length
// and a NUL byte are found where the reader finds them.
TEST(JsonDesignReader, ChunksOfAFileReadAsTheReaderReads) {
    std::string rows;
    for (int i = 0; i < 12000; ++i) {
        rows += i == 0 ? "" : (i % 7 == 0 ? ",\n  " : ", ");
        rows += R"({"name": "u_top/m\\\")" + std::string(static_cast<std::size_t>(i % 13), '\\') +
                std::string(static_cast<std::size_t>(i % 13) % 2 == 0 ? "" : "\\") +
                R"(\"[{,", "mode": "RAMB18", "width": )" + std::to_string(1 + i % 36) +
                (i % 11 == 0 ? R"(, "zork": 1)" : "") + "}";
    }
    const std::string head = "{\"part\": \"p\", \"vccint\": 1,\n \"brams\": [\n  ";
    const std::vector<std::string> texts = {
        head + rows + "\n ]\n}\n",
        "{\"brams\": [" + rows + "], \"zork\": 2, \"vccint\": 0.9, \"part\": \"p\"}",
        head + rows + ",\n  {\"mode\": \"RAMB18\", \"width\": tru}]}",
        head + rows + ",\n  {\"name\": \"" + std::string(kMaxTextBytes + 1, 'x') + "\"}]}",
        head + rows + ",\n  {\"name\": \"" + std::string(100, 'x') + "\"}" + std::string(1, '\0') +
            "]}",
        head + rows,
        head + rows + "], \"" + std::string(kMaxTextBytes + 1, 'k') + "\": 1}",
        head + rows + "], \"zork\": 1" + std::string(1, '\0') + "}",
    };
    const std::string path = ::testing::TempDir() + "chunked-design.json";
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        const auto read = [&](DesignSink& sink) { return readDesignFile(path, sink); };
        const std::string expected = plainOutcome(read);
        EXPECT_EQ(threadedOutcome(read, 1000, 3), expected);
        EXPECT_EQ(threadedOutcome(read, std::size_t{1} << 15, 1), expected);
    }
    std::remove(path.c_str());
}
