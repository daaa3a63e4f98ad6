// The shared text helpers: only the ASCII letters change case, whatever the
// locale, and split keeps every piece, empty ones included.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tessarel/text/AsciiText.h"

namespace {

using namespace TessarelText;

TEST(AsciiText, OnlyAsciiLettersChangeCase) {
    // UTF-8 "Ä" (C3 84) and a Latin-1 byte (C9) stay as they are; so do the
    // neighbours of the letter ranges ('@', '[', '`', '{').
    const std::string mixed = "Ram36-\xC3\x84\xC9@[`{zZ";
    EXPECT_EQ(lowerCase(mixed), "ram36-\xC3\x84\xC9@[`{zz");
    EXPECT_EQ(upperCase(mixed), "RAM36-\xC3\x84\xC9@[`{ZZ");
    EXPECT_TRUE(equalsIgnoringCase("SDP_Write_First", "sdp_WRITE_first"));
    EXPECT_FALSE(equalsIgnoringCase("\xC3\xA4", "\xC3\x84"));  // ä and Ä: not ASCII
    EXPECT_FALSE(equalsIgnoringCase("ram", "rams"));
    EXPECT_FALSE(equalsIgnoringCase("@", "`"));  // 0x40 and 0x60 differ by the case bit only
}

TEST(AsciiText, EndsAndStarts) {
    EXPECT_TRUE(endsWithIgnoringCase("design.JSON", ".json"));
    EXPECT_TRUE(endsWithIgnoringCase(".csv", ".CSV"));
    EXPECT_FALSE(endsWithIgnoringCase("csv", ".csv"));
    EXPECT_TRUE(startsWithIgnoringCase("RAMB36", "ramb"));
    EXPECT_FALSE(startsWithIgnoringCase("RA", "ramb"));
}

// Only the blanks asked for go, at either end only.
TEST(AsciiText, TrimTakesTheBlanksItIsGiven) {
    EXPECT_EQ(trimSpacesAndTabs(" \t a b\t\r"), "a b\t\r");
    EXPECT_EQ(trimAny("\r a\rb \t\r", " \t\r"), "a\rb");
    EXPECT_EQ(trimAny(" \t ", " \t"), "");
    EXPECT_EQ(trimAny("xax", ""), "xax");
}

TEST(AsciiText, SplitKeepsEveryPiece) {
    using Pieces = std::vector<std::string_view>;
    const struct {
        std::string_view text;
        Pieces pieces;
        Pieces trimmed;
    } cases[] = {
        {"", {""}, {""}},
        {",", {"", ""}, {"", ""}},
        {"a,,b", {"a", "", "b"}, {"a", "", "b"}},
        {" a ,\tb\t, ", {" a ", "\tb\t", " "}, {"a", "b", ""}},
        {"a,", {"a", ""}, {"a", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, ','), c.pieces) << "'" << c.text << "'";
        EXPECT_EQ(splitTrimmed(c.text, ','), c.trimmed) << "'" << c.text << "'";
    }
}

}  // namespace
