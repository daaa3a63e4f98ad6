// The power calculation: port currents, toggle factor per family, routing
// power, the single-port rule and the breakdown row. Expected values are
// worked out by hand from the fixture part, one table case per branch of the
// formulas, each checked on both ports and on a first and a repeated
// calculation.

#include <gtest/gtest.h>
#include <climits>

#include <cmath>
#include <string>
#include <vector>

#include "model/ModelFixture.h"
#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::deviceJson;
using TessarelImpl::test::ModelPart;
using TessarelImpl::test::ScopedDeviceText;

// Expected values below are worked out by hand from the fixture's
// capacitances (ModelFixture.h); a relative difference of 1e-12 allows for
// the rounding of the decimal results, far below any fault of a term.
void expectWatts(double actualW, double expectedW, const char* what = "power") {
    if (expectedW == 0.0) {
        EXPECT_EQ(actualW, 0.0) << what;
    } else {
        EXPECT_NEAR(actualW, expectedW, std::fabs(expectedW) * 1e-12) << what;
    }
}

// A model bound to `part` in `mode`, all four widths `widthBits`, port A
// clocked at `clockAMhz` and port B unclocked, both ports always enabled.
// In a family without width rules the widths fall back to 0 (quietly here).
void prepare(PowerBram_ModelImp& model, ModelPart& part, Tessarel::BRAM_MODE mode, int widthBits,
             double clockAMhz, double toggleRate, double writeRate) {
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setBramMode(mode));
    {
        CapturedMessages fallbacks;
        model.setPortAReadBitWidth(widthBits);
        model.setPortAWriteBitWidth(widthBits);
        model.setPortBReadBitWidth(widthBits);
        model.setPortBWriteBitWidth(widthBits);
    }
    ASSERT_TRUE(model.setToggleRate(toggleRate));
    ASSERT_TRUE(model.setPortAClockFreq(clockAMhz));
    ASSERT_TRUE(model.setPortAEnableRate(1.0));
    ASSERT_TRUE(model.setPortBEnableRate(1.0));
    ASSERT_TRUE(model.setPortAWriteRate(writeRate));
}

