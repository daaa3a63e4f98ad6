// The vocabulary's exported name lists and its rows' rules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessarel/Tessarel.h"
#include "tessarel/Vocabulary.h"
#include "vocab/Vocabulary.h"

namespace {

// Every list names each value once, in enumerator order, and each name
// parses back to its value in any letter case.
TEST(VocabularyTest, NameListsRoundTripInAnyCase) {
    const Tessarel::NameList modes = Tessarel::bramModeNames();
    ASSERT_EQ(modes.count, 13u);
    EXPECT_STREQ(modes.names[0], "RAMB9");
    EXPECT_STREQ(modes.names[Tessarel::FIFO36_72], "FIFO36_72");
    EXPECT_STREQ(modes.names[12], "FIFO");
    for (std::size_t i = 0; i < modes.count; ++i) {
        const auto mode = static_cast<Tessarel::BRAM_MODE>(i);
        EXPECT_STREQ(Tessarel::bramModeName(mode), modes.names[i]);
        std::string lower = modes.names[i];
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        Tessarel::BRAM_MODE parsed = Tessarel::RAMB9;
        ASSERT_TRUE(Tessarel::bramModeFromName(lower.c_str(), &parsed)) << lower;
        EXPECT_EQ(parsed, mode);
    }

    const Tessarel::NameList writeModes = Tessarel::writeModeNames();
    ASSERT_EQ(writeModes.count, 4u);
    EXPECT_STREQ(writeModes.names[Tessarel::NO_CHANGE], "NO_CHANGE");
    EXPECT_STREQ(writeModes.names[Tessarel::WRITE_MODE_NONE], "NONE");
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
    Tessarel::BRAM_MODE mode = Tessarel::CASC;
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

}  // namespace
