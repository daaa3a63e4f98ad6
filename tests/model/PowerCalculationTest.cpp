// The power calculation: port currents, toggle factor per family, routing
// power, the single-port rule and the breakdown row. Expected values are
// worked out with the published formulas in their own grouping, so the
// comparisons are exact unless a logarithm is involved.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/ModelFixture.h"
#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using tessarel::test::CapturedMessages;
using tessarel::test::deviceJson;
using tessarel::test::ModelPart;
using tessarel::test::ScopedDeviceText;

// One port's power, W, from its summed capacitances (read + ECC, write +
// ECC), scaling factor s, toggle factor k, enable rate e, clock f (MHz),
// write rate w and Vccint v.
double portPowerW(double readSum, double writeSum, double s, double k, double e, double f, double w,
                  double v) {
    const double currentMa = ((1 - w) * (readSum * s) + (writeSum * s) * w) *
                             ((((v * k) * e) * f) * 0.000001);
    return (currentMa * v) / 1000;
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
    // 100 MHz, write rate 0.5, V = 1: 0.015 mA, 0.000015 W.
    ModelPart part("corvane4");
    PowerBram_ModelImp model;
    prepare(model, part, Tessarel::RAMB18, 18, 100.0, 1.0, 0.5);
    model.getTotalPower();
    EXPECT_EQ(model.getPortAPower(), portPowerW(100, 200, 1.0, 1.0, 1.0, 100.0, 0.5, 1.0));
    EXPECT_NEAR(model.getPortAPower(), 0.000015, 1e-18);
    EXPECT_EQ(model.getPortBPower(), 0.0);
}

TEST(PowerCalculationTest, CurrentUsesWriteModeEccScalingAndVccint) {
    struct Case {
        const char* what;
        Tessarel::BRAM_WRITE_MODE writeMode;
        Tessarel::BRAM_ECC_CONFIG_MODE ecc;
        double writeRate;
        int readSum;   // read capacitance + ECC read addend
        int writeSum;  // write capacitance + ECC write addend
    };
    // Width 36 of RAMB18: WRITE_FIRST 110/210, READ_FIRST 130/230.
    const Case cases[] = {
        {"reads only", Tessarel::WRITE_FIRST, Tessarel::BRAM_ECC, 0.0, 110 + 5, 210 + 7},
        {"writes only", Tessarel::WRITE_FIRST, Tessarel::BRAM_ECC, 1.0, 110 + 5, 210 + 7},
        {"mixed", Tessarel::READ_FIRST, Tessarel::BRAM_ECC_ENC, 0.3, 130 + 11, 230 + 13},
        {"ECC the table lacks", Tessarel::READ_FIRST, Tessarel::BRAM_ECC_SCRUB, 0.3, 130, 230},
        {"no ECC", Tessarel::READ_FIRST, Tessarel::BRAM_ECC_NONE, 0.3, 130, 230},
    };
    ModelPart part("pelmora", "1.5");
    ASSERT_TRUE(part.env.setVccint(1.05));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerBram_ModelImp model;
        prepare(model, part, Tessarel::RAMB18, 36, 123.4, 1.0, c.writeRate);
        ASSERT_TRUE(model.setPortAEnableRate(0.77));
        ASSERT_TRUE(model.setPortAWriteMode(c.writeMode));
        ASSERT_TRUE(model.setBramEccConfigMode(c.ecc));
        CapturedMessages messages;
        model.getTotalPower();
        EXPECT_EQ(messages.text(), "");
        // pelmora at t = 1 caps the toggle factor at 0.95.
        EXPECT_EQ(model.getPortAPower(),
                  portPowerW(c.readSum, c.writeSum, 1.5, 0.95, 0.77, 123.4, c.writeRate, 1.05));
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
        EXPECT_DOUBLE_EQ(model.getPortAPower(),
                         portPowerW(100, 200, 1.0, c.factor, 1.0, 100.0, 0.5, 1.0));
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
        {"corvane5", Tessarel::RAMB36, ((44 * 100.0) * 1.0 + (44 * 100.0) * 1.0) * 0.5 * 0.00018},
        {"corvane5", Tessarel::RAMB9, ((0 * 100.0) * 1.0 + (44 * 100.0) * 1.0) * 0.5 * 0.00018},
        {"pelmora", Tessarel::RAMB18,
         ((44 * 100.0) * 1.0 + (44 * 100.0) * 1.0) * 0.5 * 0.000305 + 12.5 / 101 + 12.5 / 101},
        {"pelmora", Tessarel::RAMB9,
         ((44 * 100.0) * 1.0 + (44 * 100.0) * 1.0) * 0.5 * 0.000305 + 12.5 / 101 + 12.5 / 101},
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
        EXPECT_EQ(model.getRoutingPower(), (c.expectedMw * 1.0) / 1000);
    }
    EXPECT_NEAR(((44 * 100.0) * 1.0 + (44 * 100.0) * 1.0) * 0.5 * 0.00018, 0.792, 1e-12);
}

TEST(PowerCalculationTest, PelmoraClockTermsAreCappedPerPort) {
    struct Case {
        double clockAMhz;
        double clockBMhz;
        double termsMw;
    };
    const Case cases[] = {
        {9.0, 0.0, 0.125},      {99.0, 0.0, 0.125},     {199.0, 0.0, 0.0625},
        {0.0, 0.0, 0.0},        {-5.0, 0.0, 0.0},       {0.0, 199.0, 0.0625},
        {9.0, 199.0, 0.1875},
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
        {Tessarel::RAMB9, 100.0, 200.0, true},
        {Tessarel::RAMB9, 300.0, 200.0, true},
        {Tessarel::RAMB9, 150.0, 150.0, true},
        {Tessarel::RAMB36, 100.0, 200.0, false},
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
    EXPECT_EQ(model.getPortAPower(), portPowerW(150, 250, 1.0, 1.0, 1.0, 100.0, 0.5, 1.0));
    EXPECT_EQ(model.getRoutingPower(),
              ((((38 * 100.0) * 1.0 + (38 * 0.0) * 1.0) * 1.0 * 0.00018) * 1.0) / 1000);
    EXPECT_EQ(tessarel::test::reportField(model, "Read Bit WidthA   "), "30");
}

TEST(PowerCalculationTest, ExtremeWidthsAndCapacitancesDoNotOverflow) {
    // The largest capacitance plus an ECC addend, and a width stored
    // unchecked while the environment had no table, plus the routing
    // overhead: sums past the 32-bit range, worked out in full.
    ScopedDeviceText device(deviceJson(
        "huge-part", "corvane4",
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
    EXPECT_EQ(model.getPortAPower(), portPowerW(2147483647 + 10LL, 2147483647 + 20LL, 1.0, 1.0,
                                                0.5, 100.0, 0.5, 1.0));
    EXPECT_EQ(model.getRoutingPower(),
              ((((18 + 8) * 100.0) * 0.5 + (2147483655.0 * 100.0) * 0.5) * 1.0 * 0.00018) / 1000);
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
