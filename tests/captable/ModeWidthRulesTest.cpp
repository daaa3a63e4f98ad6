// Allowed widths per BRAM mode by family, and the queries on them.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CapTableFixture.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::LoadedTable;

using WidthMap = std::map<std::string, std::set<std::int32_t>>;

// Builds the allowed widths of each mode for a family name and pins what the width queries answer
// from them. The helper tableFor turns a list of modes into table text, loads it and applies the
// family rules; the tests then read the result as a whole map or through single queries. The rules
// come first because the queries depend on them: a mode without an entry gets 0 or a refusal, even
// for a width such as 9 that is allowed elsewhere.
const std::set<std::int32_t> kCommon = {1, 2, 4, 9, 18, 36};

// A table whose BRAM modes are `modes`, with its rules built for `family`.
std::unique_ptr<LoadedTable> tableFor(const std::vector<std::string>& modes, const char* family) {
    // Rows are separated by colons, so RAMB36 and CASC become "RAMB36,1,2:CASC,1,2". The 1,2 is
    // the read,write pair for the single width 9; the width rules do not depend on it.
    std::string data;
    for (const std::string& mode : modes) {
        data += (data.empty() ? "" : ":") + mode + ",1,2";
    }
    // The row count has to equal the number of modes, since a larger count would add a mode with
    // an empty name.
    auto loaded = std::make_unique<LoadedTable>(
        TessarelImpl::test::PowerData{{"NUM_BRAM_DATA_ROWS", std::to_string(modes.size())},
                                      {"BRAM_WIDTHS", "9"},
                                      {"BRAM_DATA", data}});
    loaded->table->buildModeWidths(family);
    return loaded;
}

// Copies the entries into an ordered map, so a comparison does not depend on the order in which
// the table yields them.
WidthMap widthsOf(const BRAMCapTable& table) {
    return {table.modeWidths().begin(), table.modeWidths().end()};
}

