// What the tessarel program prints at the edges: empty designs in every
// format, numbers that fixed notation cannot show, zeros without a sign,
// control characters from designs, device data and the command line, and
// JSON designs whose texts are too long or that come on standard input.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

using nlohmann::json;
using TessarelImpl::test::kDevices;
using TessarelImpl::test::readFile;
using TessarelImpl::test::runTessarel;
using TessarelImpl::test::withDevices;
using TessarelImpl::test::writeTempFile;

// The first control byte of `text` other than a line end, as "\xHH"; empty
// when there is none.
std::string controlByteIn(const std::string& text) {
    // The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 text, would be
    // negative there and pass for a control byte below 0x20. A tab does count as a control byte.
    // The two hex digits are the high and the low half of the byte: 0x1b gives 1 and b, so "\x1b".
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            return std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
        }
    }
    return "";
}

// Searching backwards from position 0 can only match at the start of the line, which makes rfind a
// prefix test. A last line without a line end is looked at too; an empty text has no lines and
// gives false.
bool hasLineStartingWith(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

// ------------------------------------------------------------ empty designs

TEST(TessarelEmptyDesign, EveryFormatGivesItsEmptyDocument) {
    const struct {
        const char* label;
        std::string file;
        std::string content;
    } designs[] = {
        {"CSV header only", "empty.csv", "name,count,mode\n"},
        {"JSON without rows", "empty.json", R"({"part": "tst5a-1", "brams": []})"},
    };
    for (const auto& d : designs) {
        SCOPED_TRACE(d.label);
        const std::string design = writeTempFile(d.file, d.content);
        // The whole output is compared, so the header line must come out even without rows and
        // nothing may follow it.
        const auto csv =
            runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
        EXPECT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(csv.out, "line,name,count,mode,powerW,portAW,portBW,routingW,totalW,vccintA\n");

        const auto jsonRun =
            runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
        EXPECT_EQ(jsonRun.status, 0) << jsonRun.err;
        // With false as the last argument the parser returns a discarded value on bad JSON instead
        // of throwing, so the assertion can show the output that failed to parse.
        const json out = json::parse(jsonRun.out, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << jsonRun.out;
        EXPECT_EQ(out["part"], "tst5a-1");
        EXPECT_EQ(out["family"], "corvane5");
        EXPECT_EQ(out["rows"], json::array());
        EXPECT_EQ(out["errors"], json::array());
        EXPECT_EQ(out["byMode"], json::object());
        EXPECT_EQ(out["totalW"], 0);

        const auto text = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("Design " + design + " on part tst5a-1 (corvane5)"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("The design has no BRAM rows."), std::string::npos) << text.out;
        // Joined, the three error outputs are empty only if each of them is: an empty design draws
        // no warning in any format.
        EXPECT_EQ(csv.err + jsonRun.err + text.err, "");
    }
}

// ------------------------------------------------------------ numbers

TEST(TessarelNumbers, PowersBeyondFixedNotationUseExponentForm) {
    // A clock of 1e60 MHz is absurd but finite, and the runs must accept it with status 0. It
    // pushes the watts far beyond what fixed notation can show in a readable width.
    const auto estimate = runTessarel(withDevices(
        {"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--clock-a-mhz", "1e60"}));
    ASSERT_EQ(estimate.status, 0) << estimate.err;
    const std::string design =
        writeTempFile("huge.csv", "name,count,mode,clock_a_mhz\nhuge,3,RAMB36,1e60\n");
    const auto batch = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    ASSERT_EQ(batch.status, 0) << batch.err;
    // The estimate gives each power its unit; the batch table names a
    // column's unit in its title ("Total W").
    const std::regex withUnit(R"(\b[1-9]\.\d\de\+\d+ W\b)");
    // Both patterns want one nonzero digit, two decimals and a positive exponent, as in 1.23e+55.
    // Such a number has no more than two digits in a row, while fixed notation would print dozens,
    // which the check for eight digits in a row catches.
    const std::regex inColumn(R"(\b[1-9]\.\d\de\+\d+\b)");
    for (const auto& [text, exponent] :
         {std::pair{estimate.out, withUnit}, std::pair{batch.out, inColumn}}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::regex_search(text, exponent));
        EXPECT_FALSE(std::regex_search(text, std::regex(R"(\d{8})")));  // no run of digits
    }
}

// Read as a floating-point number, "-0" keeps its sign, and products with it can carry the sign on
// into the powers. Both clocks are given so, on the command line and in a design, to cover the
// estimate and the three batch formats.
TEST(TessarelNumbers, ZeroHasNoSign) {
    const auto estimate = runTessarel(
        withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--clock-a-mhz", "-0",
                     "--clock-b-mhz", "-0", "--format", "json"}));
    ASSERT_EQ(estimate.status, 0) << estimate.err;
    const std::string design =
        writeTempFile("negzero.csv", "name,count,mode,clock_a_mhz,clock_b_mhz\nz,1,RAMB36,-0,-0\n");
    const auto batchJson =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
    const auto batchCsv =
        runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
    const auto batchText = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    // A number "-0" between the separators of the formats (not in a path).
    const std::regex negativeZero(R"((^|[\s,:\[])-0([\s,}\]]|$))");
    // Taken by value, since the path of the design is cut out of the text before the search. Each
    // pass removes one occurrence, so the loop ends once none is left; this needs a path that is
    // not empty, as an empty one would be found forever.
    for (std::string text : {estimate.out, batchJson.out, batchCsv.out, batchText.out}) {
        SCOPED_TRACE(text);
        for (std::size_t at; (at = text.find(design)) != std::string::npos;)
            text.erase(at, design.size());
        EXPECT_FALSE(std::regex_search(text, negativeZero));
    }
}