TEST(PowerCalculationTest, WithoutEnvironmentOrTableNothingIsCalculated) {
    PowerBram_ModelImp unbound;
    {
        CapturedMessages messages;
        EXPECT_EQ(unbound.getTotalPower(), 0.0);
        EXPECT_EQ(messages.text(), "");
    }
    std::vector<Power_Intf> rows;
    ASSERT_TRUE(unbound.getDetailedPower(rows));
    EXPECT_TRUE(rows.empty());

    // A model that calculated once keeps its results when the table goes.
    ModelPart part("corvane4");
    PowerBram_ModelImp model;
    prepare(model, part, Tessarel::RAMB18, 18, 100.0, 1.0, 0.5);
    const double totalW = model.getTotalPower();
    const double portAW = model.getPortAPower();
    part.env.deleteAllPointers();
    CapturedMessages messages;
    EXPECT_EQ(model.getTotalPower(), 0.0);
    EXPECT_EQ(messages.text(), "Internal:  Bram Capacitance Table is ot initialized!!!\n");
    EXPECT_EQ(model.getPortAPower(), portAW);
    ASSERT_TRUE(model.getDetailedPower(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dynamicPower, totalW);
}

TEST(PowerCalculationTest, WorkedPortCurrent) {
    // corvane4, t = 1 (k = 1), RAMB18 WRITE_FIRST at width 18: Cr 100, Cw 200;
    // 100 MHz, write rate 0.5, V = 1: (50 + 100) x 100e-6 = 0.015 mA, 15 uW.
    ModelPart part("corvane4");
    PowerBram_ModelImp model;
    prepare(model, part, Tessarel::RAMB18, 18, 100.0, 1.0, 0.5);
    model.getTotalPower();
    expectWatts(model.getPortAPower(), 0.000015);
    EXPECT_EQ(model.getPortBPower(), 0.0);
}

// One port's clock (MHz), enable rate and write rate.
struct PortUse {
    double clockMhz;
    double enableRate;
    double writeRate;
};

// A model of the fixture part, and what it must report, in W.
struct WorkedCase {
    const char* what;
    const char* family;
    const char* scalingFactor;  // "" for the default 1.0
    double vccintV;
    Tessarel::BRAM_MODE mode;
    Tessarel::BRAM_WRITE_MODE writeModeA;
    Tessarel::BRAM_WRITE_MODE writeModeB;
    Tessarel::BRAM_ECC_CONFIG_MODE ecc;
    int widthBits;  // all four widths
    double toggleRate;
    PortUse a;
    PortUse b;
    double portAW;
    double portBW;
    double routingW;
    double totalW;
    const char* messages;  // printed by each getTotalPower
};

// Each formula branch with numbers worked out by hand. The port current is
// ((1 - w) x (Cr + Er) x s + (Cw + Ew) x s x w) x V x k x e x f x 1e-6 mA and
// the port power that times V / 1000; routing is in the comments per case.
// ECC BRAM_ECC adds 5 (read) and 7 (write), BRAM_ECC_ENC 11 and 13.
const WorkedCase kWorkedCases[] = {
    // k = (0.4 + 2) / 3 = 0.8. A reads only: 145 x 0.8 x 100e-6 = 0.0116 mA.
    // B writes only: 247 x 0.8 x 0.5 x 200e-6 = 0.01976 mA. Routing
    // (26 x 100 + 26 x 200 x 0.5) x 0.4 x 0.00018 = 0.3744 mW.
    {"corvane4 toggle rule; ECC read addend at write rate 0, write addend at 1",
     "corvane4",
     "",
     1.0,
     Tessarel::RAMB36,
     Tessarel::WRITE_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC,
     18,
     0.4,
     {100.0, 1.0, 0.0},
     {200.0, 0.5, 1.0},
     11.6e-6,
     19.76e-6,
     374.4e-6,
     405.76e-6,
     ""},
    // k = ln 1.3 x 0.33 + 0.85 = 0.936580207274272; s = 1.5, V = 1.05.
    // A: (50 + 100) x 1.5 x 1.05 x k x 100e-6 = 0.02212670... mA.
    // B: (75 + 50) x 1.5 x 1.05 x k x 0.8 x 50e-6 = 0.00737557... mA.
    // Routing (26 x 100 + 26 x 50 x 0.8) x 0.3 x 0.00018 x 1.05 = 0.206388 mW.
    {"corvane5 toggle rule below its cap, scaling factor and Vccint",
     "corvane5",
     "1.5",
     1.05,
     Tessarel::RAMB18,
     Tessarel::WRITE_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_NONE,
     18,
     0.3,
     {100.0, 1.0, 0.5},
     {50.0, 0.8, 0.25},
     23.233042766697416e-6,
     7.74434758889914e-6,
     206.388e-6,
     237.36539035559655e-6,
     ""},
    // k capped at 1. A: (0.5 x 151 + 253 x 0.5) x 0.5 x 100e-6 = 0.0101 mA.
    // B reads only: 151 x 80e-6 = 0.01208 mA. Routing
    // (26 x 100 x 0.5 + 26 x 80) x 1 x 0.00018 = 0.6084 mW.
    {"corvane6 toggle rule at its cap; ECC_ENC on both ports",
     "corvane6",
     "",
     1.0,
     Tessarel::RAMB36,
     Tessarel::READ_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_ENC,
     18,
     1.0,
     {100.0, 0.5, 0.5},
     {80.0, 1.0, 0.0},
     10.1e-6,
     12.08e-6,
     608.4e-6,
     630.58e-6,
     ""},
    // k = ln 1.2 x 0.33 + 0.88 = 0.940166113742005. A (READ_FIRST) reads
    // only: 125 x k x 9e-6. B (WRITE_FIRST) writes only: 207 x k x 199e-6.
    // Routing (26 x 199 + 26 x 9) x 0.2 x 0.000305 = 0.329888, plus 0.125
    // (12.5 / 10 capped) and 12.5 / 200 = 0.0625: 0.517388 mW.
    {"pelmora toggle rule below its cap; clock terms capped and falling",
     "pelmora",
     "",
     1.0,
     Tessarel::RAMB18,
     Tessarel::READ_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC,
     18,
     0.2,
     {9.0, 1.0, 0.0},
     {199.0, 1.0, 1.0},
     1.0576868779597557e-6,
     38.728262723374407e-6,
     517.388e-6,
     557.1739496013341e-6,
     ""},
    // k capped at 0.95. A: 150 x 0.95 x 100e-6 = 0.01425 mA; B: three
    // times that. Routing (26 x 300 + 26 x 100) x 0.000305 = 3.172, plus
    // 12.5 / 101 and 12.5 / 301: 3.3372906154402813 mW. Single-port: the
    // total is the routing and B.
    {"pelmora single-port mode routes both ports and counts the busier one",
     "pelmora",
     "",
     1.0,
     Tessarel::RAMB9,
     Tessarel::WRITE_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_NONE,
     18,
     1.0,
     {100.0, 1.0, 0.5},
     {300.0, 1.0, 0.5},
     14.25e-6,
     42.75e-6,
     3337.2906154402813e-6,
     3380.0406154402813e-6,
     ""},
    // k = 2.5 / 3. A: 150 x k x 300e-6 = 0.0375 mA; B: 150 x k x 100e-6.
    // Routing drops port A: 26 x 100 x 0.5 x 0.00018 = 0.234 mW. The total
    // is the routing and A.
    {"single-port mode outside pelmora routes port B only",
     "corvane4",
     "",
     1.0,
     Tessarel::RAMB9,
     Tessarel::WRITE_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_NONE,
     18,
     0.5,
     {300.0, 1.0, 0.5},
     {100.0, 1.0, 0.5},
     37.5e-6,
     12.5e-6,
     234e-6,
     271.5e-6,
     ""},
    // No width rules: the widths fall back to 0 (FIFO36 300/400), k = 1.
    // Each port: 350 x 100e-6 = 0.035 mA. Routing (8 x 100 + 8 x 100) x 0.7
    // x 0.00018 = 0.2016 mW.
    {"family without rules",
     "other",
     "",
     1.0,
     Tessarel::FIFO36,
     Tessarel::WRITE_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_NONE,
     18,
     0.7,
     {100.0, 1.0, 0.5},
     {100.0, 1.0, 0.5},
     35e-6,
     35e-6,
     201.6e-6,
     271.6e-6,
     ""},
    // Port B's RAMB18_NO_CHANGE has no row: its lookups print and give 0, so
    // B draws the ECC write addend alone: 7 x 2 x 50e-6 = 0.0007 mA. A keeps
    // its rows and addends: (0.75 x 105 x 2 + 207 x 2 x 0.25) x 100e-6 =
    // 0.0261 mA. Routing (26 x 100 + 26 x 50) x 0.00018 = 0.702 mW.
    {"a lookup that prints: ECC on both ports all the same",
     "corvane4",
     "2",
     1.0,
     Tessarel::RAMB18,
     Tessarel::WRITE_FIRST,
     Tessarel::NO_CHANGE,
     Tessarel::BRAM_ECC,
     18,
     1.0,
     {100.0, 1.0, 0.25},
     {50.0, 1.0, 1.0},
     26.1e-6,
     0.7e-6,
     702e-6,
     728.8e-6,
     "ERROR: Config Mode RAMB18_NO_CHANGE is not found in the cap Table\n"
     "ERROR: Config Mode RAMB18_NO_CHANGE is not found in the cap Table\n"},
    // Width 36 of RAMB18: READ_FIRST 130/230, WRITE_FIRST 110/210; s = 1.5,
    // V = 1.05, k = 0.95, so each current is a sum x 1.5 x 1.05 x 0.95 x e x
    // f x 1e-6. A: (0.7 x 141 + 243 x 0.3) x 0.77 x 123.4; B: (0.3 x 121 +
    // 223 x 0.7) x 61.7. Routing ((44 x 61.7 + 44 x 123.4 x 0.77) x 0.000305
    // + 12.5 / 124.4 + 0.125 (12.5 / 62.7 capped)) x 1.05 = 2.4450697688681677 mW.
    {"write modes per port with ECC_ENC",
     "pelmora",
     "1.5",
     1.05,
     Tessarel::RAMB18,
     Tessarel::READ_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_ENC,
     36,
     1.0,
     {123.4, 0.77, 0.3},
     {61.7, 1.0, 0.7},
     25.616313572849998e-6,
     18.6502086225e-6,
     2445.0697688681677e-6,
     2489.336291063518e-6,
     ""},
    // The same without addends: A (0.7 x 130 + 230 x 0.3), B (0.3 x 110 +
    // 210 x 0.7).
    {"an ECC mode the table lacks adds nothing",
     "pelmora",
     "1.5",
     1.05,
     Tessarel::RAMB18,
     Tessarel::READ_FIRST,
     Tessarel::WRITE_FIRST,
     Tessarel::BRAM_ECC_SCRUB,
     36,
     1.0,
     {123.4, 0.77, 0.3},
     {61.7, 1.0, 0.7},
     23.88467466e-6,
     17.448220125e-6,
     2445.0697688681677e-6,
     2486.4026636531675e-6,
     ""},
};

void prepareWorked(PowerBram_ModelImp& model, ModelPart& part, const WorkedCase& c) {
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setBramMode(c.mode));
    {
        CapturedMessages fallbacks;  // the family without rules
        model.setPortAReadBitWidth(c.widthBits);
        model.setPortAWriteBitWidth(c.widthBits);
        model.setPortBReadBitWidth(c.widthBits);
        model.setPortBWriteBitWidth(c.widthBits);
    }
    ASSERT_TRUE(model.setToggleRate(c.toggleRate));
    ASSERT_TRUE(model.setPortAClockFreq(c.a.clockMhz));
    ASSERT_TRUE(model.setPortAEnableRate(c.a.enableRate));
    ASSERT_TRUE(model.setPortAWriteRate(c.a.writeRate));
    ASSERT_TRUE(model.setPortBClockFreq(c.b.clockMhz));
    ASSERT_TRUE(model.setPortBEnableRate(c.b.enableRate));
    ASSERT_TRUE(model.setPortBWriteRate(c.b.writeRate));
    ASSERT_TRUE(model.setPortAWriteMode(c.writeModeA));
    ASSERT_TRUE(model.setPortBWriteMode(c.writeModeB));
    ASSERT_TRUE(model.setBramEccConfigMode(c.ecc));
}

