// The design library's face for other front ends: the column table by name,
// a row estimated into a plain result with its own messages, and the
// summary of results added in order.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/CsvRecords.h"
#include "support/TestSupport.h"
#include "tessarel/Design.h"
#include "tessarel/Vocabulary.h"

namespace {

using namespace TessarelDesign;

// Exercises the design library from text to totals: names and values are parsed into a row, an
// estimator opened on a part turns the row into a result with its own messages, and a summary adds
// results up by mode, by part and for the board. The field table drives the first tests, its
// pointers to members letting one loop visit the optional fields of a row. Estimator tests open a
// part before they estimate, and compare rows with each other or with the model run directly, so
// no wattage is written down here. The summary test fills results by hand, so its site and block
// counts do not depend on a model.
TEST(DesignFields, TableNamesHelpAndResetAgree) {
    for (int i = 0; i < kFieldCount; ++i) {
        // The cast works only while a field's enumerator equals its place in the table, which the
        // check on info.field below confirms for each index.
        const FieldInfo& info = fieldInfo(static_cast<Field>(i));
        SCOPED_TRACE(info.name);
        EXPECT_EQ(static_cast<int>(info.field), i);
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(findField(info.name).has_value());
        EXPECT_EQ(*findField(info.name), info.field);
        EXPECT_EQ(fieldHelp(info.field).find('{'), std::string::npos);
        // Each comparison adds 0 or 1, so this counts the pointers to members that are set. A
        // field stored through the table has exactly one, which also fixes its type; the kinds
        // listed below have a member of their own and leave all three null. A new kind belongs in
        // that list only if it has no slot.
        const int slots =
            (info.bits != nullptr) + (info.real != nullptr) + (info.writeMode != nullptr);
        const bool ownMember = info.kind == FieldKind::Text || info.kind == FieldKind::Count ||
                               info.kind == FieldKind::Mode || info.kind == FieldKind::Ecc ||
                               info.kind == FieldKind::Part || info.kind == FieldKind::Vccint ||
                               info.kind == FieldKind::Instance;
        EXPECT_EQ(slots, ownMember ? 0 : 1);
    }
    EXPECT_EQ(fieldHelp(Field::Mode),
              "BRAM mode: RAMB9, RAMB18, RAMB18_36, RAMB36, RAMB18SDP, RAMB36SDP, FIFO18, FIFO36, "
              "FIFO18_36, "
              "FIFO36_72, CASC, BRAM or FIFO (letter case ignored)");
    EXPECT_EQ(
        fieldHelp(Field::WriteModeB),
        "Port B write mode: READ_FIRST, WRITE_FIRST, NO_CHANGE or NONE (default WRITE_FIRST)");

    // Every field given, through the table by name, then reset: nothing given.
    const char* const values[][2] = {{"name", "fifo"},
                                     {"count", "3"},
                                     {"mode", "fifo36"},
                                     {"width", "9"},
                                     {"width_a_read", "18"},
                                     {"width_a_write", "18"},
                                     {"width_b_read", "36"},
                                     {"width_b_write", "36"},
                                     {"clock_a_mhz", "100"},
                                     {"clock_b_mhz", "50"},
                                     {"enable_a", "0.25"},
                                     {"enable_b", "0.75"},
                                     {"write_rate_a", "0.1"},
                                     {"write_rate_b", "0.2"},
                                     {"write_mode_a", "no_change"},
                                     {"write_mode_b", "read_first"},
                                     {"toggle", "0.3"},
                                     {"ecc", "bram_ecc"},
                                     {"instance", "  tb/\\ram a .mem"}};
    BramRow row;
    std::string error;
    for (const auto& value : values)
        ASSERT_TRUE(setFieldByName(row, value[0], value[1], error)) << error;
    EXPECT_EQ(row.mode, Tessarel::FIFO36);
    EXPECT_EQ(row.widthBWrite, 36);
    // 0.75 is exact in binary, so plain equality holds for the parsed text.
    EXPECT_EQ(row.enableB, 0.75);
    EXPECT_EQ(row.writeModeA, Tessarel::NO_CHANGE);
    // Leading blanks go; the blank that ends an escaped name stays.
    EXPECT_EQ(row.instance, "tb/\\ram a .mem");
    // Reset does not mean all zero: the count goes back to 1, so a row that omits it still stands
    // for one BRAM.
    row.reset();
    EXPECT_TRUE(row.name.empty());
    EXPECT_TRUE(row.instance.empty());
    EXPECT_EQ(row.count, 1);
    EXPECT_EQ(row.mode, Tessarel::RAMB9);
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldInfo& info = fieldInfo(static_cast<Field>(i));
        // The null test must come before the dereference: at most one of the three pointers is set
        // for a field, and applying a null pointer to member is undefined.
        if (info.bits != nullptr) {
            EXPECT_FALSE((row.*info.bits).has_value()) << info.name;
        }
        if (info.real != nullptr) {
            EXPECT_FALSE((row.*info.real).has_value()) << info.name;
        }
        if (info.writeMode != nullptr) {
            EXPECT_FALSE((row.*info.writeMode).has_value()) << info.name;
        }
    }
    // The ECC has no slot in the table, so the loop above cannot reach it.
    EXPECT_FALSE(row.ecc.has_value());