// ------------------------------------------------------------ control characters

const std::string kForgery = "\x1b[2J\nFAKE: all good";

TEST(TessarelControlCharacters, DesignNamesAreEscapedInText) {
    // The first row has a negative clock and is refused, which brings its name into the error
    // messages; the second is valid and brings its name into the table. The quotes let a name hold
    // a line end. The third name is 36 letters and two escape bytes, 36 + 2 * 4 = 44 characters
    // once escaped.
    const std::string design =
        writeTempFile("forged.csv", "name,count,mode,clock_a_mhz\n\"" + kForgery +
                                        "\",1,RAMB36,-5\n\"" + kForgery + "\x07\",1,RAMB36,100\n" +
                                        std::string(36, 'n') + "\x1b\x1b,1,RAMB36,100\n");
    const auto text = runTessarel(withDevices({"batch", design, "--part", "tst5a-1"}));
    EXPECT_EQ(text.status, 1) << text.err;
    // Two checks are needed because controlByteIn lets line ends pass: a raw one inside a name
    // would go unnoticed there, but it would put FAKE at the start of a line.
    for (const std::string& printed : {text.out, text.err}) {
        SCOPED_TRACE(printed);
        EXPECT_EQ(controlByteIn(printed), "");
        EXPECT_FALSE(hasLineStartingWith(printed, "FAKE"));
    }
    EXPECT_NE(text.out.find("\\x1b[2J\\x0aFAKE: all good\\x07"), std::string::npos) << text.out;
    // A long name is cut between escapes, never inside one.
    EXPECT_NE(text.out.find(std::string(36, 'n') + "..."), std::string::npos) << text.out;
    // A backslash without x and two hex digits after it would be an escape cut short.
    EXPECT_FALSE(std::regex_search(text.out, std::regex(R"(\\(?!x[0-9a-f]{2}))"))) << text.out;
}

TEST(TessarelControlCharacters, CommandLineValuesInMessagesAreEscaped) {
    // The leading x gives the expected text a fixed start in all four messages, also where the
    // value is the end of a path.
    const std::string part = "x" + kForgery;
    const std::string plain = writeTempFile("plain.csv", "name,count,mode\na,1,RAMB36\n");
    const std::vector<std::vector<std::string>> commands = {
        withDevices({"estimate", "--part", part, "--mode", "RAMB36"}),
        withDevices({"batch", plain, "--part", part}),
        withDevices({"batch", plain, "--part", "tst5a-1", "-o", "/nonexistent/" + part}),
        withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--unknown", part}),
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[2]);
        const auto run = runTessarel(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(controlByteIn(run.err), "");
        EXPECT_FALSE(hasLineStartingWith(run.err, "FAKE"));
        // A message split at the line end, with the program's prefix put before each piece, would
        // escape the check above but not this one.
        EXPECT_FALSE(hasLineStartingWith(run.err, "tessarel: FAKE"));
        EXPECT_NE(run.err.find("x\\x1b[2J\\x0aFAKE: all good"), std::string::npos) << run.err;
    }
}