void expectWorked(PowerBram_ModelImp& model, const WorkedCase& c) {
    CapturedMessages messages;
    const double totalW = model.getTotalPower();
    EXPECT_EQ(messages.text(), c.messages);
    expectWatts(model.getPortAPower(), c.portAW, "port A");
    expectWatts(model.getPortBPower(), c.portBW, "port B");
    expectWatts(model.getRoutingPower(), c.routingW, "routing");
    expectWatts(totalW, c.totalW, "total");
}

TEST(PowerCalculationTest, WorkedValuesOfEveryBranch) {
    for (const WorkedCase& c : kWorkedCases) {
        SCOPED_TRACE(c.what);
        ModelPart part(c.family, c.scalingFactor);
        if (c.vccintV != 1.0) {
            ASSERT_TRUE(part.env.setVccint(c.vccintV));
        }
        // A fresh model, then the same model again: the second calculation
        // may reuse what the first looked up, and must agree.
        PowerBram_ModelImp model;
        prepareWorked(model, part, c);
        {
            SCOPED_TRACE("first calculation");
            expectWorked(model, c);
        }
        {
            SCOPED_TRACE("second calculation");
            expectWorked(model, c);
        }
        // A model that calculated with other clocks and rates first: only
        // the arithmetic changes, the lookups stay.
        PowerBram_ModelImp reused;
        prepareWorked(reused, part, c);
        ASSERT_TRUE(reused.setPortAClockFreq(c.a.clockMhz + 50.0));
        ASSERT_TRUE(reused.setPortBClockFreq(c.b.clockMhz + 50.0));
        ASSERT_TRUE(reused.setPortAWriteRate(0.5));
        ASSERT_TRUE(reused.setPortBWriteRate(0.5));
        {
            CapturedMessages earlier;
            reused.getTotalPower();
        }
        ASSERT_TRUE(reused.setPortAClockFreq(c.a.clockMhz));
        ASSERT_TRUE(reused.setPortBClockFreq(c.b.clockMhz));
        ASSERT_TRUE(reused.setPortAWriteRate(c.a.writeRate));
        ASSERT_TRUE(reused.setPortBWriteRate(c.b.writeRate));
        SCOPED_TRACE("after an earlier calculation");
        expectWorked(reused, c);
    }
}