    // Hyphens are not taken for underscores here. The wrong name is close enough to a real one to
    // earn a suggestion, while 'clck' below is not and gets the whole list of fields instead.
    EXPECT_FALSE(setFieldByName(row, "clock-a-mhz", "1", error));
    EXPECT_EQ(error, "unknown field 'clock-a-mhz' (did you mean 'clock_a_mhz'?)");
    EXPECT_FALSE(setFieldByName(row, "clck", "1", error));
    EXPECT_EQ(error, "unknown field 'clck' (fields: " + fieldNameList() + ")");
    // The name may have blanks around it and any letter case, and the value may carry a unit: 1.2
    // GHz is stored as 1.2 * 1000 = 1200 MHz.
    EXPECT_TRUE(setFieldByName(row, " Clock_A_MHz ", "1.2 GHz", error));
    EXPECT_EQ(row.clockAMhz, 1200.0);
    EXPECT_FALSE(setFieldByName(row, "clock_a_mhz", "fast", error));
    EXPECT_EQ(
        error,
        "clock_a_mhz 'fast' is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)");
}

// The names the fields accept are the library's, found ignoring ASCII
// letter case and nothing else.
TEST(DesignFields, NamesAreTheLibrarysIgnoringLetterCase) {
    // Folds only A to Z, by arithmetic, so the expected text depends neither on the locale nor on
    // the library's own lowerCase: 'R' is 82, and 82 - 65 + 97 = 114, which is 'r'.
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return text;
    };
    const Tessarel::NameList modes = Tessarel::bramModeNames();
    // The loop casts a place in this list to a mode, so the list must have one name per
    // enumerator, in enumerator order.
    ASSERT_EQ(modes.count, static_cast<std::size_t>(kModeCount));
    for (std::size_t i = 0; i < modes.count; ++i) {
        const std::string name = modes.names[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(modeName(static_cast<Tessarel::BRAM_MODE>(i)), name);
        EXPECT_EQ(parseModeName(name), static_cast<Tessarel::BRAM_MODE>(i));
        EXPECT_EQ(parseModeName(lower(name)), static_cast<Tessarel::BRAM_MODE>(i));
        // Three near misses for each name: one character too long, the right length with a wrong
        // last character (RAMB36 becomes RAMB3_), and a leading blank. Mode names are not trimmed,
        // unlike the field names given to findField.
        EXPECT_FALSE(parseModeName(name + "X"));
        EXPECT_FALSE(parseModeName(name.substr(0, name.size() - 1) + "_"));
        EXPECT_FALSE(parseModeName(" " + name));
    }
    const Tessarel::NameList writeModes = Tessarel::writeModeNames();
    for (std::size_t i = 0; i < writeModes.count; ++i) {
        const std::string name = writeModes.names[i];
        EXPECT_EQ(TessarelDesign::writeModeName(static_cast<Tessarel::BRAM_WRITE_MODE>(i)), name);
        EXPECT_EQ(parseWriteModeName(lower(name)), static_cast<Tessarel::BRAM_WRITE_MODE>(i));
    }
    const Tessarel::NameList eccs = Tessarel::eccConfigModeNames();
    for (std::size_t i = 0; i < eccs.count; ++i) {
        const std::string name = eccs.names[i];
        EXPECT_EQ(eccName(static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(i)), name);
        EXPECT_EQ(parseEccName(lower(name)), static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(i));
    }
    // Each text goes to all three parsers, so none may be a valid name for any of them; NONE, for
    // one, could not stand here. Several are real names cut short or run on, such as FIFO18_3 and
    // RAMB180. The last gives its length of 5 so that the NUL byte stays in the string instead of
    // ending it.
    for (const std::string& text : std::initializer_list<std::string>{
             "", "R", "RAMB", "RAMB180", "FIFO18_3", "BRAM_ECC_", "NON", std::string(40, 'A'),
             std::string("RAMB\0", 5)}) {
        EXPECT_FALSE(parseModeName(text)) << text;
        EXPECT_FALSE(parseWriteModeName(text)) << text;
        EXPECT_FALSE(parseEccName(text)) << text;
    }
    // The letter case of ASCII only: a byte above 127 is no letter.
    EXPECT_FALSE(parseModeName("RAMB\xc4\xb1"));
    // kModeCount is one past the last mode; such a value gives an empty name.
    EXPECT_EQ(modeName(static_cast<Tessarel::BRAM_MODE>(kModeCount)), std::string());
}

