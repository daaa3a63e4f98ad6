// Cell values of a design row, and the number and text formatting of the
// host's output.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"

namespace {

using namespace TessarelDesign;

// One cell with its expected outcome. Accepted cases carry an empty error, which the loop does not
// compare.
struct CellCase {
    Field field;
    const char* text;
    bool accepted;
    const char* error;  // the message, when refused
};

TEST(BramParams, CellTextsAreCheckedPerKind) {
    // The cases sit at the edges of the rules. A count refuses 1e3 although a clock accepts 2e2.
    // The width 4294967296 is 2^32, which would wrap to 0 in 32 bits and so has to be caught
    // before narrowing. The texts nan and inf, which strtod would take as numbers, are refused for
    // clocks. An enable of 1.5 passes here, while a negative rate does not.
    const CellCase cases[] = {
        {Field::Count, "4", true, ""},
        {Field::Count, "+4", true, ""},
        {Field::Count, "0", true, ""},
        {Field::Count, "-1", false, "count '-1' is negative"},
        {Field::Count, "2.5", false, "count '2.5' is not a whole number"},
        {Field::Count, "1e3", false, "count '1e3' is not a whole number"},
        {Field::Count, "four", false, "count 'four' is not a number"},
        {Field::Count, "1000000001", false, "count '1000000001' is larger than 1000000000"},
        {Field::Count, "99999999999999999999999", false,
         "count '99999999999999999999999' is larger than 1000000000"},
        {Field::WidthARead, "36", true, ""},
        {Field::Width, "0", false, "width '0' must be a whole number of bits, 1 or more"},
        {Field::WidthBWrite, "-9", false,
         "width_b_write '-9' must be a whole number of bits, 1 or more"},
        {Field::Width, "9.5", false, "width '9.5' must be a whole number of bits, 1 or more"},
        {Field::Width, "4294967296", false,
         "width '4294967296' must be a whole number of bits, 1 or more"},
        {Field::ClockAMhz, "156.25", true, ""},
        {Field::ClockAMhz, "2e2", true, ""},
        {Field::ClockBMhz, "-1", false, "clock_b_mhz '-1' is negative"},
        {Field::ClockAMhz, "nan", false,
         "clock_a_mhz 'nan' is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)"},
        {Field::ClockAMhz, "inf", false,
         "clock_a_mhz 'inf' is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)"},
        {Field::ClockAMhz, "200MHz", true, ""},
        {Field::ClockAMhz, " 1.2 GHz ", true, ""},
        {Field::ClockBMhz, "500 kHz", true, ""},
        {Field::ClockBMhz, "200 MHz/s", false,
         "clock_b_mhz '200 MHz/s' is not a number (a clock is MHz, or carries Hz, kHz, MHz or "
         "GHz)"},
        {Field::ClockBMhz, "MHz", false,
         "clock_b_mhz 'MHz' is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)"},
        {Field::WriteRateA, "50%", true, ""},
        {Field::WriteRateA, "half", false,
         "write_rate_a 'half' is not a number (a rate is a fraction, or a percentage such as 50%)"},
        {Field::EnableA, "1.5", true, ""},  // the library refuses it, with its own warning
        {Field::Toggle, "-0.1", false, "toggle '-0.1' is negative"},
        {Field::Mode, "fifo36", true, ""},
        {Field::Mode, "Ramb18Sdp", true, ""},
        {Field::Mode, "RAMB18S", false,
         "unknown mode 'RAMB18S' (did you mean 'RAMB18'? modes: RAMB9, RAMB18, RAMB18_36, RAMB36, "
         "RAMB18SDP, RAMB36SDP, FIFO18, FIFO36, FIFO18_36, FIFO36_72, CASC, BRAM, FIFO)"},
        {Field::WriteModeA, "no_change", true, ""},
        {Field::WriteModeB, "None", true, ""},
        {Field::WriteModeA, "NOCHANGE", false,
         "unknown write_mode_a 'NOCHANGE' (did you mean 'NO_CHANGE'? READ_FIRST, WRITE_FIRST, "
         "NO_CHANGE, NONE)"},
        {Field::Ecc, "bram_ecc_scrub", true, ""},
        {Field::Ecc, "ECC", false,
         "unknown ecc 'ECC' (BRAM_ECC, BRAM_ECC_ENC, BRAM_ECC_DEC, BRAM_ECC_SCRUB, NONE)"},
        {Field::Name, "any \"text\", at all", true, ""},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(std::string(fieldInfo(c.field).name) + " = " + c.text);
        // A fresh row and message for each case keep an earlier cell from influencing a later one.
        BramRow row;
        std::string error;
        EXPECT_EQ(setFieldFromText(row, c.field, c.text, error), c.accepted);
        // The message is checked in full, so a change of wording or an added mode name has to be
        // made in the table as well.
        if (!c.accepted) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(BramParams, AcceptedCellsLandInTheirFields) {
    BramRow row;
    std::string error;
    ASSERT_TRUE(setFieldFromText(row, Field::Mode, "ramb36sdp", error));
    ASSERT_TRUE(setFieldFromText(row, Field::Count, "+12", error));
    ASSERT_TRUE(setFieldFromText(row, Field::WidthBRead, "9", error));
    ASSERT_TRUE(setFieldFromText(row, Field::WriteModeB, "none", error));
    ASSERT_TRUE(setFieldFromText(row, Field::Ecc, "NONE", error));
    ASSERT_TRUE(setFieldFromText(row, Field::EnableB, "0.25", error));
    // Mode names match without regard to case, so the lower-case cell finds its enumerator.
    EXPECT_EQ(row.mode, Tessarel::RAMB36SDP);
    EXPECT_EQ(row.count, 12);
    EXPECT_EQ(row.widthBRead, 9);
    // A width for one port and direction leaves the general width unset; the two are separate
    // fields.
    EXPECT_FALSE(row.width);
    // The text none is stored as a value of its own, which differs from a field that was not
    // given.
    EXPECT_EQ(row.writeModeB, Tessarel::WRITE_MODE_NONE);
    EXPECT_EQ(row.ecc, Tessarel::BRAM_ECC_NONE);
    EXPECT_EQ(row.enableB, 0.25);
    row.reset();
    // The fields are optionals, so this asks whether any is still present, not whether its value
    // is zero. After reset() the count is 1, not 0, so a row without a count stands for one block.
    EXPECT_FALSE(row.widthBRead || row.writeModeB || row.ecc || row.enableB);
    EXPECT_EQ(row.count, 1);
}

TEST(BramParams, TypedNumbersFollowTheSameRules) {
    BramRow row;
    std::string error;
    // A double with no fractional part counts as a whole number.
    EXPECT_TRUE(setFieldFromNumber(row, Field::Count, 3.0, false, error));
    EXPECT_FALSE(setFieldFromNumber(row, Field::Count, 2.5, false, error));
    EXPECT_EQ(error, "count '2.5' is not a whole number");
    // Values far beyond any integer type must be refused while still doubles, because converting
    // them to an integer first would be undefined behaviour in C++.
    EXPECT_FALSE(setFieldFromNumber(row, Field::Width, -1e300, false, error));
    EXPECT_FALSE(setFieldFromNumber(row, Field::Count, 1e300, false, error));
    EXPECT_EQ(error, "count '1e+300' is larger than 1000000000");
    // A mode is given by name only; a number is refused, even one that might match an enumerator.
    EXPECT_FALSE(setFieldFromNumber(row, Field::Mode, 3, true, error));
    EXPECT_EQ(error, "mode must be a text, not the number '3'");
}

TEST(Formatting, PowersInUnitsWithThreeSignificantDigits) {
    // The unit has to be chosen with rounding in mind: 0.9996 W would round to 1000 mW, so it
    // moves up to 1.00 W, and 0.00099996 W likewise becomes 1.00 mW. Below the picowatt range the
    // exponent form takes over. Above 1000 W there is no larger unit, so 1234.5 shows its whole
    // digits. The sign does not affect the unit.
    const struct {
        double watts;
        const char* text;
    } cases[] = {
        {0.0, "0 W"},
        {1.234, "1.23 W"},
        {0.0031234, "3.12 mW"},
        {0.0123, "12.3 mW"},
        {0.512, "512 mW"},
        {0.9996, "1.00 W"},
        {0.00099996, "1.00 mW"},
        {1.5e-5, "15.0 \xC2\xB5W"},
        {2.5e-7, "250 nW"},
        {1e-12, "1.00 pW"},
        {1e-15, "1.00e-15 W"},
        {1234.5, "1234 W"},
        {-0.0025, "-2.50 mW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.watts);
        EXPECT_EQ(formatPower(c.watts), c.text);
    }
}

// The one form of every number that people read: plain within its range,
// exponent form beyond, never hundreds of digits, and what it shows reads
// back as the same double.
TEST(Formatting, NumbersForPeopleArePlainWithinTheirRangeAndExponentsBeyond) {
    // The two columns part ways at small values: 1e-4 is still in the plain range, so two decimals
    // show it as 0.00, while 3e-5 is outside and keeps its exponent form even from formatFixed().
    // At the upper end 1e15 already uses an exponent. Negative zero loses its sign in both
    // columns.
    const struct {
        double value;
        const char* readable;
        const char* fixed2;  // formatFixed(value, 2)
    } cases[] = {
        {0.0, "0", "0.00"},
        {-0.0, "0", "0.00"},
        {2e6, "2000000", "2000000.00"},
        {0.0031, "0.0031", "0.00"},
        {1e-4, "0.0001", "0.00"},
        {3e-5, "3e-05", "3e-05"},
        {1e-300, "1e-300", "1e-300"},
        {1e15, "1e+15", "1e+15"},
        {DBL_MAX, "1.7976931348623157e+308", "1.7976931348623157e+308"},
        {-12.345, "-12.345", "-12.35"},
        {INFINITY, "inf", "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(readableNumber(c.value), c.readable);
        EXPECT_EQ(formatFixed(c.value, 2), c.fixed2);
        if (std::isfinite(c.value)) {
            // The comparison is numeric, so the text 0 passes for -0.0 even though the sign is
            // gone.
            EXPECT_EQ(std::strtod(readableNumber(c.value).c_str(), nullptr), c.value);
        }
    }
    // More decimals than a person reads: the readable form instead.
    EXPECT_EQ(formatFixed(0.0, 17), "0");
    // Eight decimals could show this value, but it lies below the plain range, so the readable
    // form wins.
    EXPECT_EQ(formatFixed(2e-7, 8), "2e-07");
    EXPECT_EQ(formatQuantity(0.0042, "A"), "4.20 mA");
    // No prefix above the plain unit is used, so a large quantity turns to the exponent form with
    // three significant digits.
    EXPECT_EQ(formatQuantity(2e9, "W"), "2.00e+09 W");
}

TEST(Formatting, NumbersReadBackExactly) {
    // These values expose lost digits: 0.1 + 0.2 needs 17 significant digits to differ from 0.3,
    // and 5e-324 is the smallest positive double. Negative zero compares equal to zero, so only
    // its value is checked here, not its sign.
    const double values[] = {0.1 + 0.2, 0.0031, 1e-300, 5e-324, 123456789.123, -0.0, 8.1e-05};
    for (const double value : values) {
        std::string text;
        appendNumber(text, value);
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value) << text;
    }
    std::string text;
    // JSON has no notation for infinity or NaN, so both are written as null and the document stays
    // parseable. The single string also shows that appendNumber() adds to the text and does not
    // replace it.
    appendNumber(text, std::numeric_limits<double>::infinity());
    text += ' ';
    appendNumber(text, std::nan(""));
    EXPECT_EQ(text, "null null");
}

TEST(Formatting, JsonStringsStayValidForAnyBytes) {
    // The UTF-8 form of U+FFFD, the Unicode replacement character.
    const std::string kReplacement = "\xEF\xBF\xBD";
    // Valid multi-byte text passes through, while each byte that cannot belong to valid UTF-8
    // becomes one replacement character. A lone lead byte gives one, the two-byte overlong form
    // gives two, and the three-byte encoded surrogate gives three. Control characters such as 0x01
    // must be escaped, since JSON forbids them raw in strings.
    const struct {
        std::string text;
        std::string readBack;  // what a JSON parser reads from the literal
    } cases[] = {
        {"quote \" and \\ back", "quote \" and \\ back"},
        {"line\nend\ttab\x01", "line\nend\ttab\x01"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"bad \xC3 byte", "bad " + kReplacement + " byte"},
        {"\xED\xA0\x80 surrogate", kReplacement + kReplacement + kReplacement + " surrogate"},
        {"over\xC0\xAF long", "over" + kReplacement + kReplacement + " long"},
    };
    for (const auto& c : cases) {
        std::string literal;
        appendJsonString(literal, c.text);
        // The parser throws on a malformed literal, so this checks validity as well as content.
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), c.readBack) << literal;
    }
}

TEST(Formatting, CsvFieldsQuotedOnlyWhenNeeded) {
    // A comma, a quote or a line break calls for surrounding quotes, and inner quotes are doubled.
    // An empty text stays empty and does not become a pair of quotes.
    const struct {
        const char* text;
        const char* field;
    } cases[] = {{"fifo_in", "fifo_in"},
                 {"a, b", "\"a, b\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\nlines", "\"two\nlines\""},
                 {"", ""}};
    for (const auto& c : cases) {
        // appendCsvField() adds to what is there, so each case starts with an empty string.
        std::string field;
        appendCsvField(field, c.text);
        EXPECT_EQ(field, c.field);
    }
}

}  // namespace