TEST(PowerCalculationTest, ToggleFactorDependsOnTheFamily) {
    struct Case {
        const char* family;
        double toggleRate;
        double factor;
    };
    const Case cases[] = {
        {"corvane5", 0.0, 0.85},
        {"corvane6", 0.0, 0.85},
        {"pelmora", 0.0, 0.88},
        {"corvane4", 0.0, 2.0 / 3},
        {"other", 0.0, 1.0},
        {"corvane5", 1.0, 1.0},  // capped from about 1.0787
        {"xcorvane6-lp", 1.0, 1.0},
        {"pelmora", 1.0, 0.95},  // capped from about 1.1087
        {"corvane4", 1.0, 1.0},
        {"other", 1.0, 1.0},
        {"corvane5", 0.3, std::log(1.3) * 0.33 + 0.85},
        {"corvane5", 0.6, 1.0},
        {"pelmora", 0.2, std::log(1.2) * 0.33 + 0.88},
        {"pelmora", 0.25, 0.95},
        {"corvane4", -0.5, 1.5 / 3},
        {"pelmora corvane6", 0.0, 0.85},  // the corvane rule is tested first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " t=" + std::to_string(c.toggleRate));
        ModelPart part(c.family);
        PowerBram_ModelImp model;
        prepare(model, part, Tessarel::RAMB18, 18, 100.0, c.toggleRate, 0.5);
        model.getTotalPower();
        // The port power is proportional to k: 15 uW at k = 1.
        EXPECT_DOUBLE_EQ(model.getPortAPower(), c.factor * 0.000015);
    }
}