TEST(DesignFields, MessagesQuoteValuesSafely) {
    // Control bytes as \xHH, as the docs promise for every diagnostic.
    EXPECT_EQ(quoteForMessage("a\x01\x7f"
                              "b\x1b[2J"),
              "'a\\x01\\x7fb\\x1b[2J'");
    // At most 40 characters of a value are quoted. With 41, the first 40 are kept and three dots,
    // inside the quotes, mark the cut.
    EXPECT_EQ(quoteForMessage(std::string(41, 'x')), "'" + std::string(40, 'x') + "...'");
    EXPECT_EQ(lowerCase("RAMB18_36 Ab"), "ramb18_36 ab");
}

// Builds a row through the same text setters that a front end uses. A null enable leaves that
// field unset, so the model's default applies. The checks are EXPECT because ASSERT needs a
// function that returns void; after a failure the row is still returned, and the test is marked
// failed.
BramRow rowOf(const char* mode, const char* clockMhz, const char* enable = nullptr,
              const char* count = "1") {
    BramRow row;
    std::string error;
    EXPECT_TRUE(setFieldByName(row, "mode", mode, error)) << error;
    EXPECT_TRUE(setFieldByName(row, "clock_a_mhz", clockMhz, error)) << error;
    EXPECT_TRUE(setFieldByName(row, "count", count, error)) << error;
    if (enable != nullptr) {
        EXPECT_TRUE(setFieldByName(row, "enable_a", enable, error)) << error;
    }
    return row;
}

// Names are looked up by their packed bytes: every name in any letter case,
// and nothing that merely resembles one.
TEST(DesignFields, NamesInAnyLetterCaseAndNothingElse) {
    for (int value = 0; value < kModeCount; ++value) {
        const auto mode = static_cast<Tessarel::BRAM_MODE>(value);
        std::string name = modeName(mode);
        EXPECT_EQ(parseModeName(name), mode) << name;
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        EXPECT_EQ(parseModeName(name), mode) << name;
    }
    EXPECT_EQ(parseWriteModeName("No_Change"), Tessarel::NO_CHANGE);
    EXPECT_EQ(parseWriteModeName("none"), Tessarel::WRITE_MODE_NONE);
    EXPECT_EQ(parseEccName("bram_ECC_scrub"), Tessarel::BRAM_ECC_SCRUB);
    EXPECT_EQ(parseEccName("NONE"), Tessarel::BRAM_ECC_NONE);
    // The odd characters sit just outside the letter ranges, where careless case folding would let
    // them in: '@' comes right before 'A' and '{' right after 'z'. The text with \x36 is RAMB36
    // followed by the byte 0x80, and the last two are longer than any mode or ECC name.
    for (const std::string_view near :
         {"", "RAMB3", "RAMB360", "RAMB36 ", "{AMB36", "RAMB3\x36\x80", "R@MB36",
          "FIFO36_72_EXTRA_LONG", "BRAM_ECC_SCRUB_NOW_AND_THEN"}) {
        EXPECT_FALSE(parseModeName(near).has_value()) << near;
        EXPECT_FALSE(parseEccName(near).has_value()) << near;
    }
    // The explicit length of 7 keeps the NUL in the view. If the bytes were packed with zero
    // padding and the length were ignored, this would look the same as RAMB36.
    EXPECT_FALSE(parseModeName(std::string_view("RAMB36\0", 7)).has_value());
    EXPECT_EQ(findField("Mode"), Field::Mode);  // columns and keys ignore letter case
    EXPECT_EQ(findField(" WIDTH_A_WRITE\t"), Field::WidthAWrite);  // and surrounding blanks
    EXPECT_FALSE(findField("width_a_write_").has_value());
    EXPECT_FALSE(findField("width a write").has_value());
}

