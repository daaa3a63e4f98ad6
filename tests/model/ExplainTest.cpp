// explainTotalPower: the terms of a calculation are the ones getTotalPower
// uses. Over many configurations (every family rule, mode, write mode, ECC
// configuration, in-between and out-of-range widths, values out of range)
// the explained total equals getTotalPower() bit for bit, the terms rebuild
// it by the documented formulas, and the looked-up terms are what the
// table's text-keyed queries give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "captable/BRAMCapTable.h"
#include "model/ModelFixture.h"
#include "support/TestSupport.h"
#include "tessarel/PowerTerms.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::ModelPart;

// Compares the stored bytes, which is stricter than ==: 0.0 and -0.0 differ, while two NaNs with
// the same bits agree. A sum grouped in another way may fail here by its last bit.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The port current by the published formula from the explained terms.
double currentFromTerms(const Tessarel::BramPortTerms& p) {
    // Widening to 64 bits before the addition keeps two large int capacitances from overflowing.
    // With a row of 120/230 and ECC of 11/13 the sums are 131 and 243.
    const double readSum = static_cast<double>(std::int64_t{p.readCap} + p.eccReadCap);
    const double writeSum = static_cast<double>(std::int64_t{p.writeCap} + p.eccWriteCap);
    // The write rate weighs the write sum against the read sum: at rate 0 only the reads count, at
    // rate 1 only the writes. The parentheses fix the order of the operations, and with it the
    // rounding; regrouping them can break the bit-for-bit comparison.
    return ((1 - p.writeRate) * (readSum * p.scalingFactor) +
            (writeSum * p.scalingFactor) * p.writeRate) *
           ((((p.vccintV * p.toggleFactor) * p.enableRate) * p.clockMhz) * 0.000001);
}

// Rebuilds the routing power in milliwatts from the explained terms. The caller turns it into
// watts.
double routingFromTerms(const Tessarel::BramRoutingTerms& r) {
    double mw;
    if (r.rule == Tessarel::ROUTING_RULE_BOTH_PORTS_CLOCKED) {
        // The clock terms are added after the scaling, A before B. Floating-point addition is not
        // associative, so collecting them first could change the last bits.
        mw = ((r.routedBitsB * r.clockBMhz) * r.enableRateB +
              (r.routedBitsA * r.clockAMhz) * r.enableRateA) *
             r.toggleRate * r.scaleMwPerBitMhz;
        // Only a clocked port adds its term.
        if (r.clockAMhz > 0) {
            mw += r.clockTermAMw;
        }
        if (r.clockBMhz > 0) {
            mw += r.clockTermBMw;
        }
    } else {
        // Also serves the rule that routes port B alone: there the routed bits of port A are 0, so
        // its product drops out without a branch of its own.
        mw = ((r.routedBitsA * r.clockAMhz) * r.enableRateA +
              (r.routedBitsB * r.clockBMhz) * r.enableRateB) *
             r.toggleRate * r.scaleMwPerBitMhz;
    }
    return mw;
}

// Looks the port's terms up a second time through the table's queries by name, independently of
// how the model found them. It needs a mode and write mode that the table has rows for, so the
// caller uses it only for rounds without messages.
void checkPortAgainstTable(const Tessarel::BramPortTerms& p, const BRAMCapTable& table,
                           const std::string& mode, const std::string& writeMode,
                           const std::string& ecc, const std::string& what) {
    EXPECT_EQ(p.snappedReadWidthBits, table.getNearestWidth(mode, p.readWidthBits)) << what;
    EXPECT_EQ(p.snappedWriteWidthBits, table.getNearestWidth(mode, p.writeWidthBits)) << what;
    // The last argument selects the column: 0 for the read capacitance, 1 for the write
    // capacitance. Both use the snapped width, not the one that was set.
    EXPECT_EQ(p.readCap, table.getCapacitance(p.snappedReadWidthBits, mode, writeMode, 0)) << what;
    EXPECT_EQ(p.writeCap, table.getCapacitance(p.snappedWriteWidthBits, mode, writeMode, 1))
        << what;
    // An empty configuration name means no ECC. The table is not asked then, and the model must
    // report 0 for both.
    int eccRead = 0;
    int eccWrite = 0;
    if (!ecc.empty()) {
        table.getEccCapacitance(ecc, eccRead, eccWrite);
    }
    EXPECT_EQ(p.eccReadCap, eccRead) << what;
    EXPECT_EQ(p.eccWriteCap, eccWrite) << what;
    const std::vector<CapRow>* const rows = table.findConfigRows(mode, writeMode);
    ASSERT_NE(rows, nullptr) << what;
    ASSERT_NE(p.capacitanceRow, nullptr) << what;
    // Compares addresses, not contents: the reported row name must lead to the very rows that the
    // query found, even if another key holds equal numbers. This also covers a mode served by its
    // bare name.
    EXPECT_EQ(&table.capMap().at(p.capacitanceRow), rows) << what;
}