TEST(PowerCalculationTest, WorkedRoutingPower) {
    struct Case {
        const char* family;
        Tessarel::BRAM_MODE mode;
        double expectedMw;
    };
    // Both read widths 36, both clocks 100 MHz, enable rates 1, t = 0.5,
    // V = 1. RAMB36 stands for the two-port case; in a single-port mode
    // outside "pelmora" port A's term drops; "pelmora" adds 12.5 / 101 per
    // clocked port.
    const Case cases[] = {
        {"corvane5", Tessarel::RAMB36, 0.792},              // (44 x 100 + 44 x 100) x 0.5 x 0.00018
        {"corvane5", Tessarel::RAMB9, 0.396},               // port A's term drops
        {"pelmora", Tessarel::RAMB18, 1.5895247524752476},  // 1.342 + 2 x 12.5 / 101
        {"pelmora", Tessarel::RAMB9, 1.5895247524752476},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family + std::to_string(c.mode));
        ModelPart part(c.family);
        PowerBram_ModelImp model;
        prepare(model, part, c.mode, 36, 100.0, 0.5, 0.5);
        ASSERT_TRUE(model.setPortBClockFreq(100.0));
        // Write widths do not enter the routing power.
        ASSERT_TRUE(model.setPortAWriteBitWidth(18));
        model.getTotalPower();
        expectWatts(model.getRoutingPower(), c.expectedMw / 1000);
    }
}