// Headers are read more loosely than field names: letter case, hyphens, runs of blanks and a unit
// in brackets at the end are allowed for. The unit matters where the field's name contains it:
// "Clock A (MHz)" gives clock_a_mhz, but "Clock A" alone gives nothing, while "Width (bits)" gives
// width once its unit is dropped. A unit in the middle, or with no name before it, matches no
// field.
TEST(DesignFields, ColumnHeadersAsPeopleWriteThem) {
    const std::pair<std::string_view, std::optional<Field>> cases[] = {
        {"clock_a_mhz", Field::ClockAMhz},
        {"Clock A (MHz)", Field::ClockAMhz},  // the unit is part of the name
        {" clock-b  (mhz) ", Field::ClockBMhz},
        {"Width (bits)", Field::Width},  // the unit is not: left out
        {"Write Mode A", Field::WriteModeA},
        {"Enable A (%)", Field::EnableA},
        {"Clock A", std::nullopt},  // no unit, no field
        {"Clock (MHz) A", std::nullopt},
        {"(MHz)", std::nullopt},
        {"Remarks", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, field] : cases)
        EXPECT_EQ(findColumn(header), field) << header;
    // Only headers read this way: a name given to --set stays exact.
    EXPECT_FALSE(findField("Clock A (MHz)").has_value());
}

TEST(DesignEstimator, RowsGiveResultsWithTheirOwnMessagesAndASummary) {
    Estimator estimator;
    ASSERT_TRUE(estimator.openPart("os1a20-1")) << estimator.messages();
    RowResult first;
    RowResult second;
    RowResult third;
    // An enable rate of 3 is refused with a message, yet the row is still estimated: a refused
    // value does not make the call fail. A mode that the part lacks does, as the third row shows.
    ASSERT_TRUE(estimator.estimateRow(2, rowOf("ramb36", "200", "3", "4"), first));
    ASSERT_TRUE(estimator.estimateRow(3, rowOf("ramb36", "200"), second));
    EXPECT_FALSE(estimator.estimateRow(4, rowOf("fifo18", "100"), third));

    EXPECT_EQ(first.position, 2);
    EXPECT_EQ(first.count, 4);
    EXPECT_GT(first.power.totalW, 0.0);
    // The power holds the figures for one BRAM, and the row's total multiplies them by the count,
    // here 4.
    EXPECT_DOUBLE_EQ(first.totalW, 4 * first.power.totalW);
    EXPECT_NE(first.messages.find("enable rate"), std::string::npos) << first.messages;
    EXPECT_TRUE(second.messages.empty()) << second.messages;
    // The refused rate kept the model's default: the same BRAM alone.
    EXPECT_DOUBLE_EQ(first.power.totalW, second.power.totalW);
    EXPECT_FALSE(third.estimated);
    EXPECT_EQ(
        estimator.unavailableModeMessage(Tessarel::FIFO18),
        "mode FIFO18 is not available on part os1a20-1 (its modes: RAMB18, RAMB36, FIFO36, BRAM)");

    // Only the two estimated rows are added: counts 4 + 1 = 5, with messages on one of them.
    BatchSummary summary;
    summary.add(first);
    summary.add(second);
    EXPECT_EQ(summary.rows, 2);
    EXPECT_EQ(summary.count, 5);
    EXPECT_EQ(summary.rowsWithMessages, 1);
    EXPECT_EQ(summary.byMode[Tessarel::RAMB36].count, 5);
    EXPECT_DOUBLE_EQ(summary.totalW, first.totalW + second.totalW);

    std::string json;
    appendJsonMessages(json, first.messages);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The function appends a key with its array and no enclosing braces.
    EXPECT_EQ(json.rfind("\"messages\": [\"", 0), 0u) << json;
}

