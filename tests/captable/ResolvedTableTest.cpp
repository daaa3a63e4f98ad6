// The table's integer-indexed lookups give what its text-keyed queries give,
// for every mode and write mode of the vocabulary, every width around the
// allowed ones and the ends of the direct range, in every family rule set,
// and stay right when a mode is added or the mode widths are rebuilt.

#include <gtest/gtest.h>

#include <string>

#include "captable/BRAMCapTable.h"
#include "captable/CapTableFixture.h"
#include "captable/ResolvedLookups.h"
#include "vocab/Vocabulary.h"

namespace {

using TessarelImpl::test::LoadedTable;

// Rows with and without suffix, a bare row serving every write mode, a
// duplicate width (the first counts), widths past the rules' ones.
const TessarelImpl::test::PowerData kData{
    {"NUM_BRAM_DATA_ROWS", "5"},
    {"BRAM_WIDTHS", "1,4,9,18,18,36,72,200"},
    {"BRAM_DATA",
     "RAMB18_READ_FIRST,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16:"
     "RAMB18_WRITE_FIRST,21,22,23,24,25,26,27,28:"
     "RAMB36,31,32,33,34,35,36,37,38,39,40,41,42:"
     "FIFO18,41,42,43,44,45,46:"
     "CASC,51,52"},
    {"BRAM_ECC", "5,7"},
    {"BRAM_ECC_DEC", "-3"},
};

// Takes each expected value from the text-keyed queries of the same table, so it fits any table
// state and needs no list of numbers. The text in what names that state in a failure. A failed
// ASSERT leaves this function only; the calling test goes on.
void expectResolvedMatchesText(const BRAMCapTable& table, const std::string& what) {
    // Fetched anew on each call, so a check made after a change to the table sees the index as it
    // is then.
    const TessarelImpl::ResolvedTable& resolved = table.resolved();
    for (std::size_t m = 0; m < TessarelImpl::kModeCount; ++m) {
        const char* const modeName = TessarelImpl::kModes[m].name;
        const TessarelImpl::ResolvedMode& mode = resolved.modes[m];
        ASSERT_EQ(mode.inTable, table.hasBramMode(modeName)) << what << modeName;
        for (std::size_t w = 0; w < TessarelImpl::kWriteModeCount; ++w) {
            const char* const writeMode = TessarelImpl::kWriteModes[w].name;
            const TessarelImpl::ResolvedConfig& config = mode.configs[w];
            // An empty map means no rows for any mode, so it is tested before the search.
            const bool rowsFound =
                !table.capMap().empty() && table.findConfigRows(modeName, writeMode) != nullptr;
            // Both conditions count: the mode must be known and a row must serve the write mode.
            // In kData RAMB18 has two suffixed rows and no bare one, so a write mode other than
            // those two finds nothing, while the bare CASC row serves them all.
            ASSERT_EQ(config.resolvable, mode.inTable && rowsFound)
                << what << modeName << writeMode;
            // Past this point rows exist, which the dereference of findConfigRows below relies on.
            if (!config.resolvable) {
                continue;
            }
            // Starts below zero and runs past the direct range, so widths on both sides of its end
            // are compared.
            for (int width = -3; width <= TessarelImpl::kDirectWidthLimit + 80; ++width) {
                const TessarelImpl::DirectEntry caps =
                    TessarelImpl::lookUpWidth(mode, config, width);
                // The indexed lookup snaps the width itself, while getCapacitance takes a width
                // already snapped. Under the corvane5 rules RAMB36 at width 8 snaps to 9 and has
                // the pair 35,36.
                const std::int32_t snapped = caps.snappedBits;
                const int expectedSnap = table.getNearestWidth(modeName, width);
                ASSERT_EQ(snapped, expectedSnap) << what << modeName << " width " << width;
                EXPECT_EQ(caps.readCap, table.getCapacitance(snapped, modeName, writeMode,
                                                             BRAMCapTable::kReadCapacitance))
                    << what << modeName << writeMode << " width " << width;
                EXPECT_EQ(caps.writeCap, table.getCapacitance(snapped, modeName, writeMode,
                                                              BRAMCapTable::kWriteCapacitance))
                    << what << modeName << writeMode << " width " << width;
                // A capacitance of 0 cannot show whether a row exists, so the flag is checked
                // against the rows directly. RAMB18_WRITE_FIRST ends at width 18, so 36 must count
                // as not found.
                bool rowOfWidth = false;
                for (const CapRow& row : *table.findConfigRows(modeName, writeMode)) {
                    rowOfWidth = rowOfWidth || row.width == snapped;
                }
                EXPECT_EQ(caps.found != 0, rowOfWidth)
                    << what << modeName << writeMode << " width " << width;
            }
        }
    }
    for (std::size_t e = 0; e < TessarelImpl::kEccConfigCount; ++e) {
        int readCap = 0;
        int writeCap = 0;
        // An entry with an empty name is not looked up; its two addends must be 0.
        if (TessarelImpl::kEccConfigs[e].name[0] != '\0') {
            table.getEccCapacitance(TessarelImpl::kEccConfigs[e].name, readCap, writeCap);
        }
        EXPECT_EQ(resolved.ecc[e].readCap, readCap) << what << e;
        EXPECT_EQ(resolved.ecc[e].writeCap, writeCap) << what << e;
    }
}

// The same table is changed step by step and compared after each step, so an index left over from
// an earlier state would fail.
TEST(ResolvedTableTest, IndexedLookupsGiveTheTextKeyedResults) {
    LoadedTable loaded(kData);
    BRAMCapTable& table = *loaded.table;
    expectResolvedMatchesText(table, "no family rules: ");
    for (const char* family : {"corvane5", "pelmora"}) {
        table.buildModeWidths(family);
        expectResolvedMatchesText(table, std::string(family) + ": ");
    }
    // A mode added later is found by the index too.
    table.addBramMode("RAMB9_NO_CHANGE");
    // RAMB9 is absent from kData, so it can be known only through the added name, without its
    // write-mode suffix.
    EXPECT_TRUE(table.resolved().modes[Tessarel::RAMB9].inTable);
    expectResolvedMatchesText(table, "after addBramMode: ");
}

TEST(ResolvedTableTest, EmptyAndLegacyTablesResolveNothing) {
    LoadedTable legacy({{"NUM_BRAM_DATA_ROWS", "1"},
                        {"NUM_BRAM_DATA_COLS", "2"},
                        {"BRAM_DATA", "1,2"},
                        {"BRAM_ECC", "5,7"}});
    expectResolvedMatchesText(*legacy.table, "legacy: ");
    // The comparison above takes its expectation from the table itself; this loop states the
    // outcome outright.
    for (const TessarelImpl::ResolvedMode& mode : legacy.table->resolved().modes) {
        for (const TessarelImpl::ResolvedConfig& config : mode.configs) {
            EXPECT_FALSE(config.resolvable);
        }
    }
    // The ECC addends do not depend on capacitance rows: the second number of "5,7" is the write
    // addend.
    EXPECT_EQ(legacy.table->resolved().ecc[Tessarel::BRAM_ECC].writeCap, 7);
}

}  // namespace
