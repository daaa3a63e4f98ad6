// The vocabulary's exported name lists and its rows' rules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessarel/Tessarel.h"
#include "tessarel/Vocabulary.h"
#include "vocab/ModeShapes.h"
#include "vocab/Vocabulary.h"

namespace {

// Every list names each value once, in enumerator order, and each name
// parses back to its value in any letter case.
TEST(VocabularyTest, NameListsRoundTripInAnyCase) {
    const Tessarel::NameList modes = Tessarel::bramModeNames();
    ASSERT_EQ(modes.count, 13u);
    EXPECT_STREQ(modes.names[0], "RAMB9");
    // Indexing by the enumerator itself pins the order of the list: the entry at a value must be
    // the name of that value. The last valid index is 12, since the 13 modes count from 0.
    EXPECT_STREQ(modes.names[Tessarel::FIFO36_72], "FIFO36_72");
    EXPECT_STREQ(modes.names[12], "FIFO");
    for (std::size_t i = 0; i < modes.count; ++i) {
        const auto mode = static_cast<Tessarel::BRAM_MODE>(i);
        EXPECT_STREQ(Tessarel::bramModeName(mode), modes.names[i]);
        std::string lower = modes.names[i];
        // Letters are folded by hand within ASCII, so the result does not depend on the process
        // locale as std::tolower would.
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        // Declared anew for each name, so that a value left by the previous parse cannot satisfy
        // the comparison below.
        Tessarel::BRAM_MODE parsed = Tessarel::RAMB9;
        ASSERT_TRUE(Tessarel::bramModeFromName(lower.c_str(), &parsed)) << lower;
        EXPECT_EQ(parsed, mode);
    }

    // The enumerator WRITE_MODE_NONE is listed as plain NONE, so for this value the text to parse
    // is not the enumerator's spelling.
    const Tessarel::NameList writeModes = Tessarel::writeModeNames();
    ASSERT_EQ(writeModes.count, 4u);
    EXPECT_STREQ(writeModes.names[Tessarel::NO_CHANGE], "NO_CHANGE");
    EXPECT_STREQ(writeModes.names[Tessarel::WRITE_MODE_NONE], "NONE");
    // Starts at a value that neither parse below should give, so both results must have been
    // written by the parser.
    Tessarel::BRAM_WRITE_MODE writeMode = Tessarel::READ_FIRST;
    EXPECT_TRUE(Tessarel::writeModeFromName("Write_First", &writeMode));
    EXPECT_EQ(writeMode, Tessarel::WRITE_FIRST);
    EXPECT_TRUE(Tessarel::writeModeFromName("none", &writeMode));
    EXPECT_EQ(writeMode, Tessarel::WRITE_MODE_NONE);

    const Tessarel::NameList eccs = Tessarel::eccConfigModeNames();
    ASSERT_EQ(eccs.count, 5u);
    EXPECT_STREQ(eccs.names[Tessarel::BRAM_ECC_SCRUB], "BRAM_ECC_SCRUB");
    Tessarel::BRAM_ECC_CONFIG_MODE ecc = Tessarel::BRAM_ECC;
    EXPECT_TRUE(Tessarel::eccConfigModeFromName("bram_ecc_dec", &ecc));
    EXPECT_EQ(ecc, Tessarel::BRAM_ECC_DEC);
}

TEST(VocabularyTest, UnknownNamesAndValuesAreRefused) {
    // CASC is a marker: a refused parse must leave the output as it was, which is checked after
    // all the refusals.
    Tessarel::BRAM_MODE mode = Tessarel::CASC;
    // Only a whole name may match. The list tries the empty text, a mere prefix, a blank after or
    // before a name, a mode joined to a write mode, and a name followed by two bytes outside
    // ASCII.
    for (const char* name :
         {"", "RAMB", "RAMB18 ", " RAMB18", "RAMB18_READ_FIRST", "ramb18\xc4\xb1"}) {
        EXPECT_FALSE(Tessarel::bramModeFromName(name, &mode)) << name;
    }
    EXPECT_FALSE(Tessarel::bramModeFromName(nullptr, &mode));
    EXPECT_FALSE(Tessarel::bramModeFromName("RAMB18", nullptr));
    EXPECT_EQ(mode, Tessarel::CASC);
    Tessarel::BRAM_WRITE_MODE writeMode = Tessarel::NO_CHANGE;
    EXPECT_FALSE(Tessarel::writeModeFromName("", &writeMode));
    EXPECT_EQ(writeMode, Tessarel::NO_CHANGE);

    // The first value past the end and a negative one: the lookup has to check both ends of the
    // range before it indexes the list. With 13 names, 12 is the last valid index and 13 must give
    // null.
    EXPECT_EQ(Tessarel::bramModeName(static_cast<Tessarel::BRAM_MODE>(13)), nullptr);
    EXPECT_EQ(Tessarel::bramModeName(static_cast<Tessarel::BRAM_MODE>(-1)), nullptr);
    EXPECT_EQ(Tessarel::writeModeName(static_cast<Tessarel::BRAM_WRITE_MODE>(4)), nullptr);
    EXPECT_EQ(Tessarel::eccConfigModeName(static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(5)), nullptr);
}

// The port code of each row is the code of the word rule it stands for:
// the first of these words that the name contains, else single-port.
TEST(VocabularyTest, PortCodesFollowTheWordRule) {
    struct Word {
        const char* text;
        int code;
    };
    // The order of the words decides. RAMB18SDP contains both RAMB18 and SDP and gets code 0
    // because RAMB18 comes first; RAMB9 contains none of the words and keeps the single-port code.
    const Word words[] = {{"RAMB18", 0}, {"RAMB36", 0}, {"CASC", 0},
                          {"SDP", 2},    {"FIFO", 3},   {"BRAM", 3}};
    for (const TessarelImpl::ModeInfo& mode : TessarelImpl::kModes) {
        int expected = TessarelImpl::kSinglePortCode;
        for (const Word& word : words) {
            if (std::strstr(mode.name, word.text) != nullptr) {
                expected = word.code;
                break;
            }
        }
        EXPECT_EQ(mode.portCode, expected) << mode.name;
    }
}

// Every depth is the block's data bits over the width's data part (a
// parity bit per byte at 9, 18, 36 and 72 bits), the same at every width of
// a mode; the public shapes list exactly the widths that have a depth.
TEST(VocabularyTest, ModeDepthsFollowTheParityRule) {
    for (std::size_t m = 0; m < TessarelImpl::kModeCount; ++m) {
        // The row index is used as the enumerator, so kModes must be in enumerator order.
        const auto mode = static_cast<Tessarel::BRAM_MODE>(m);
        const Tessarel::BramModeShape* shape = Tessarel::bramModeShape(mode);
        ASSERT_NE(shape, nullptr);
        ASSERT_GT(shape->depthCount, 0u) << TessarelImpl::kModes[m].name;
        // Taken from the first listed width and then required of the others. RAMB36 at 72 bits has
        // 512 words; 72 / 9 * 8 leaves 64 data bits, so 512 * 64 = 32768 bits, or four quarter
        // sites.
        const long long dataBits =
            static_cast<long long>(shape->depths[0].depthWords) *
            (shape->depths[0].widthBits % 9 == 0 ? shape->depths[0].widthBits / 9 * 8
                                                 : shape->depths[0].widthBits);
        // A quarter site holds 8 Ki data bits.
        EXPECT_EQ(dataBits, 8192LL * shape->siteQuarters) << TessarelImpl::kModes[m].name;
        for (std::size_t i = 0; i < shape->depthCount; ++i) {
            const int width = shape->depths[i].widthBits;
            const int dataWidth = width % 9 == 0 ? width / 9 * 8 : width;
            // Compared as a product, so that no rounding of a division can hide a wrong depth.
            EXPECT_EQ(static_cast<long long>(shape->depths[i].depthWords) * dataWidth, dataBits)
                << TessarelImpl::kModes[m].name << " at " << width;
            EXPECT_EQ(Tessarel::bramModeDepth(mode, width), shape->depths[i].depthWords);
            // Widths must rise strictly, which also rules out a width listed twice.
            if (i > 0) {
                EXPECT_LT(shape->depths[i - 1].widthBits, width);
            }
        }
        // Byte widths are listed with their parity bit, as 9 and not 8; a width without a depth
        // gives 0.
        EXPECT_EQ(Tessarel::bramModeDepth(mode, 8), 0);
    }
    EXPECT_EQ(Tessarel::bramModeShape(static_cast<Tessarel::BRAM_MODE>(13)), nullptr);
    EXPECT_EQ(Tessarel::bramModeDepth(static_cast<Tessarel::BRAM_MODE>(-1), 36), 0);
    EXPECT_EQ(Tessarel::bramModeDepth(Tessarel::RAMB36, 72), 512);
    EXPECT_EQ(Tessarel::bramModeDepth(Tessarel::RAMB18, 9), 2048);
    EXPECT_TRUE(Tessarel::bramModeShape(Tessarel::CASC)->cascade);
    EXPECT_EQ(Tessarel::bramModeShape(Tessarel::FIFO18)->memoryKinds, Tessarel::MEMORY_FIFO);
}

}  // namespace