// Indexed by the write mode's value. The last entry is the empty name under which the model keeps
// WRITE_MODE_NONE; the callers send values from 4 up there too.
const char* const kWriteModeNames[] = {"READ_FIRST", "WRITE_FIRST", "NO_CHANGE", ""};

// One model per family lives through 1500 rounds, so each calculation starts from whatever the
// rounds before it left. Each round changes the model, calculates the total by both methods,
// rebuilds the figures from the terms and, when nothing was reported, checks the looked-up terms
// against the table.
TEST(ExplainTest, ExplainedTotalIsTheCalculatedTotalOverManyConfigurations) {
    const int widths[] = {0, 1, 4, 9, 12, 17, 18, 20, 27, 36, 50, 72, 100, 1000, 1001, -3};
    const double rates[] = {0.0, 0.25, 0.5, 1.0, 1.5, -0.5};
    const double clocks[] = {0.0, 9.0, 150.0, 199.0, 500.0};
    // A fixed seed, and a remainder instead of a standard distribution, give the same rounds with
    // every standard library, so a failing round number can be run again.
    std::mt19937 random(12345);
    // The parameter is a reference to the array itself; by value it would decay to a pointer and
    // sizeof would give the wrong count.
    auto pick = [&random](const auto& values) {
        return values[random() % (sizeof values / sizeof values[0])];
    };

    int explained = 0;
    for (const char* family : {"corvane5", "corvane6", "corvane4", "pelmora", "otherfam"}) {
        // A scaling factor other than 1 makes it show in the currents: a formula that left it out
        // would not match.
        ModelPart part(family, "1.25");
        const BRAMCapTable& table = *part.env.getBRAMCapTable();
        PowerBram_ModelImp model;
        CapturedMessages messages;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        // Mirrors the write modes last given to the model, starting from WRITE_FIRST, which
        // binding sets. Only these two fields are read below, so the cases that change something
        // else need not update it.
        Tessarel::BRAM_PARAMETERS applied{};
        applied.portAWriteMode = Tessarel::WRITE_FIRST;
        applied.portBWriteMode = Tessarel::WRITE_FIRST;
        for (int i = 0; i < 1500; ++i) {
            // Braced initializers are evaluated from left to right, so the draws reach the same
            // fields with every compiler. The remainders go past the valid values on purpose:
            // modes 13 and 14, ECC configuration 5 and write mode 4 do not exist.
            Tessarel::BRAM_PARAMETERS p{pick(widths),
                                        pick(widths),
                                        pick(widths),
                                        pick(widths),
                                        pick(rates),
                                        pick(clocks),
                                        pick(clocks),
                                        pick(rates),
                                        pick(rates),
                                        pick(rates),
                                        pick(rates),
                                        static_cast<Tessarel::BRAM_MODE>(random() % 15),
                                        static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(random() % 6),
                                        static_cast<Tessarel::BRAM_WRITE_MODE>(random() % 5),
                                        static_cast<Tessarel::BRAM_WRITE_MODE>(random() % 5)};
            // Most rounds change one field only, so that kept lookups are
            // reused whole, in part, and rebuilt.
            switch (i % 8) {
                // Round 0 comes here, so the whole record is set before the first calculation.
                case 0:
                    model.setBramParameters(p);
                    applied = p;
                    break;
                case 1:
                    model.setPortAClockFreq(pick(clocks));
                    break;
                case 2:
                    model.setPortAReadBitWidth(p.portAReadBitWidth);
                    break;
                case 3:
                    model.setPortBWriteBitWidth(p.portBWriteBitWidth);
                    break;
                case 4:
                    model.setPortAWriteMode(p.portAWriteMode);
                    applied.portAWriteMode = p.portAWriteMode;
                    break;
                case 5:
                    model.setPortBWriteMode(p.portBWriteMode);
                    applied.portBWriteMode = p.portBWriteMode;
                    break;
                case 6:
                    model.setBramEccConfigMode(p.eccConfigMode);
                    break;
                default:
                    model.setBramMode(p.bramMode);
                    break;
            }
            const std::string what = std::string(family) + " round " + std::to_string(i);

            // Drops what the setter reported, so that the text compared below comes from the
            // calculations alone.
            messages.clear();
            const double totalW = model.getTotalPower();
            const std::string totalMessages = messages.text();
            messages.clear();
            Tessarel::BramPowerTerms terms;
            const double explainedW = model.explainTotalPower(terms);
            // The same calculation: the same total, messages and record.
            ASSERT_TRUE(sameBits(explainedW, totalW)) << what;
            EXPECT_EQ(messages.text(), totalMessages) << what;
            ASSERT_TRUE(terms.calculated) << what;
            EXPECT_TRUE(sameBits(terms.totalW, totalW)) << what;
            EXPECT_TRUE(sameBits(terms.portA.powerW, model.getPortAPower())) << what;
            EXPECT_TRUE(sameBits(terms.portB.powerW, model.getPortBPower())) << what;
            EXPECT_TRUE(sameBits(terms.routing.powerW, model.getRoutingPower())) << what;
            EXPECT_STREQ(terms.familyName, family);

            // The terms rebuild every figure.
            for (const Tessarel::BramPortTerms* port : {&terms.portA, &terms.portB}) {
                // A port that was not calculated must show zero current and zero power, not
                // figures from an earlier round.
                const double currentMa = port->calculated ? currentFromTerms(*port) : 0.0;
                EXPECT_TRUE(sameBits(port->currentMa, currentMa)) << what;
                // Milliamperes times volts gives milliwatts; dividing by 1000 gives watts.
                EXPECT_TRUE(sameBits(port->powerW, (currentMa * part.env.getVccint()) / 1000))
                    << what;
            }
            const double routingMw = routingFromTerms(terms.routing);
            EXPECT_TRUE(sameBits(terms.routing.routingMw, routingMw)) << what;
            EXPECT_TRUE(sameBits(terms.routing.powerW, (routingMw * terms.routing.vccintV) / 1000))
                << what;
            const double a = terms.portA.powerW;
            const double b = terms.portB.powerW;
            const double r = terms.routing.powerW;
            // A single-port mode counts only the larger port, otherwise both add up. With 0.002 W
            // for A, 0.003 W for B and 0.001 W of routing the total is 0.004 W or 0.006 W.
            const double rebuiltW = terms.singlePort ? r + (b > a ? b : a) : (b + a) + r;
            EXPECT_TRUE(sameBits(rebuiltW, totalW)) << what;

            // Without messages, the looked-up terms are the text-keyed
            // queries' results.
            if (totalMessages.empty() && terms.portA.calculated) {
                const std::string mode = terms.bramMode;
                const std::string ecc = terms.eccConfigMode;
                checkPortAgainstTable(
                    terms.portA, table, mode,
                    kWriteModeNames[applied.portAWriteMode < 4 ? applied.portAWriteMode : 3], ecc,
                    what + " port A");
                checkPortAgainstTable(
                    terms.portB, table, mode,
                    kWriteModeNames[applied.portBWriteMode < 4 ? applied.portBWriteMode : 3], ecc,
                    what + " port B");
                ++explained;
            }
            // A failed ASSERT inside the helper returns from the helper only, so the test has to
            // stop itself here.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
    // Enough configurations took the resolved path for the comparison to mean
    // something.
    EXPECT_GT(explained, 500);
}

TEST(ExplainTest, NothingIsCalculatedWithoutEnvironmentOrTable) {
    PowerBram_ModelImp unbound;
    Tessarel::BramPowerTerms terms;
    // Set beforehand so that a record used again cannot keep the flag of an earlier calculation:
    // the call has to clear it even when it calculates nothing.
    terms.calculated = true;
    EXPECT_EQ(unbound.explainTotalPower(terms), 0.0);
    EXPECT_FALSE(terms.calculated);

    // An environment without a part has no capacitance table. Binding returns false but the
    // environment is kept, so the calculation then reports the missing table.
    PowerEnvImp noPart;
    PowerBram_ModelImp model;
    CapturedMessages messages;
    EXPECT_FALSE(model.setPowerEnv(&noPart));
    messages.clear();
    EXPECT_EQ(model.explainTotalPower(terms), 0.0);
    EXPECT_FALSE(terms.calculated);
    EXPECT_EQ(messages.text(), "Internal:  Bram Capacitance Table is ot initialized!!!\n");
}

// The terms name where each figure came from and which rule gave it.
TEST(ExplainTest, TermsNameTheirRowsAndRules) {
    // Held by pointer so that it can be destroyed before the second part is made; both register
    // under the name model-part.
    auto part = std::make_unique<ModelPart>("pelmora");
    PowerBram_ModelImp model;
    CapturedMessages messages;
    ASSERT_TRUE(model.setPowerEnv(&part->env));
    // Port A reads at 20 bits and writes at 36 with a 9 MHz clock and write rate 0; port B has no
    // clock. The two ports have different write modes, so they must use different rows.
    model.setBramParameters({20, 36, 18, 18, 0.5, 9.0, 0.0, 1.0, 1.0, 0.0, 1.0, Tessarel::RAMB18,
                             Tessarel::BRAM_ECC_ENC, Tessarel::READ_FIRST, Tessarel::WRITE_FIRST});
    Tessarel::BramPowerTerms terms;
    const double totalW = model.explainTotalPower(terms);
    EXPECT_EQ(messages.text(), "");
    EXPECT_EQ(terms.totalW, totalW);
    EXPECT_STREQ(terms.bramMode, "RAMB18");
    EXPECT_STREQ(terms.eccConfigMode, "BRAM_ECC_ENC");
    EXPECT_FALSE(terms.singlePort);
    // 20 bits snaps to 18 (nearer than 36) for the lookup only.
    EXPECT_EQ(terms.portA.readWidthBits, 20);
    EXPECT_EQ(terms.portA.snappedReadWidthBits, 18);
    EXPECT_STREQ(terms.portA.capacitanceRow, "RAMB18_READ_FIRST");
    EXPECT_TRUE(terms.portA.readCapFound);
    EXPECT_EQ(terms.portA.readCap, 120);
    // The write width 36 is looked up on its own and gives 230, while the read width took 120 from
    // the column of 18 in the same row.
    EXPECT_EQ(terms.portA.writeCap, 230);
    EXPECT_EQ(terms.portA.eccReadCap, 11);
    EXPECT_EQ(terms.portA.eccWriteCap, 13);
    EXPECT_EQ(terms.portA.toggleRule, Tessarel::TOGGLE_RULE_LOG_CAP_0_95);
    EXPECT_EQ(terms.portA.toggleFactor, 0.95);  // ln(1.5) * 0.33 + 0.88, capped
    EXPECT_STREQ(terms.portB.capacitanceRow, "RAMB18_WRITE_FIRST");
    EXPECT_EQ(terms.routing.rule, Tessarel::ROUTING_RULE_BOTH_PORTS_CLOCKED);
    EXPECT_EQ(terms.routing.clockTermAMw, 0.125);
    // Port B's clock is 0, so its term is 0 although the rule covers both ports.
    EXPECT_EQ(terms.routing.clockTermBMw, 0.0);
    // The mean of the widths as set, (20 + 36) / 2 = 28. With the snapped read width it would be
    // 27.
    EXPECT_EQ(terms.routing.routedBitsA, 28.0);

    // A single-port mode outside pelmora: port A is not routed.
    part.reset();
    ModelPart corvane("corvane5");
    // Binding to another part resets the port parameters but keeps the mode, which is then changed
    // to one that the new part has a row for.
    ASSERT_TRUE(model.setPowerEnv(&corvane.env));
    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB9));
    model.explainTotalPower(terms);
    EXPECT_TRUE(terms.singlePort);
    EXPECT_EQ(terms.routing.rule, Tessarel::ROUTING_RULE_PORT_B_ONLY);
    EXPECT_EQ(terms.routing.routedBitsA, 0.0);
    // The cap on the toggle factor depends on the family: 0.95 for pelmora above, 1.00 for
    // corvane5.
    EXPECT_EQ(terms.portA.toggleRule, Tessarel::TOGGLE_RULE_LOG_CAP_1_00);
    EXPECT_STREQ(terms.portA.capacitanceRow, "RAMB9");  // the bare mode's row serves
}

}  // namespace