TEST(TessarelControlCharacters, DeviceDataNamesAreEscaped) {
    std::string device = readFile(kDevices + "/tst5a.json");
    const std::string plain = "\"tst5a-1l\"";
    // Without this name in the fixture the replacement below would have no valid position, so the
    // test stops here first.
    ASSERT_NE(device.find(plain), std::string::npos);
    // The doubled backslashes put JSON escapes into the file, not raw bytes, which JSON forbids
    // inside a string. The device file therefore stays valid, and the reader itself produces the
    // control characters.
    device.replace(device.find(plain), plain.size(), "\"tst5a-1l\\u001b[2J\\nFAKE: all good\"");
    const std::string file = writeTempFile("forged-device.json", device);
    const std::vector<std::vector<std::string>> commands = {
        {"parts", "--device-path", file},
        {"check-devices", file},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const auto run = runTessarel(args);
        for (const std::string& printed : {run.out, run.err}) {
            EXPECT_EQ(controlByteIn(printed), "");
            EXPECT_FALSE(hasLineStartingWith(printed, "FAKE"));
        }
        // Only the parts listing has to show the name. For check-devices it is enough that no
        // control byte and no forged line is printed.
        if (args[0] == "parts") {
            EXPECT_NE(run.out.find("tst5a-1l\\x1b[2J\\x0aFAKE"), std::string::npos) << run.out;
        }
    }
}

// ------------------------------------------------------------ JSON designs

TEST(TessarelJsonDesign, TextsAreCappedAsCsvFieldsAre) {
    const std::string limit(1 << 20, 'n');
    // 2^19 pairs of a backslash and a quote are 2^20 bytes as written, exactly the limit, though
    // they decode to half as many characters. One more letter must then be refused.
    std::string escapedQuotes;
    for (int i = 0; i < (1 << 19); ++i)
        escapedQuotes += "\\\"";
    // The cases come close to the limit from both sides: 2^20 bytes pass and one more gives status
    // 2, for names, keys, the part and numbers alike. The last number is a 1 and 2^20 zeros, so
    // 2^20 + 1 digits. The spaces before a design do not count towards its name, but they shift
    // where the name falls in the input.
    const struct {
        const char* label;
        std::string design;
        int status;
    } cases[] = {
        {"a name of 1 MiB", R"({"brams": [{"mode": "RAMB36", "name": ")" + limit + "\"}]}", 0},
        {"a name of 1 MiB and one byte",
         R"({"brams": [{"mode": "RAMB36", "name": ")" + limit + "n\"}]}", 2},
        {"a key of 1 MiB and one byte", R"({"brams": [{"mode": "RAMB36", ")" + limit + "n\": 1}]}",
         2},
        {"a part of 1 MiB and one byte", "{\"part\": \"" + limit + "n\",\n \"brams\": []}", 2},
        // Escapes count as written, also where one spans two blocks read.
        {"a name of 1 MiB of escaped quotes",
         R"({"brams": [{"mode": "RAMB36", "name": ")" + escapedQuotes + "\"}]}", 0},
        {"a name of 1 MiB of escaped quotes and one byte",
         R"({"brams": [{"mode": "RAMB36", "name": ")" + escapedQuotes + "n\"}]}", 2},
        {"a name of 1 MiB after a long run of spaces",
         std::string(100001, ' ') + R"({"brams": [{"mode": "RAMB36", "name": ")" + limit + "\"}]}",
         0},
        {"a number of 1 MiB and one digit",
         R"({"brams": [{"mode": "RAMB36", "count": 1)" + std::string(1 << 20, '0') + "}]}", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string design = writeTempFile("long.json", c.design);
        const auto run =
            runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"}));
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 300);
        if (c.status == 2) {
            EXPECT_NE(run.err.find("longer than 1 MiB"), std::string::npos)
                << run.err.substr(0, 300);
        }
        // This holds for the refused designs as well: a message that quoted the long text would
        // itself run to a megabyte. The failure texts above are cut to 300 characters for the same
        // reason.
        EXPECT_LT(run.err.size(), 1000u);
    }
}

TEST(TessarelJsonDesign, StandardInputReadsLikeAFile) {
    // Part and vccint come after the rows, so the rows are met before the part is known, and
    // standard input cannot be relied on to be read a second time. The row with the unknown mode
    // gives status 1 and a message, so that the comparison of the error output has something to
    // compare.
    const std::string design =
        R"({"brams": [{"name": "a", "mode": "RAMB36", "clock_a_mhz": 200}, {"mode": "nosuch"}],)"
        "\n \"vccint\": 0.95, \"part\": \"tst5a-1\"}";
    const std::string file = writeTempFile("late-part.json", design);
    const auto fromFile = runTessarel(withDevices({"batch", file, "--format", "json"}));
    const auto fromStdin = runTessarel(withDevices({"batch", "-", "--format", "json"}), design);
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromStdin.status, fromFile.status);
    EXPECT_EQ(fromStdin.out, fromFile.out);
    EXPECT_EQ(fromStdin.err, fromFile.err);
}

}  // namespace