TEST(PowerCalculationTest, PelmoraClockTermsAreCappedPerPort) {
    struct Case {
        double clockAMhz;
        double clockBMhz;
        double termsMw;
    };
    const Case cases[] = {
        {9.0, 0.0, 0.125}, {99.0, 0.0, 0.125},   {199.0, 0.0, 0.0625}, {0.0, 0.0, 0.0},
        {-5.0, 0.0, 0.0},  {0.0, 199.0, 0.0625}, {9.0, 199.0, 0.1875},
    };
    ModelPart part("pelmora");
    ASSERT_TRUE(part.env.setVccint(1.1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clockAMhz) + " / " + std::to_string(c.clockBMhz));
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        ASSERT_TRUE(model.setBramMode(Tessarel::RAMB18));
        // Idle ports: the width terms vanish and only the clock terms stay.
        ASSERT_TRUE(model.setPortAEnableRate(0.0));
        ASSERT_TRUE(model.setPortBEnableRate(0.0));
        ASSERT_TRUE(model.setPortAClockFreq(c.clockAMhz));
        ASSERT_TRUE(model.setPortBClockFreq(c.clockBMhz));
        model.getTotalPower();
        EXPECT_EQ(model.getRoutingPower(), (c.termsMw * 1.1) / 1000);
    }
}

TEST(PowerCalculationTest, SinglePortModeCountsTheBusierPortOnce) {
    struct Case {
        Tessarel::BRAM_MODE mode;
        double clockAMhz;
        double clockBMhz;
        bool singlePort;
    };
    const Case cases[] = {
        {Tessarel::RAMB9, 100.0, 200.0, true},   {Tessarel::RAMB9, 300.0, 200.0, true},
        {Tessarel::RAMB9, 150.0, 150.0, true},   {Tessarel::RAMB36, 100.0, 200.0, false},
        {Tessarel::FIFO36, 100.0, 200.0, false},
    };
    ModelPart part("corvane4");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.clockAMhz));
        PowerBram_ModelImp model;
        prepare(model, part, c.mode, 18, c.clockAMhz, 0.5, 0.5);
        ASSERT_TRUE(model.setPortBClockFreq(c.clockBMhz));
        const double totalW = model.getTotalPower();
        const double a = model.getPortAPower();
        const double b = model.getPortBPower();
        const double r = model.getRoutingPower();
        ASSERT_GT(a, 0.0);
        ASSERT_GT(b, 0.0);
        if (c.singlePort) {
            EXPECT_EQ(totalW, r + (b > a ? b : a));
        } else {
            EXPECT_EQ(totalW, (b + a) + r);
        }
    }
}

TEST(PowerCalculationTest, InvalidModeLeavesTheRoutingPowerAlone) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setPortAClockFreq(100.0));
    ASSERT_TRUE(model.setPortBClockFreq(100.0));
    CapturedMessages messages;
    ASSERT_FALSE(model.setBramMode(Tessarel::RAMB18SDP));  // stored all the same
    messages.clear();
    const double totalW = model.getTotalPower();
    EXPECT_EQ(messages.text(), "Error:  Invalid bram Mode.\nError:  Invalid bram Mode.\n");
    EXPECT_EQ(model.getPortAPower(), 0.0);
    EXPECT_EQ(model.getPortBPower(), 0.0);
    EXPECT_GT(model.getRoutingPower(), 0.0);
    EXPECT_EQ(totalW, model.getRoutingPower());
}

TEST(PowerCalculationTest, StoredWidthsAreSnappedOnlyForTheLookup) {
    // corvane5 RAMB36 allows 1 2 4 9 18 36: 30 is looked up as 36 (150/250)
    // but stays 30 in the model and in the routing power.
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    prepare(model, part, Tessarel::RAMB36, 30, 100.0, 1.0, 0.5);
    model.getTotalPower();
    // (0.5 x 150 + 250 x 0.5) x 100e-6 = 0.02 mA; routing 38 x 100 x 0.00018.
    expectWatts(model.getPortAPower(), 20e-6);
    expectWatts(model.getRoutingPower(), 0.684e-3);
    EXPECT_EQ(TessarelImpl::test::reportField(model, "Read Bit WidthA   "), "30");
}