// Two rule sets are expected. One gives each mode its own widths, with 72 for a name such as
// OTHER; the other gives every mode the common set, OTHER included.
TEST(ModeWidthRules, FamilyRules) {
    const std::vector<std::string> everyMode = {
        "RAMB9",  "RAMB18",    "RAMB18_36", "RAMB36", "RAMB18SDP", "RAMB36SDP", "FIFO18",
        "FIFO36", "FIFO18_36", "FIFO36_72", "CASC",   "BRAM",      "FIFO",      "OTHER"};
    const WidthMap perMode = {{"RAMB9", {72}},        {"RAMB18", {1, 2, 4, 9, 18}},
                              {"RAMB18_36", {72}},    {"RAMB36", kCommon},
                              {"RAMB18SDP", {36}},    {"RAMB36SDP", {72}},
                              {"FIFO18", {4, 9, 18}}, {"FIFO36", {4, 9, 18, 36}},
                              {"FIFO18_36", {36}},    {"FIFO36_72", {72}},
                              {"CASC", {1}},          {"BRAM", {72}},
                              {"FIFO", {72}},         {"OTHER", {72}}};
    WidthMap common;
    for (const std::string& mode : everyMode) {
        common[mode] = kCommon;
    }
    const struct {
        const char* family;
        const WidthMap* expected;  // nullptr: no entries
    } cases[] = {
        {"corvane5", &perMode},
        {"corvane6", &perMode},
        {"lp-corvane5x", &perMode},     // text around the family word
        {"corvane6pelmora", &perMode},  // the per-mode families come first
        {"pelmoracorvane5", &perMode},
        {"corvane4", &common},
        {"pelmora", &common},
        {"corvane4pelmora", &common},
        {"Corvane5", nullptr},  // family words are compared in lower case
        {"corvane", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // One case has a null family, which needs a printable label in the trace.
        SCOPED_TRACE(c.family ? c.family : "(null)");
        const auto loaded = tableFor(everyMode, c.family);
        // Where no rules apply the map itself must be empty; entries with empty width sets would
        // fail.
        EXPECT_EQ(widthsOf(*loaded->table), c.expected ? *c.expected : WidthMap{});
    }
}

TEST(ModeWidthRules, MissingRowsGiveTheEmptyModeARule) {
    // The empty name that a missing row adds is a mode like any other.
    const LoadedTable loaded(
        {{"NUM_BRAM_DATA_ROWS", "2"}, {"BRAM_WIDTHS", "9"}, {"BRAM_DATA", "CASC,1,2"}});
    // Two rows are announced and one is given, so the modes are CASC and the empty name. The
    // latter matches no specific rule and gets 72, as OTHER does.
    loaded.table->buildModeWidths("corvane5");
    EXPECT_EQ(widthsOf(*loaded.table), (WidthMap{{"", {72}}, {"CASC", {1}}}));
}

// The write-mode suffix is dropped when a row's mode is recorded: the row RAMB36_READ_FIRST makes
// RAMB36 known, but not its own full name. RAMB18 stays unknown although RAMB18SDP begins with it.
TEST(ModeWidthRules, HasBramModeComparesWholeNames) {
    const auto loaded = tableFor({"RAMB18SDP", "RAMB36_READ_FIRST"}, "corvane5");
    const struct {
        const char* mode;
        bool expected;
    } cases[] = {
        {"RAMB18SDP", true},          {"RAMB36", true}, {"RAMB18", false},     {"ramb36", false},
        {"RAMB36_READ_FIRST", false}, {"", false},      {"RAMB18SDPX", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loaded->table->hasBramMode(c.mode), c.expected) << c.mode;
    }
}

// Only the largest allowed width limits the answer, so 8, 0 and INT_MIN pass for RAMB36 while 40
// fails against 36. The wording depends on the set: several widths are listed, a single one is
// given as an upper bound. A mode without an entry is refused with no message.
TEST(ModeWidthRules, IsValidWidthAndItsMessages) {
    const auto loaded = tableFor({"RAMB36", "FIFO18_36", "RAMB9"}, "corvane5");
    const struct {
        const char* mode;
        int width;
        bool expected;
        const char* message;
    } cases[] = {
        {"RAMB36", 36, true, ""},
        {"RAMB36", 8, true, ""},  // between allowed widths: snapped later
        {"RAMB36", 0, true, ""},
        {"RAMB36", INT_MIN, true, ""},
        {"RAMB36", 40, false,
         "ERROR: Invalid BRAM width 40 for the mode RAMB36. Configured Widths are 1 2 4 9 18 36 "
         ".\n"},
        {"RAMB36", INT_MAX, false,
         "ERROR: Invalid BRAM width 2147483647 for the mode RAMB36. Configured Widths are 1 2 4 9 "
         "18 36 .\n"},
        {"FIFO18_36", 36, true, ""},
        {"FIFO18_36", 18, true, ""},
        {"FIFO18_36", 72, false,
         "ERROR: Invalid BRAM width 72 for the mode FIFO18_36. it should be less than or equal to "
         "36.\n"},
        {"RAMB9", 73, false,
         "ERROR: Invalid BRAM width 73 for the mode RAMB9. it should be less than or equal to "
         "72.\n"},
        {"FIFO18", 9, false, ""},  // no entry: refused silently
        {"ramb36", 9, false, ""},
    };
    for (const auto& c : cases) {
        // The capture covers a single query, which lets the silent refusals be told from the
        // reported ones.
        CapturedMessages captured;
        EXPECT_EQ(loaded->table->isValidWidth(c.mode, c.width), c.expected)
            << c.mode << " " << c.width;
        EXPECT_EQ(captured.text(), c.message) << c.mode << " " << c.width;
    }
}

// Without an entry the nearest width is 0 for every input. This differs from a mode that has
// widths, where a value outside their range comes back unchanged.
TEST(ModeWidthRules, ModesWithoutEntries) {
    const auto loaded = tableFor({"RAMB36"}, "otherfamily");
    CapturedMessages captured;
    for (const int width : {INT_MIN, 0, 9, 36, 100, INT_MAX}) {
        EXPECT_FALSE(loaded->table->isValidWidth("RAMB36", width)) << width;
        EXPECT_EQ(loaded->table->getNearestWidth("RAMB36", width), 0) << width;
    }
    EXPECT_EQ(loaded->table->getDefaultWidth("RAMB36"), 0);
    // Whether a mode is known depends on the table's rows, not on the family rules.
    EXPECT_TRUE(loaded->table->hasBramMode("RAMB36"));
    EXPECT_EQ(captured.text(), "");
}

// FIFO18 allows 4, 9 and 18 and so defaults to 4. FIFO36 is not in this table and gets 0, which is
// no allowed width.
TEST(ModeWidthRules, DefaultWidthIsTheSmallestAllowed) {
    const auto loaded = tableFor({"RAMB36", "FIFO18", "RAMB18SDP", "CASC", "RAMB9"}, "corvane6");
    const struct {
        const char* mode;
        int expected;
    } cases[] = {
        {"RAMB36", 1}, {"FIFO18", 4}, {"RAMB18SDP", 36}, {"CASC", 1}, {"RAMB9", 72}, {"FIFO36", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loaded->table->getDefaultWidth(c.mode), c.expected) << c.mode;
    }
}

// Snapping happens only between the smallest and largest allowed width, and a tie goes down. For
// RAMB36, 27 is 9 away from both 18 and 36 and becomes 18. For FIFO18, 13 is 4 from 9 and 5 from
// 18, so it becomes 9, while 14 becomes 18. The extreme integers must come back unchanged too,
// although the distance from 36 to INT_MIN does not fit in an int.
TEST(ModeWidthRules, NearestWidth) {
    const auto loaded = tableFor({"RAMB36", "FIFO18", "CASC"}, "corvane5");
    const struct {
        const char* mode;
        int width;
        int expected;
    } cases[] = {
        {"RAMB36", 3, 2},  // tie: the lower one
        {"RAMB36", 8, 9},
        {"RAMB36", 27, 18},  // tie
        {"RAMB36", 30, 36},
        {"RAMB36", 36, 36},
        {"RAMB36", 1, 1},
        {"RAMB36", 40, 40},  // above the largest: unchanged
        {"RAMB36", 0, 0},    // below the smallest: unchanged
        {"RAMB36", -7, -7},
        {"RAMB36", INT_MIN, INT_MIN},
        {"RAMB36", INT_MAX, INT_MAX},
        {"RAMB36", 999, 999},
        {"RAMB36", 1001, 1001},
        {"FIFO18", 1, 1},
        {"FIFO18", 6, 4},
        {"FIFO18", 7, 9},
        {"FIFO18", 13, 9},
        {"FIFO18", 14, 18},
        {"CASC", 5, 5},
        {"RAMB18", 8, 0},  // no entry
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loaded->table->getNearestWidth(c.mode, c.width), c.expected)
            << c.mode << " " << c.width;
    }
}

}  // namespace