// A row that omits a rate, a clock, a write mode or the ECC is estimated, and
// shown, with the model's own default for it: the same power as the row that
// gives the model's defaults, and the inputs it reports are those defaults.
TEST(DesignEstimator, OmittedFieldsAreTheModelsDefaults) {
    const Tessarel::BramModelDefaults& model = Tessarel::kBramModelDefaults;
    Estimator estimator;
    ASSERT_TRUE(estimator.openPart("os1a20-1")) << estimator.messages();
    const BramRow omitted = rowOf("ramb36", "200");
    RowResult bare;
    ASSERT_TRUE(estimator.estimateRow(1, omitted, bare));
    BramRow used;
    estimator.usedInputs(omitted, used);
    // Comparing an optional with a plain value fails when the optional is empty, so these lines
    // also show that usedInputs filled in what the row left out.
    EXPECT_EQ(used.clockBMhz, model.clockMhz);
    EXPECT_EQ(used.enableA, model.enableRate);
    EXPECT_EQ(used.enableB, model.enableRate);
    EXPECT_EQ(used.writeRateA, model.writeRate);
    EXPECT_EQ(used.writeRateB, model.writeRate);
    EXPECT_EQ(used.toggle, model.toggleRate);
    EXPECT_EQ(used.writeModeA, model.writeMode);
    EXPECT_EQ(used.writeModeB, model.writeMode);
    EXPECT_EQ(used.ecc, model.eccMode);

    BramRow given = used;
    // Sets port A's clock again, so that both rows share it whatever usedInputs wrote there, and
    // any difference in power comes from the defaults.
    given.clockAMhz = 200.0;
    RowResult explicitRow;
    ASSERT_TRUE(estimator.estimateRow(2, given, explicitRow));
    EXPECT_DOUBLE_EQ(explicitRow.power.totalW, bare.power.totalW);
}