// The width setters as their documentation says: every width up to the
// mode's largest is taken as given, without a message, whatever its sign;
// the routing power counts it, so INT_MIN gives a total below 0. A wider
// width that the rules do not allow is replaced by the mode's default.
TEST(PowerCalculationTest, WidthSettersTakeWhatTheirDocumentationSays) {
    ModelPart part("corvane5");
    const struct {
        int widthBits;
        bool accepted;
        int storedBits;
    } cases[] = {{0, true, 0},   {-1, true, -1}, {INT_MIN, true, INT_MIN}, {30, true, 30},
                 {36, true, 36}, {37, false, 1}, {INT_MAX, false, 1}};  // 1: the default
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widthBits);
        PowerBram_ModelImp model;
        prepare(model, part, Tessarel::RAMB36, 36, 100.0, 1.0, 0.5);
        CapturedMessages messages;
        EXPECT_EQ(model.setPortAReadBitWidth(c.widthBits), c.accepted);
        EXPECT_EQ(messages.text().empty(), c.accepted) << messages.text();
        EXPECT_EQ(TessarelImpl::test::reportField(model, "Read Bit WidthA   "),
                  std::to_string(c.storedBits));
        if (c.widthBits == INT_MIN) {
            model.getTotalPower();
            EXPECT_LT(model.getRoutingPower(), -9000.0);
        }
    }
}

TEST(PowerCalculationTest, ExtremeWidthsAndCapacitancesDoNotOverflow) {
    // The largest capacitance plus an ECC addend, and a width stored
    // unchecked while the environment had no table, plus the routing
    // overhead: sums past the 32-bit range, worked out in full.
    ScopedDeviceText device(
        deviceJson("huge-part", "corvane4",
                   R"({"NUM_BRAM_DATA_ROWS": "1", "BRAM_WIDTHS": "18", )"
                   R"("BRAM_DATA": "RAMB36,2147483647,2147483647", "BRAM_ECC": "10,20"})",
                   R"({"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1", "DEFAULT_VCCINT": "1.0"})"));
    PowerEnvImp env;
    PowerBram_ModelImp model;
    {
        CapturedMessages messages;
        EXPECT_FALSE(model.setPowerEnv(&env));  // bound, no table yet
        EXPECT_FALSE(model.setPortBReadBitWidth(2147483647));
    }
    ASSERT_TRUE(env.setPartName("huge-part"));
    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB36));
    ASSERT_TRUE(model.setPortAReadBitWidth(18));
    ASSERT_TRUE(model.setPortAWriteBitWidth(18));
    ASSERT_TRUE(model.setBramEccConfigMode(Tessarel::BRAM_ECC));
    ASSERT_TRUE(model.setPortAClockFreq(100.0));
    ASSERT_TRUE(model.setPortBClockFreq(100.0));
    ASSERT_TRUE(model.setToggleRate(1.0));

    CapturedMessages messages;
    model.getTotalPower();
    EXPECT_EQ(messages.text(), "");
    // (0.5 x 2147483657 + 2147483667 x 0.5) x 0.5 x 100e-6 mA = 107.3741831 W;
    // routing (26 x 100 x 0.5 + 2147483655 x 100 x 0.5) x 0.00018 mW.
    expectWatts(model.getPortAPower(), 107.3741831);
    expectWatts(model.getRoutingPower(), 19327.353129);
}

TEST(PowerCalculationTest, BreakdownHoldsOneRowOfTheLatestTotal) {
    ModelPart part("corvane4");
    PowerBram_ModelImp model;
    prepare(model, part, Tessarel::RAMB18, 18, 100.0, 1.0, 0.5);
    model.getTotalPower();
    ASSERT_TRUE(model.setPortAClockFreq(250.0));
    const double totalW = model.getTotalPower();

    std::vector<Power_Intf> rows(3);
    ASSERT_TRUE(model.getDetailedPower(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].supply, 0);
    EXPECT_EQ(rows[0].staticPower, 0.0);
    EXPECT_EQ(rows[0].dynamicPower, totalW);
}

}  // namespace
