// Building the capacitance table from device data: both layouts, the ECC
// addends, the scaling factor, and counts that do not match the data.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CapTableFixture.h"

namespace {

using TessarelImpl::test::LoadedTable;
using TessarelImpl::test::PowerData;

using Rows = std::vector<std::array<int, 3>>;  // width, read, write
using RowMap = std::map<std::string, Rows>;

// Builds capacitance tables from key/value device data through LoadedTable and compares what
// BRAMCapTable holds with tables written out by hand. Data with BRAM_WIDTHS is read as a list of
// named rows, each with a read and write pair per width; data without it is read as a legacy
// matrix of rounded numbers. The ECC addends and the scaling factor are checked beside both. The
// later tests push counts and indices past the data and past 16 bits. Two helpers copy the table's
// rows and modes into ordered containers, so that comparisons do not depend on the order in which
// the table keeps them.
RowMap rowsOf(const BRAMCapTable& table) {
    RowMap result;
    for (const auto& [name, rows] : table.capMap()) {
        // Taking the entry before the loop keeps a name that has no rows, so that a test can tell
        // an empty row list from a missing name.
        Rows& out = result[name];
        for (const CapRow& row : rows) {
            out.push_back({row.width, row.readCap, row.writeCap});
        }
    }
    return result;
}

std::set<std::string> modesOf(const BRAMCapTable& table) {
    return {table.bramModes().begin(), table.bramModes().end()};
}

// Compared with everything printed while the table was built, so the text must match to its line
// end and appear just once.
const char kDebugNoCounts[] =
    "Debug: BRAMCapTable: can't find acd values for m_numRows or m_numCols\n";

// Each pair goes to the width at the same position: 10,20 to width 9 and 11,21 to width 18. The 13
// of RAMB18_WRITE_FIRST has no write value and the 99 of FIFO18 no partner, so both are dropped.
TEST(CapTableLoading, ListLayoutWorkedExample) {
    const LoadedTable loaded({
        {"NUM_BRAM_DATA_ROWS", "3"},
        {"BRAM_WIDTHS", "9,18"},
        {"BRAM_DATA",
         "RAMB18_READ_FIRST,10,20,11,21:RAMB18_WRITE_FIRST,12,22,13:FIFO18,30,40,31,41,99"},
        {"BRAM_ECC", "5,6"},
    });
    const BRAMCapTable& table = *loaded.table;
    EXPECT_EQ(loaded.messages, "");
    EXPECT_EQ(table.numRows(), 3);
    // The column count is absent from the data; the list layout does without it and prints
    // nothing.
    EXPECT_EQ(table.numCols(), 0);
    EXPECT_EQ(table.widths(), (std::vector<std::int32_t>{9, 18}));
    EXPECT_EQ(rowsOf(table), (RowMap{{"RAMB18_READ_FIRST", {{9, 10, 20}, {18, 11, 21}}},
                                     {"RAMB18_WRITE_FIRST", {{9, 12, 22}}},
                                     {"FIFO18", {{9, 30, 40}, {18, 31, 41}}}}));
    // The READ_FIRST and WRITE_FIRST rows share one mode, since the suffix is cut from the name.
    EXPECT_EQ(modesOf(table), (std::set<std::string>{"FIFO18", "RAMB18"}));
    ASSERT_EQ(table.eccCaps().size(), 1u);
    const EccCaps& ecc = table.eccCaps().at("BRAM_ECC");
    EXPECT_EQ((std::array<int, 3>{ecc.reserved, ecc.readCap, ecc.writeCap}),
              (std::array<int, 3>{0, 5, 6}));
    EXPECT_DOUBLE_EQ(table.scalingFactor(), 1.0);
    EXPECT_FALSE(table.hasLegacyMatrix());
    EXPECT_TRUE(table.modeWidths().empty());
}

TEST(CapTableLoading, LegacyLayoutWorkedExampleAndRounding) {
    // Row 1 holds the rounding cases: add 0.5, truncate toward zero; values
    // outside the int range saturate and NaN gives 0.
    const LoadedTable loaded({
        {"NUM_BRAM_DATA_ROWS", "2"},
        {"NUM_BRAM_DATA_COLS", "3"},
        {"BRAM_DATA", "1.2,2.5,3.49:4,5.5,6"},
    });
    const BRAMCapTable& table = *loaded.table;
    EXPECT_EQ(loaded.messages, "");
    EXPECT_TRUE(table.hasLegacyMatrix());
    EXPECT_EQ(table.numRows(), 2);
    EXPECT_EQ(table.numCols(), 3);
    // 1.2 + 0.5 is cut to 1, 2.5 + 0.5 to 3 and 3.49 + 0.5 to 3.
    const std::vector<std::vector<int>> expected = {{1, 3, 3}, {4, 6, 6}};
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(table.legacyCap(row, col), expected[row][col]) << row << "," << col;
        }
    }
    // An index outside the matrix, negative ones included, reads as 0.
    EXPECT_EQ(table.legacyCap(2, 0), 0);
    EXPECT_EQ(table.legacyCap(0, 3), 0);
    EXPECT_EQ(table.legacyCap(-1, 0), 0);
    EXPECT_TRUE(table.capMap().empty());
    EXPECT_TRUE(table.widths().empty());
    EXPECT_TRUE(table.bramModes().empty());

    // Adding 0.5 before truncating is not symmetric: -1.7 becomes -1.2 and then -1, and -0.4
    // becomes 0.1 and then 0. Text after a number is ignored, and text without a number gives 0.
    const struct {
        const char* text;
        int expected;
    } conversions[] = {
        {"2.5", 3}, {"3.49", 3},        {"-1.7", -1},        {"-0.4", 0}, {"abc", 0},       {"", 0},
        {"7x", 7},  {"1e300", INT_MAX}, {"-1e300", INT_MIN}, {"nan", 0},  {"inf", INT_MAX},
    };
    std::string row;
    for (const auto& conversion : conversions) {
        // The comma depends on the row being non-empty, so the first text in the list must not be
        // empty, or every later value would move one column to the left.
        row += std::string(row.empty() ? "" : ",") + conversion.text;
    }
    const int cols = static_cast<int>(std::size(conversions));
    const LoadedTable converted({{"NUM_BRAM_DATA_ROWS", "1"},
                                 {"NUM_BRAM_DATA_COLS", std::to_string(cols)},
                                 {"BRAM_DATA", row}});
    for (int col = 0; col < cols; ++col) {
        EXPECT_EQ(converted.table->legacyCap(0, col), conversions[col].expected)
            << conversions[col].text;
    }
}