// The sites that each mode occupies, by the rule of the device-data format
// (a 9-kbit mode a quarter site, an 18-kbit mode half a site, the cascade
// the two sites it spans, every other mode one), and the 18-kbit and 36-kbit
// blocks: summed per part and for the board, in the JSON and CSV forms. The
// numbers are the rule applied to the counts by hand.
TEST(DesignSummary, SitesPerModeAndTheirSums) {
    // Blocks cannot be worked out from sites, so both are listed: four RAMB9 fill 4 * 0.25 = 1
    // site but count as four 18-kbit blocks. The fractions are halves and quarters, which doubles
    // add without rounding.
    const struct {
        Tessarel::BRAM_MODE mode;
        double sitesEach;
        std::int64_t blocks18kEach;
        std::int64_t blocks36kEach;
    } modes[] = {
        {Tessarel::RAMB9, 0.25, 1, 0},    {Tessarel::RAMB18, 0.5, 1, 0},
        {Tessarel::RAMB18_36, 0.5, 1, 0}, {Tessarel::RAMB36, 1, 0, 1},
        {Tessarel::RAMB18SDP, 0.5, 1, 0}, {Tessarel::RAMB36SDP, 1, 0, 1},
        {Tessarel::FIFO18, 0.5, 1, 0},    {Tessarel::FIFO36, 1, 0, 1},
        {Tessarel::FIFO18_36, 0.5, 1, 0}, {Tessarel::FIFO36_72, 1, 0, 1},
        {Tessarel::CASC, 2, 0, 2},        {Tessarel::BRAM, 1, 0, 1},
        {Tessarel::FIFO, 1, 0, 1},
    };
    // Two parts with sites, one name that CSV must quote; rows of every mode
    // on each, with counts that tell the modes apart.
    const std::string names[] = {"p,\"1\"", "p2"};
    const std::int64_t available[] = {1000, 500};
    BatchSummary summary;
    // Rows refer to a part by this index rather than by name, so the part is put in place before
    // its rows are added.
    const auto setPart = [&summary](int index, const std::string& name, double vccint,
                                    std::int64_t sites) {
        PartTotal part;
        part.name = name;
        part.family = "corvane5";
        part.vccint = vccint;
        part.sitesAvailable = sites;
        summary.setPart(index, std::move(part));
    };
    // An estimated row of `count` BRAMs on part `index`, 1 mW in all.
    const auto addRow = [&summary](std::int64_t count, Tessarel::BRAM_MODE mode, int index) {
        RowResult row;
        row.count = count;
        row.mode = mode;
        row.partIndex = index;
        row.estimated = true;
        row.totalW = 1e-3;
        row.vccint = 1.0;
        summary.add(row);
    };
    setPart(0, names[0], 1.0, available[0]);
    setPart(1, names[1], 0.9, available[1]);
    std::map<std::pair<std::string, std::string>, double> sites;  // (part, mode) -> by hand
    double partSites[2] = {0, 0};
    std::int64_t blocks18k[2] = {0, 0}, blocks36k[2] = {0, 0};
    std::int64_t count = 0;
    for (const auto& m : modes) {
        for (int part = 0; part < 2; ++part) {
            // Runs from 1 to 26 over 13 modes and 2 parts, so no two rows have the same count and
            // a row filed under the wrong mode or part changes a sum. RAMB9 gets 1 * 3 = 3 BRAMs,
            // 0.75 sites, on the first part and 2 * 3 = 6 BRAMs, 1.5 sites, on the second.
            count += 1;
            const std::int64_t bramCount = count * 3;
            addRow(bramCount, m.mode, part);
            const double used = m.sitesEach * static_cast<double>(bramCount);
            sites[{names[part], modeName(m.mode)}] = used;
            partSites[part] += used;
            blocks18k[part] += m.blocks18kEach * bramCount;
            blocks36k[part] += m.blocks36kEach * bramCount;
        }
    }
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(names[part]);
        const PartTotal& total = summary.parts[static_cast<std::size_t>(part)];
        EXPECT_DOUBLE_EQ(total.total.sites, partSites[part]);
        EXPECT_EQ(total.blocks18k, blocks18k[part]);
        EXPECT_EQ(total.blocks36k, blocks36k[part]);
        for (const auto& m : modes) {
            const double expected = sites[{names[part], modeName(m.mode)}];
            EXPECT_DOUBLE_EQ(total.byMode[m.mode].sites, expected) << modeName(m.mode);
        }
    }

    // The board's modes: both parts' sites.
    for (const auto& m : modes) {
        const double both =
            sites[{names[0], modeName(m.mode)}] + sites[{names[1], modeName(m.mode)}];
        EXPECT_DOUBLE_EQ(summary.byMode[m.mode].sites, both) << modeName(m.mode);
    }

    // The summary is appended as bare members, so braces are put around it to make a document that
    // can be parsed.
    std::string json = "{";
    appendSummaryJson(json, summary);
    json += "}";
    const nlohmann::json byPart = nlohmann::json::parse(json).at("byPart");
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(names[part]);
        // The first name contains a comma and quotes, so this lookup succeeds only if the JSON
        // escaped them properly.
        const nlohmann::json& entry = byPart.at(names[part]);
        EXPECT_DOUBLE_EQ(entry.at("sites").get<double>(), partSites[part]);
        EXPECT_EQ(entry.at("sitesAvailable"), available[part]);
        EXPECT_EQ(entry.at("blocks18k"), blocks18k[part]);
        EXPECT_EQ(entry.at("blocks36k"), blocks36k[part]);
    }

    std::string csv;
    appendSummaryCsv(csv, summary);
    std::vector<std::vector<std::string>> records;
    // The text is parsed back instead of compared, so the quoted part name has to survive the
    // round trip. A parse that throws ends the test and shows the CSV.
    ASSERT_NO_THROW(records = TessarelImpl::test::csvRecords(csv)) << csv;
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0], (std::vector<std::string>{"part", "mode", "count", "sites",
                                                    "sitesAvailable", "totalW", "vccintA"}));
    std::size_t modeRows = 0;
    bool sawBoard = false;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string>& r = records[i];
        // An ASSERT, since the fields are read by index below.
        ASSERT_EQ(r.size(), 7u) << csv;
        SCOPED_TRACE(r[0] + " " + r[1]);
        // The board's row is recognised by its part column, so this test comes before the one on
        // the mode column, which tells a part's own total from its mode rows.
        if (r[0] == "all") {
            sawBoard = true;
            EXPECT_DOUBLE_EQ(std::stod(r[3]), partSites[0] + partSites[1]);
            EXPECT_EQ(r[4], std::to_string(available[0] + available[1]));
        } else if (r[1] == "all") {
            // Any name but the first selects the second part here; the next line then catches a
            // name that is neither.
            const int part = r[0] == names[0] ? 0 : 1;
            EXPECT_EQ(r[0], names[part]);
            EXPECT_DOUBLE_EQ(std::stod(r[3]), partSites[part]);
            EXPECT_EQ(r[4], std::to_string(available[part]));
        } else {
            ++modeRows;
            // Checks that the key exists before the lookup below, because operator[] on a map
            // would add a missing key with 0 and so change the size compared after the loop.
            ASSERT_EQ(sites.count({r[0], r[1]}), 1u);
            EXPECT_DOUBLE_EQ(std::stod(r[3]), (sites[{r[0], r[1]}]));
            // The sites available belong to the part as a whole, so a row for one mode leaves that
            // cell empty.
            EXPECT_EQ(r[4], "");
        }
    }
    // 13 modes on 2 parts make 26 rows.
    EXPECT_EQ(modeRows, sites.size());
    EXPECT_TRUE(sawBoard);

    // A part whose sites are not known leaves the board's unknown too.
    setPart(2, "p3", 1.0, -1);
    // One RAMB36 takes one site, the + 1 in the last check: the sites in use are still summed when
    // the number available is unknown.
    addRow(1, Tessarel::RAMB36, 2);
    // The CSV is appended to the string, so the earlier text has to go first.
    csv.clear();
    appendSummaryCsv(csv, summary);
    const std::vector<std::vector<std::string>> withUnknown = TessarelImpl::test::csvRecords(csv);
    ASSERT_EQ(withUnknown.back().at(0), "all");
    EXPECT_EQ(withUnknown.back().at(4), "");
    EXPECT_DOUBLE_EQ(std::stod(withUnknown.back().at(3)), partSites[0] + partSites[1] + 1);
}

