// Row and field selection, row counts and integer reading of device-data
// values.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "DevDataFixture.h"
#include "devdata/Selection.h"

namespace TessarelImpl::test {
namespace {

// Cuts device-data text in two steps, first by a row separator and then by a field separator, and
// compares the pieces with known answers. Each test builds an in-memory device, opens its part 0
// and reads through a key on section Power_Data, so no test depends on another. Short tables fix
// the rules at the edges, a long generated value is compared with a direct scan, and the last two
// tests cover row counting and integer reading. A NUL separator means that the text is not cut at
// that level.
constexpr char NUL = '\0';

// Indices count from 0. An expected "" covers both a piece that is empty and a piece that does not
// exist, as lookupValue answers the same for both.
struct SelectionCase {
    const char* value;
    char rowSep;
    std::int16_t row;
    char fieldSep;
    std::int16_t field;
    const char* expected;
};

// The row is cut out first and the field is then sought inside it. Without a row cut,
// "A,1,2:B,3,4" splits at commas into A, 1, 2:B, 3 and 4, so field 2 runs across the colon. With
// ',' at both levels, row 1 of "1,2" is "2", which has no comma left and so no field 1.
TEST(Selection, RowsAndFieldsAsTheTableSays) {
    const SelectionCase cases[] = {
        {"A,1,2:B,3,4", NUL, 0, NUL, 0, "A,1,2:B,3,4"},  // whole value
        {"A,1,2:B,3,4", ':', 0, ',', 0, "A"},
        {"A,1,2:B,3,4", ':', 1, ',', 2, "4"},
        {"A,1,2:B,3,4", ':', 2, ',', 0, ""},   // past the last row
        {"A,1,2:B,3,4", ':', 1, ',', 3, ""},   // past the last field
        {"A,1,2:B,3,4", ':', -1, ',', 0, ""},  // negative indices select nothing
        {"A,1,2:B,3,4", ':', 0, ',', -1, ""},
        {"A,1,2:B,3,4", ':', 1, NUL, 0, "B,3,4"},  // NUL field separator: the whole row
        {"A,1,2:B,3,4", ':', 1, NUL, 1, ""},
        {"A,1,2:B,3,4", NUL, 0, ',', 2, "2:B"},  // NUL row separator: one row
        {"A,1,2:B,3,4", NUL, 1, ',', 0, ""},
        {"A,1,2:B,3,4", NUL, 1, NUL, 0, ""},
        {"A,1,2:B,3,4", NUL, 0, NUL, 1, ""},
        {"a::b", ':', 1, ',', 0, ""},  // empty rows count
        {"a::b", ':', 2, ',', 0, "b"},
        {"a:", ':', 1, NUL, 0, ""},
        {",x,", NUL, 0, ',', 0, ""},  // empty fields count
        {",x,", NUL, 0, ',', 1, "x"},
        {",x,", NUL, 0, ',', 2, ""},
        {"1,2", ',', 1, ',', 0, "2"},  // the same separator at both levels
        {"1,2", ',', 1, ',', 1, ""},
        {"", ':', 0, ',', 0, ""},
    };
    for (const SelectionCase& c : cases) {
        const auto device = makeDevice({{"K", c.value}});
        DevicePart part(device, 0);
        const DeviceDataKey key("Power_Data", part, 1, 1, 1);
        EXPECT_EQ(key.lookupValue("K", c.rowSep, c.row, c.fieldSep, c.field), c.expected)
            << "value '" << c.value << "' row " << c.row << " field " << c.field;
    }
}

// A value long enough to be indexed must select exactly what a direct scan
// selects, with empty rows, empty fields and a trailing separator included.
TEST(Selection, IndexedValueSelectsWhatADirectScanSelects) {
    std::string value;
    for (int row = 0; row < 300; ++row) {
        if (row % 7 == 3) {
            value += ":";  // an empty row
            continue;
        }
        // Row 2 becomes "r2,f0," and row 4 "r4,f0,,f2,f3": field step 1 adds a bare comma, which
        // leaves an empty field.
        value += "r" + std::to_string(row);
        for (int field = 0; field < row % 5; ++field) {
            value += (field == 1) ? "," : ",f" + std::to_string(field);
        }
        // The last row gets a separator too, so the text has 301 rows by ':', the last one empty.
        value += ":";
    }
    const auto device = makeDevice({{"BIG", value}});
    DevicePart part(device, 0);
    const DeviceDataKey key("Power_Data", part, 1, 1, 1);
    const char separators[][2] = {{':', ','}, {NUL, ','}, {':', NUL}, {',', ','}, {',', ':'}};
    for (const auto& sep : separators) {
        // Both loops start below 0 and run past the end: rows by ':' stop at 300 and a row has at
        // most five fields.
        for (std::int16_t row = -1; row < 305; ++row) {
            for (std::int16_t field = -1; field < 7; ++field) {
                const std::string expected(
                    TessarelDeviceDb::selectText(value, sep[0], row, sep[1], field));
                // ASSERT ends the test at the first mismatch; with 12240 comparisons, EXPECT could
                // flood the log.
                ASSERT_EQ(key.lookupValue("BIG", sep[0], row, sep[1], field), expected)
                    << "separators '" << sep[0] << "' '" << sep[1] << "' row " << row << " field "
                    << field;
            }
        }
    }
    // Literal answers as well, because the loop above would also pass if both ways of selecting
    // were wrong alike.
    EXPECT_EQ(key.lookupValue("BIG", ':', 2, ',', 1), "f0");
    EXPECT_EQ(key.lookupValue("BIG", ':', 2, ',', 2), "");
}

// The count is the number of separators plus one, so "a:" and ":" both have two rows. An empty
// value is the exception: it counts 0, just like an absent key.
TEST(Selection, RowCounts) {
    const auto device = makeDevice(
        {{"TWO", "a:b"}, {"TRAILING", "a:"}, {"ONE", "a"}, {"SEPARATOR", ":"}, {"EMPTY", ""}});
    DevicePart part(device, 0);
    const DeviceDataKey key("Power_Data", part, 1, 1, 1);
    EXPECT_EQ(key.countRows("TWO", ':'), 2);
    EXPECT_EQ(key.countRows("TRAILING", ':'), 2);
    EXPECT_EQ(key.countRows("ONE", ':'), 1);
    EXPECT_EQ(key.countRows("SEPARATOR", ':'), 2);
    EXPECT_EQ(key.countRows("TWO", NUL), 1);
    EXPECT_EQ(key.countRows("EMPTY", ':'), 0);
    EXPECT_EQ(key.countRows("ABSENT", ':'), 0);
}

struct IntCase {
    const char* text;
    const char* separator1;
    std::int16_t index1;
    const char* separator2;
    std::int16_t index2;
    std::int32_t expected;
};

// Leading blanks are skipped, then an optional sign and digits are read up to the first other
// character: "0x10" stops at the x and gives 0, and "- 5" gives 0 because no digit follows the
// sign. Results beyond 32 bits stop at the nearest limit.
TEST(Selection, ToInt32ReadsTheLeadingIntegerAndClamps) {
    const IntCase cases[] = {
        {"42", nullptr, 0, nullptr, 0, 42},
        {" \t\n-17abc", nullptr, 0, nullptr, 0, -17},
        {"+5", nullptr, 0, nullptr, 0, 5},
        {"1e3", nullptr, 0, nullptr, 0, 1},
        {"0x10", nullptr, 0, nullptr, 0, 0},
        {"abc", nullptr, 0, nullptr, 0, 0},
        {"- 5", nullptr, 0, nullptr, 0, 0},
        {"", nullptr, 0, nullptr, 0, 0},
        {"2147483647", nullptr, 0, nullptr, 0, INT32_MAX},
        {"2147483648", nullptr, 0, nullptr, 0, INT32_MAX},
        {"-2147483648", nullptr, 0, nullptr, 0, INT32_MIN},
        {"-2147483649", nullptr, 0, nullptr, 0, INT32_MIN},
        {"99999999999999999999999999999", nullptr, 0, nullptr, 0, INT32_MAX},
        {"-99999999999999999999999999999", nullptr, 0, nullptr, 0, INT32_MIN},
        {"1,22;3,44", ";", 1, ",", 1, 44},
        {"1,22;3,44", ";", 0, nullptr, 0, 1},   // a null separator cuts nothing
        {"1,22;3,44", nullptr, 0, ",", 1, 22},  // field 1 of the uncut text: "22;3"
        {"1,22;3,44", ";", 5, ",", 0, 0},       // past the last row
        {"1,22;3,44", nullptr, 1, nullptr, 0, 0},
    };
    // An empty device is enough, since toInt32 works on the text it is passed and not on a stored
    // value.
    const auto device = makeDevice({});
    DevicePart part(device, 0);
    const DeviceDataKey key("Power_Data", part, 1, 1, 1);
    for (const IntCase& c : cases) {
        EXPECT_EQ(key.toInt32(c.text, c.separator1, c.index1, c.separator2, c.index2), c.expected)
            << "text '" << c.text << "'";
    }
    EXPECT_EQ(key.toInt32(nullptr, nullptr, 0, nullptr, 0), 0);
}

}  // namespace
}  // namespace TessarelImpl::test