TEST(CapTableLoading, LegacyLayoutWithoutCountsPrintsDebugAndCompletes) {
    // Each case spoils just one of the two counts: absent, zero or negative.
    const struct {
        const char* rows;  // nullptr: key absent
        const char* cols;
    } cases[] = {
        {nullptr, "3"}, {"2", nullptr}, {"0", "3"}, {"2", "0"}, {"-2", "3"}, {"2", "-3"},
    };
    for (const auto& c : cases) {
        PowerData data = {
            {"BRAM_DATA", "1,2,3:4,5,6"}, {"BRAM_ECC_DEC", "3,4"}, {"BRAM_SCALING_FACTOR", "0.5"}};
        if (c.rows != nullptr) {
            data.push_back({"NUM_BRAM_DATA_ROWS", c.rows});
        }
        if (c.cols != nullptr) {
            data.push_back({"NUM_BRAM_DATA_COLS", c.cols});
        }
        const LoadedTable loaded(data);
        SCOPED_TRACE(std::string(c.rows ? c.rows : "-") + " x " + (c.cols ? c.cols : "-"));
        // One message, whichever count is at fault.
        EXPECT_EQ(loaded.messages, kDebugNoCounts);
        EXPECT_TRUE(loaded.table->hasLegacyMatrix());
        // A negative count must not show through as a negative size.
        EXPECT_GE(loaded.table->numRows(), 0);
        EXPECT_GE(loaded.table->numCols(), 0);
        EXPECT_EQ(loaded.table->legacyCap(0, 0), 0);
        // The missing counts cost only the matrix: the ECC addends and the scaling factor are
        // still loaded.
        EXPECT_EQ(loaded.table->eccCaps().count("BRAM_ECC_DEC"), 1u);
        EXPECT_DOUBLE_EQ(loaded.table->scalingFactor(), 0.5);
    }
}