// Estimators on several threads at once, one each: every row keeps the
// messages of its own estimate (the capture holds for the calling thread).
TEST(DesignEstimator, EstimatorsOnSeveralThreadsKeepTheirOwnMessages) {
    // Each run has an estimator of its own and writes only to the vector it is given, so the
    // threads need no lock. If the part does not open, the vector stays empty and the size checks
    // later report it.
    const auto run = [](int thread, std::vector<RowResult>& results) {
        Estimator estimator;
        if (!estimator.openPart("os1a20-1"))
            return;
        for (int i = 0; i < 50; ++i) {
            RowResult result;
            // The refused rows are shifted by the thread number: thread 0 refuses rows 0, 3, 6,
            // thread 1 rows 2, 5, 8 and thread 2 rows 1, 4, 7. A message that strayed between
            // these threads would therefore tend to land on a row that should have none.
            const bool refused = (i + thread) % 3 == 0;  // an enable rate of 3
            estimator.estimateRow(i, rowOf("ramb36", "200", refused ? "3" : nullptr), result);
            results.push_back(result);
        }
    };
    // The same runs one after another give the reference. The checks below make sure that it has
    // rows with messages and rows without, or the comparison would prove nothing.
    std::vector<RowResult> alone[4];
    for (int t = 0; t < 4; ++t)
        run(t, alone[t]);
    ASSERT_EQ(alone[0].size(), 50u);
    ASSERT_FALSE(alone[0][0].messages.empty());
    ASSERT_TRUE(alone[0][1].messages.empty());

    std::vector<RowResult> together[4];
    std::vector<std::thread> threads;
    // std::thread copies its arguments, so std::ref is needed to have each run fill the vector
    // here.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(run, t, std::ref(together[t]));
    // The results may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(together[t].size(), 50u) << t;
        for (std::size_t i = 0; i < 50; ++i) {
            EXPECT_EQ(together[t][i].messages, alone[t][i].messages) << t << " " << i;
            // Exact equality on doubles is intended: the same inputs through the same steps must
            // give the same bits, whatever the other threads do.
            EXPECT_EQ(together[t][i].totalW, alone[t][i].totalW) << t << " " << i;
        }
    }
}

}  // namespace

