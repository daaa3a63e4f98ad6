// The capacitance lookups of the power calculation.

#include <gtest/gtest.h>

#include <string>

#include "AllocationCounter.h"
#include "CapTableFixture.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::LoadedTable;

// Runs capacitance and ECC lookups against a small table loaded from text rows, and compares both
// the returned numbers and the exact text of the messages captured meanwhile. A data row is a mode
// name followed by read,write pairs, one pair for each entry of BRAM_WIDTHS in turn, and the cases
// pin which pair a query picks. A capture has to be alive while the lookup runs, so it is created
// before the call. The last test loads a table without such rows to reach the answer given when
// there is no map at all.
const std::string kLongMode(150, 'L');  // longer than any real mode name

// GoogleTest builds a new fixture object for each test, so each starts from a freshly loaded
// table. The rows differ in length on purpose: FIFO18 has one pair, so it has a value for width 9
// and none for width 18.
class CapacitanceLookup : public ::testing::Test {
protected:
    // Widths 9, 18 and 9 again: the third pair of a row is a second row of
    // width 9, which the first row of that width hides.
    LoadedTable loaded{{
        {"NUM_BRAM_DATA_ROWS", "6"},
        {"BRAM_WIDTHS", "9,18,9"},
        {"BRAM_DATA",
         "RAMB36_WRITE_FIRST,101,102,103,104,105,106:"
         "RAMB36,201,202,203,204:"
         "FIFO18,301,302:"
         "RAMB9_READ_FIRST,401,402:"
         "FIFO36_NO_CHANGE,501,502:" +
             kLongMode + "_READ_FIRST,601,602"},
        {"BRAM_ECC", "7,8"},
        {"BRAM_ECC_DEC", "-3,4"},
    }};
    const BRAMCapTable& table() const { return *loaded.table; }
};