TEST(CapTableLoading, ListLayoutRowCases) {
    // The layout is the same throughout; what varies is how the row count, the widths and the rows
    // fail to fit each other. In "B,1,,3,4" the first pair lacks its write value, so reading stops
    // there and 3,4 is not moved up to another width. A counted row without a name adds the empty
    // mode but no entry in the map. An empty first width ends the list of widths, so row A is kept
    // without any pairs.
    const struct {
        const char* what;
        const char* numRows;
        const char* widths;
        const char* data;
        RowMap rows;
        std::set<std::string> modes;
    } cases[] = {
        {"a name in two rows keeps the later row",
         "2",
         "9",
         "A,1,2:A,3,4",
         {{"A", {{9, 3, 4}}}},
         {"A"}},
        {"a row stops at its last complete pair",
         "3",
         "9,18,36",
         "A,1,2,3:B,1,,3,4:C,1,2,,4,5,6",
         {{"A", {{9, 1, 2}}}, {"B", {}}, {"C", {{9, 1, 2}}}},
         {"A", "B", "C"}},
        {"missing rows add the empty mode only",
         "4",
         "9",
         "A,1,2",
         {{"A", {{9, 1, 2}}}},
         {"", "A"}},
        {"an empty row is an empty name",
         "3",
         "9",
         "A,1,2::B,3,4",
         {{"A", {{9, 1, 2}}}, {"B", {{9, 3, 4}}}},
         {"", "A", "B"}},
        {"no BRAM_DATA at all", "2", "9", "", {}, {""}},
        {"fewer rows counted than present", "1", "9", "A,1,2:B,3,4", {{"A", {{9, 1, 2}}}}, {"A"}},
        {"widths whose first field is empty", "1", ",9", "A,1,2", {{"A", {}}}, {"A"}},
        {"numbers read like atoi",
         "1",
         " 9x,18",
         "A,+5,-6,x,12abc",
         {{"A", {{9, 5, -6}, {18, 0, 12}}}},
         {"A"}},
        {"duplicate widths are kept",
         "1",
         "9,9",
         "A,1,2,3,4",
         {{"A", {{9, 1, 2}, {9, 3, 4}}}},
         {"A"}},
        {"no rows counted", "0", "9", "A,1,2", {}, {}},
        {"a negative row count is none", "-4", "9", "A,1,2", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedTable loaded(
            {{"NUM_BRAM_DATA_ROWS", c.numRows}, {"BRAM_WIDTHS", c.widths}, {"BRAM_DATA", c.data}});
        // Names and modes are compared separately because they can differ: an empty name appears
        // among the modes only.
        EXPECT_EQ(rowsOf(*loaded.table), c.rows);
        EXPECT_EQ(modesOf(*loaded.table), c.modes);
        EXPECT_FALSE(loaded.table->hasLegacyMatrix());
        EXPECT_EQ(loaded.messages, "");
    }
}

TEST(CapTableLoading, AddBramModeCutsTheFirstSuffixFound) {
    // With no rows counted the set of modes starts empty, so it ends up holding only what the
    // calls below add.
    const LoadedTable loaded({{"NUM_BRAM_DATA_ROWS", "0"}, {"BRAM_WIDTHS", "9"}});
    BRAMCapTable& table = *loaded.table;
    // The name is cut where the suffix starts, even if more text follows it, so
    // RAMB36_READ_FIRST_B gives RAMB36. The match is case-sensitive, and a name that is nothing
    // but a suffix gives the empty mode.
    const struct {
        const char* name;
        const char* base;
    } cases[] = {
        {"RAMB36_READ_FIRST", "RAMB36"},
        {"RAMB36", "RAMB36"},
        {"X_NO_CHANGE_READ_FIRST", "X_NO_CHANGE"},  // "_READ_FIRST" is tested first
        {"RAMB36_READ_FIRST_B", "RAMB36"},
        {"FIFO18_WRITE_FIRST", "FIFO18"},
        {"RAMB18_NO_CHANGE", "RAMB18"},
        {"_WRITE_FIRST", ""},
        {"RAMB18_read_first", "RAMB18_read_first"},
    };
    for (const auto& c : cases) {
        table.addBramMode(c.name);
        EXPECT_EQ(table.bramModes().count(c.base), 1u) << c.name;
    }
    // Eight names leave six modes, because three of them reduce to RAMB36.
    EXPECT_EQ(modesOf(table), (std::set<std::string>{"", "FIFO18", "RAMB18", "RAMB18_read_first",
                                                     "RAMB36", "X_NO_CHANGE"}));
}

TEST(CapTableLoading, EccAddends) {
    // In these values ';' parts the rows and ',' the fields. An empty row 0 gives two zeros; the
    // reader does not go on to row 1.
    const struct {
        const char* value;
        int readCap;
        int writeCap;
    } cases[] = {
        {"7,8", 7, 8},                        // no row separator: the value is row 0
        {"7,8;1,2", 7, 8},                    // only row 0 is read
        {" 7 , 8 ,9", 7, 8}, {"7", 7, 0},     // a missing field leaves its addend 0
        {",8", 0, 8},        {";5,6", 0, 0},  // row 0 empty
        {"x,y", 0, 0},
    };
    for (const auto& c : cases) {
        // The addends are loaded although there is neither a row count nor any BRAM_DATA.
        const LoadedTable loaded({{"BRAM_WIDTHS", "9"}, {"BRAM_ECC_SCRUB", c.value}});
        ASSERT_EQ(loaded.table->eccCaps().size(), 1u) << c.value;
        const EccCaps& caps = loaded.table->eccCaps().at("BRAM_ECC_SCRUB");
        EXPECT_EQ((std::array<int, 3>{caps.reserved, caps.readCap, caps.writeCap}),
                  (std::array<int, 3>{0, c.readCap, c.writeCap}))
            << c.value;
    }

    const LoadedTable all({{"BRAM_WIDTHS", "9"},
                           {"BRAM_ECC", "1,2"},
                           {"BRAM_ECC_ENC", "3,4"},
                           {"BRAM_ECC_DEC", "5,6"}});
    std::set<std::string> names;
    for (const auto& entry : all.table->eccCaps()) {
        names.insert(entry.first);
    }
    // Each key present gets an entry under its own name, and BRAM_ECC_SCRUB, which is absent here,
    // gets none.
    EXPECT_EQ(names, (std::set<std::string>{"BRAM_ECC", "BRAM_ECC_DEC", "BRAM_ECC_ENC"}));
    EXPECT_EQ(all.table->eccCaps().at("BRAM_ECC_ENC").writeCap, 4);
}

TEST(CapTableLoading, ScalingFactor) {
    // The default of 1.0 holds only for an absent key. A value that is present but no number gives
    // 0.0, and text after a number is ignored.
    const struct {
        const char* value;  // nullptr: key absent
        double expected;
    } cases[] = {
        {nullptr, 1.0},   {"0.85", 0.85}, {"2", 2.0},
        {"garbage", 0.0}, {"1.5x", 1.5},  {"-3e-1", -0.3},
    };
    for (const auto& c : cases) {
        PowerData data = {{"BRAM_WIDTHS", "9"}};
        if (c.value != nullptr) {
            data.push_back({"BRAM_SCALING_FACTOR", c.value});
        }
        const LoadedTable loaded(data);
        EXPECT_DOUBLE_EQ(loaded.table->scalingFactor(), c.expected) << (c.value ? c.value : "-");
    }
}

// The aliases are set before the table is built, as its constructor does the reading. An aliased
// key wins over the data under its own name, so row A must not appear. The row count needs its
// alias too: with the original count of 1, row C would be left out.
TEST(CapTableLoading, ValuesAreReadThroughTheKeysAliases) {
    const LoadedTable loaded({{"NUM_BRAM_DATA_ROWS", "1"},
                              {"BRAM_WIDTHS", "9"},
                              {"BRAM_DATA", "A,1,2"},
                              {"OTHER_DATA", "B,3,4:C,5,6"},
                              {"OTHER_ROWS", "2"}},
                             [](Power_DeviceKey& key) {
                                 key.addAlias("BRAM_DATA", "OTHER_DATA");
                                 key.addAlias("NUM_BRAM_DATA_ROWS", "OTHER_ROWS");
                             });
    EXPECT_EQ(rowsOf(*loaded.table), (RowMap{{"B", {{9, 3, 4}}}, {"C", {{9, 5, 6}}}}));
}

// Counts far beyond the data: the table is what the counts define, read only
// as far as the data reaches.
TEST(CapTableLoading, AbsurdCountsGiveTheTableOfTheDataPresent) {
    const LoadedTable list(
        {{"NUM_BRAM_DATA_ROWS", "2000000000"}, {"BRAM_WIDTHS", "9"}, {"BRAM_DATA", "A,1,2:B,3,4"}});
    // The count is reported as the data gives it, even though only two rows exist.
    EXPECT_EQ(list.table->numRows(), 2000000000);
    EXPECT_EQ(rowsOf(*list.table), (RowMap{{"A", {{9, 1, 2}}}, {"B", {{9, 3, 4}}}}));
    // The empty mode stands for the counted rows that have no data.
    EXPECT_EQ(modesOf(*list.table), (std::set<std::string>{"", "A", "B"}));

    // The counts ask for 4e18 cells, far more than memory can hold, so the table can only be built
    // if its storage follows the data and not the counts.
    const LoadedTable legacy({{"NUM_BRAM_DATA_ROWS", "2000000000"},
                              {"NUM_BRAM_DATA_COLS", "2000000000"},
                              {"BRAM_DATA", "1,2:3"}});
    const BRAMCapTable& table = *legacy.table;
    EXPECT_EQ(legacy.messages, "");
    EXPECT_EQ(table.numRows(), 2000000000);
    EXPECT_EQ(table.numCols(), 2000000000);
    EXPECT_EQ(table.legacyCap(0, 0), 1);
    EXPECT_EQ(table.legacyCap(0, 1), 2);
    EXPECT_EQ(table.legacyCap(1, 0), 3);
    // Row 1 has a single field; a cell within the counts but without data reads as 0.
    EXPECT_EQ(table.legacyCap(1, 1), 0);
    EXPECT_EQ(table.legacyCap(2, 0), 0);
    EXPECT_EQ(table.legacyCap(1999999999, 1999999999), 0);
    EXPECT_TRUE(table.capMap().empty());
}

// Row and field indices are 16-bit: rows past 32767 are not read, and no
// index wraps around to read row 0 again (row 65536 would be row 0, whose
// name repeats the later row 1).
TEST(CapTableLoading, RowsPastTheLastAddressableOneAreNotRead) {
    // Indices 0 to 65537 reach past both 32767, the highest signed 16-bit value, and 65535, where
    // a 16-bit index would start again at 0.
    std::vector<std::string> rows(65538);
    rows[0] = "X,1,2";
    rows[1] = "X,3,4";
    rows[32767] = "EDGE,5,6";
    rows[32768] = "PAST,7,8";
    const LoadedTable list({{"NUM_BRAM_DATA_ROWS", "70000"},
                            {"BRAM_WIDTHS", "9"},
                            {"BRAM_DATA", TessarelImpl::test::joinRows(rows)}});
    // Row 32767 is the last one read, so EDGE is there and PAST is not.
    EXPECT_EQ(rowsOf(*list.table), (RowMap{{"X", {{9, 3, 4}}}, {"EDGE", {{9, 5, 6}}}}));
    EXPECT_EQ(modesOf(*list.table), (std::set<std::string>{"", "EDGE", "X"}));

    std::vector<std::string> numbers(65538);
    numbers[0] = "1";
    numbers[32767] = "5";
    numbers[32768] = "7";
    const LoadedTable legacy({{"NUM_BRAM_DATA_ROWS", "70000"},
                              {"NUM_BRAM_DATA_COLS", "1"},
                              {"BRAM_DATA", TessarelImpl::test::joinRows(numbers)}});
    EXPECT_EQ(legacy.table->legacyCap(0, 0), 1);
    EXPECT_EQ(legacy.table->legacyCap(32767, 0), 5);
    EXPECT_EQ(legacy.table->legacyCap(32768, 0), 0);
    // An index that wrapped around would read row 0 here and give 1.
    EXPECT_EQ(legacy.table->legacyCap(65536, 0), 0);
}

TEST(CapTableLoading, FieldsPastTheLastAddressableOneAreNotRead) {
    // 40000 widths and 80000 capacitances: width fields 0..32767 and row
    // fields 1..32767 can be addressed, so 32768 widths and 16383 complete
    // pairs (field 32767 starts a pair that cannot be completed).
    std::string widths;
    std::string data = "A";
    for (int i = 0; i < 40000; ++i) {
        widths += (i == 0 ? "" : ",") + std::to_string(i + 1);
        data += ",1,2";
    }
    const LoadedTable loaded(
        {{"NUM_BRAM_DATA_ROWS", "1"}, {"BRAM_WIDTHS", widths}, {"BRAM_DATA", data}});
    ASSERT_EQ(loaded.table->widths().size(), 32768u);
    // Width i + 1 stands in field i, so the last field read, 32767, holds 32768.
    EXPECT_EQ(loaded.table->widths().back(), 32768);
    const std::vector<CapRow>& rows = loaded.table->capMap().at("A");
    // Field 0 is the name and the pairs fill fields 1 to 32766: 32766 / 2 = 16383.
    ASSERT_EQ(rows.size(), 16383u);
    EXPECT_EQ(rows.back().width, 16383);

    std::string legacyRow;
    for (int i = 0; i < 40000; ++i) {
        legacyRow += (i == 0 ? "" : ",") + std::to_string(i % 100);
    }
    const LoadedTable legacy(
        {{"NUM_BRAM_DATA_ROWS", "1"}, {"NUM_BRAM_DATA_COLS", "40000"}, {"BRAM_DATA", legacyRow}});
    // The expected value is 67. The next column holds 68 in the data, so the 0 checked below shows
    // that it was not read.
    EXPECT_EQ(legacy.table->legacyCap(0, 32767), 32767 % 100);
    EXPECT_EQ(legacy.table->legacyCap(0, 32768), 0);
}

}  // namespace