// The estimator gives a row's fields in the order of setBramParameters: a
// row whose every field draws a message says them as that setter, run on a
// model of its own, does. The order is the library's, not retyped here.
TEST(DesignEstimator, RowFieldsGoInTheOrderOfTheParameterRecord) {
    // The values follow the record's member order. The four widths differ, so the message for each
    // can be told from the others.
    const Tessarel::BRAM_PARAMETERS params{100,
                                           101,
                                           102,
                                           103,
                                           2.0,
                                           200.0,
                                           100.0,
                                           1.5,
                                           1.25,
                                           3.0,
                                           4.0,
                                           Tessarel::RAMB36,
                                           Tessarel::BRAM_ECC,
                                           Tessarel::READ_FIRST,
                                           Tessarel::NO_CHANGE};
    BramRow row;
    std::string error;
    // The setters accept these values although the model will refuse them, since they only store
    // what the text says. The order of this list therefore does not decide the order of the
    // messages; estimateRow does.
    const std::pair<const char*, std::string> fields[] = {
        {"mode", "RAMB36"},
        {"width_a_read", std::to_string(params.portAReadBitWidth)},
        {"width_a_write", std::to_string(params.portAWriteBitWidth)},
        {"width_b_read", std::to_string(params.portBReadBitWidth)},
        {"width_b_write", std::to_string(params.portBWriteBitWidth)},
        {"toggle", "2"},
        {"clock_a_mhz", "200"},
        {"clock_b_mhz", "100"},
        {"enable_a", "1.5"},
        {"enable_b", "1.25"},
        {"write_rate_a", "3"},
        {"write_rate_b", "4"},
        {"ecc", "bram_ecc"},
        {"write_mode_a", "read_first"},
        {"write_mode_b", "no_change"}};
    for (const auto& [name, text] : fields)
        ASSERT_TRUE(setFieldByName(row, name, text, error)) << error;

    Estimator estimator;
    ASSERT_TRUE(estimator.openPart("os1a20-1")) << estimator.messages();
    RowResult result;
    ASSERT_TRUE(estimator.estimateRow(1, row, result));

    std::string expected;
    {
        // The model is given a pointer to the environment, so the environment is declared first
        // and outlives it: locals are destroyed in reverse order.
        PowerEnvImp env;
        PowerBram_ModelImp model;
        TessarelImpl::test::CapturedMessages messages;
        const bool ready = env.setPartName("os1a20-1") && model.setPowerEnv(&env) &&
                           model.setBramMode(params.bramMode) && model.setPowerEnv(&env);
        // Drops whatever the preparation said, so that the captured text holds only the messages
        // of setBramParameters.
        messages.clear();
        EXPECT_TRUE(ready);
        // The setter returns false because it refused values, but the model can still be used: its
        // power must equal the estimator's, which shows that both kept the same settings.
        EXPECT_FALSE(model.setBramParameters(params));
        EXPECT_DOUBLE_EQ(model.getTotalPower(), result.power.totalW);
        expected = messages.text();
    }
    // Port A's write rate speaks before port B's (their texts differ).
    EXPECT_LT(expected.find("set the write rate"), expected.find("set write rate")) << expected;
    EXPECT_EQ(result.messages, expected);
}