// The mode and write mode are joined with an underscore and tried first; the bare mode name is the
// fallback. For width 9, RAMB36 and WRITE_FIRST, the row RAMB36_WRITE_FIRST gives the pair
// 101,102, and its third pair 105,106 is never reached. With READ_FIRST no such row exists, so the
// bare row gives 201.
TEST_F(CapacitanceLookup, ComposedKeyThenBareModeName) {
    const struct {
        int width;
        std::string mode;
        const char* writeMode;
        int isWrite;
        int expected;
        // Compared as a whole, so an empty text demands silence.
        const char* message;
    } cases[] = {
        {9, "RAMB36", "WRITE_FIRST", 0, 101, ""},
        {9, "RAMB36", "WRITE_FIRST", 1, 102, ""},  // first row of width 9 wins
        {18, "RAMB36", "WRITE_FIRST", 1, 104, ""},
        {18, "RAMB36", "WRITE_FIRST", -1, 104, ""},  // any non-zero flag is a write
        {18, "RAMB36", "WRITE_FIRST", 7, 104, ""},
        {9, "RAMB36", "READ_FIRST", 0, 201, ""},  // no RAMB36_READ_FIRST: bare name
        {18, "RAMB36", "NO_CHANGE", 1, 204, ""},
        {9, "RAMB36", "", 0, 201, ""},
        {9, "RAMB36", "read_first", 0, 201, ""},  // not a write-mode name: no suffix
        {9, "RAMB36", "WRITE_FIRST ", 0, 201, ""},
        {9, "RAMB36_WRITE_FIRST", "", 1, 102, ""},
        {9, "FIFO18", "", 0, 301, ""},
        {9, "FIFO36", "NO_CHANGE", 1, 502, ""},
        {9, "RAMB9", "READ_FIRST", 1, 402, ""},
        {9, kLongMode, "READ_FIRST", 0, 601, ""},
        {36, "RAMB36", "WRITE_FIRST", 0, 0, ""},  // no row of that width: silent 0
        {18, "FIFO18", "", 1, 0, ""},
        {9, "RAMB9", "WRITE_FIRST", 0, 0,
         "ERROR: Config Mode RAMB9_WRITE_FIRST is not found in the cap Table\n"},
        {9, "RAMB9", "", 0, 0, "ERROR: Config Mode RAMB9 is not found in the cap Table\n"},
        {9, "ramb36", "", 0, 0, "ERROR: Config Mode ramb36 is not found in the cap Table\n"},
        {9, "", "NO_CHANGE", 0, 0, "ERROR: Config Mode _NO_CHANGE is not found in the cap Table\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps one case's message out of the next comparison.
        CapturedMessages captured;
        EXPECT_EQ(table().getCapacitance(c.width, c.mode, c.writeMode, c.isWrite), c.expected)
            << c.width << " " << c.mode << " " << c.writeMode << " " << c.isWrite;
        EXPECT_EQ(captured.text(), c.message) << c.mode << " " << c.writeMode;
    }
}

// The composed key is 312 characters here, 300 letters and the 12 of the suffix, and none may be
// cut off.
TEST_F(CapacitanceLookup, LongModeNameIsNamedWholeInTheMessage) {
    const std::string mode(300, 'M');
    CapturedMessages captured;
    EXPECT_EQ(table().getCapacitance(9, mode, "WRITE_FIRST", 0), 0);
    EXPECT_EQ(captured.text(),
              "ERROR: Config Mode " + mode + "_WRITE_FIRST is not found in the cap Table\n");
}

TEST_F(CapacitanceLookup, EccAddends) {
    const struct {
        const char* eccMode;
        int readCap;
        int writeCap;
    } cases[] = {
        {"BRAM_ECC", 7, 8}, {"BRAM_ECC_DEC", -3, 4}, {"BRAM_ECC_SCRUB", 0, 0}, {"bram_ecc", 0, 0},
        {"", 0, 0},
    };
    CapturedMessages captured;
    for (const auto& c : cases) {
        // The start values differ from all expected ones, so an unknown ECC name passes only if
        // the lookup itself sets both outputs to 0.
        int readCap = -99;
        int writeCap = -99;
        table().getEccCapacitance(c.eccMode, readCap, writeCap);
        EXPECT_EQ(readCap, c.readCap) << c.eccMode;
        EXPECT_EQ(writeCap, c.writeCap) << c.eccMode;
    }
    EXPECT_EQ(captured.text(), "");
}

TEST_F(CapacitanceLookup, LookupsThatFindAValueAllocateNothing) {
    int sum = 0;
    int readCap = 0;
    int writeCap = 0;
    // Results are only summed between the two readings of the counter, because a test assertion
    // could allocate and spoil the count.
    const long before = TessarelImpl::test::allocationCount();
    sum += table().getCapacitance(9, "RAMB36", "WRITE_FIRST", 0);
    sum += table().getCapacitance(18, "RAMB36", "READ_FIRST", 1);  // bare-name fallback
    sum += table().getCapacitance(36, "FIFO18", "", 0);            // no row of that width
    table().getEccCapacitance("BRAM_ECC", readCap, writeCap);
    table().getEccCapacitance("BRAM_ECC_SCRUB", readCap, writeCap);
    EXPECT_EQ(TessarelImpl::test::allocationCount(), before);
    // The call for width 36 adds 0, which leaves 101 from the composed key and 204 from the bare
    // RAMB36 row.
    EXPECT_EQ(sum, 101 + 204);
}

// The second call has an empty mode and still reports the map, not an unknown mode.
TEST(CapacitanceLookupWithoutMap, EveryCallReportsTheMissingMap) {
    // The legacy layout fills no capacitance rows.
    const LoadedTable loaded(
        {{"NUM_BRAM_DATA_ROWS", "1"}, {"NUM_BRAM_DATA_COLS", "2"}, {"BRAM_DATA", "1,2"}});
    CapturedMessages captured;
    EXPECT_EQ(loaded.table->getCapacitance(9, "RAMB36", "WRITE_FIRST", 0), 0);
    EXPECT_EQ(loaded.table->getCapacitance(9, "", "", 1), 0);
    // No line end: the next message continues on the same line.
    EXPECT_EQ(captured.text(), "ERROR: Missing BRAMCapMap!ERROR: Missing BRAMCapMap!");
}

}  // namespace
