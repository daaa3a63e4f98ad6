// The model's results as text, as breakdown rows and as a printed report.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/ModelFixture.h"
#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using tessarel::test::CapturedMessages;
using tessarel::test::ModelPart;
using tessarel::test::reportOf;

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(PowerReportTest, TotalAsTextOfAnUnboundModelIsZero) {
    PowerBram_ModelImp model;
    std::string text = "left over";
    CapturedMessages messages;
    EXPECT_TRUE(model.getTotalPower(text));
    EXPECT_EQ(text, "0.000");
    EXPECT_EQ(messages.text(), "");
}

// A pelmora model in RAMB18 at width 36, both ports always enabled at the
// same clock.
void preparePelmora(PowerBram_ModelImp& model, ModelPart& part, double clockMhz,
                    double toggleRate) {
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB18));
    ASSERT_TRUE(model.setPortAReadBitWidth(36));
    ASSERT_TRUE(model.setPortBReadBitWidth(36));
    ASSERT_TRUE(model.setPortAClockFreq(clockMhz));
    ASSERT_TRUE(model.setPortBClockFreq(clockMhz));
    ASSERT_TRUE(model.setPortAEnableRate(1.0));
    ASSERT_TRUE(model.setPortBEnableRate(1.0));
    ASSERT_TRUE(model.setToggleRate(toggleRate));
}

TEST(PowerReportTest, TotalAsTextHasThreeDecimals) {
    struct Case {
        double clockMhz;
        double toggleRate;
        const char* text;
    };
    // 100 MHz, t = 0.5: routing about 0.0015895 W plus two ports of about
    // 0.000015 W. 1 MHz, t = 0: the two capped clock terms, 0.00025 W.
    const Case cases[] = {{100.0, 0.5, "0.002"}, {1.0, 0.0, "0.000"}};
    ModelPart part("pelmora");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clockMhz);
        PowerBram_ModelImp model;
        preparePelmora(model, part, c.clockMhz, c.toggleRate);
        std::string text;
        EXPECT_TRUE(model.getTotalPower(text));
        EXPECT_EQ(text, c.text);
    }
}

TEST(PowerReportTest, HugeTotalIsWrittenInFull) {
    // 1e300 MHz gives a total of about 1e296 W: hundreds of digits.
    ModelPart part("pelmora");
    PowerBram_ModelImp model;
    preparePelmora(model, part, 1e300, 1.0);
    std::string text;
    ASSERT_TRUE(model.getTotalPower(text));
    const double totalW = model.getTotalPower();
    ASSERT_GT(totalW, 1e290);
    EXPECT_GT(text.size(), 290u);
    EXPECT_EQ(text.substr(text.size() - 4), ".000");
    EXPECT_DOUBLE_EQ(std::strtod(text.c_str(), nullptr), totalW);
}

TEST(PowerReportTest, DetailedPowerReplacesTheCallersRows) {
    ModelPart part("corvane4");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    std::vector<Power_Intf> rows{{1, 2.0, 3.0}, {0, 4.0, 5.0}};
    EXPECT_TRUE(model.getDetailedPower(rows));
    EXPECT_TRUE(rows.empty());

    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB18));
    ASSERT_TRUE(model.setPortAClockFreq(100.0));
    const double totalW = model.getTotalPower();
    rows.assign(4, Power_Intf{7, 7.0, 7.0});
    EXPECT_TRUE(model.getDetailedPower(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].supply, 0);
    EXPECT_EQ(rows[0].staticPower, 0.0);
    EXPECT_EQ(rows[0].dynamicPower, totalW);
}

TEST(PowerReportTest, ReportOfANewBoundModel) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(part.env.setVccint(1.05));  // read at print time
    EXPECT_EQ(reportOf(model),
              "Bram Mode:   \n"
              "Vccint 1.050000\n"
              "Toggle Rate  0.500000\n"
              "Clock FreqA  0.000000 MHz\n"
              "Enable RateA 0.500000\n"
              "Read Bit WidthA   0\n"
              "Write Bit WidthA   0\n"
              "Write ModeA  WRITE_FIRST\n"
              "Write RateA  0.500000\n"
              "Clock FreqB  0.000000 MHz\n"
              "Enable RateB 0.500000\n"
              "Read Bit WidthB   0\n"
              "Write Bit WidthB   0\n"
              "Write ModeB  WRITE_FIRST\n"
              "Write RateB  0.500000\n"
              "Ecc Config Mode \n"
              "PortA current 0.000000 W\n"
              "PortB current 0.000000 W\n"
              "Routing Power 0.000000 W\n"
              "Total Port Current 0.000000\n"
              "***************************\n");
}

TEST(PowerReportTest, ReportOfACalculatedModel) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setBramParameters({18, 36, 9, 4, 0.3, 250, 120, 0.9, 0.8, 0.2, 0.1,
                                         Tessarel::RAMB36, Tessarel::BRAM_ECC_ENC,
                                         Tessarel::READ_FIRST, Tessarel::NO_CHANGE}));
    const double totalW = model.getTotalPower();
    const double a = model.getPortAPower();
    const double b = model.getPortBPower();
    ASSERT_GT(a, 0.0);
    ASSERT_GT(b, 0.0);

    // Powers of a few microwatts print as zeros at six decimals; at 250 MHz
    // port A's shows its digits.
    EXPECT_EQ(reportOf(model),
              "Bram Mode:   RAMB36\n"
              "Vccint 1.000000\n"
              "Toggle Rate  0.300000\n"
              "Clock FreqA  250.000000 MHz\n"
              "Enable RateA 0.900000\n"
              "Read Bit WidthA   18\n"
              "Write Bit WidthA   36\n"
              "Write ModeA  READ_FIRST\n"
              "Write RateA  0.200000\n"
              "Clock FreqB  120.000000 MHz\n"
              "Enable RateB 0.800000\n"
              "Read Bit WidthB   9\n"
              "Write Bit WidthB   4\n"
              "Write ModeB  NO_CHANGE\n"
              "Write RateB  0.100000\n"
              "Ecc Config Mode BRAM_ECC_ENC\n" +
                  formatted("PortA current %f W\n", a) + formatted("PortB current %f W\n", b) +
                  formatted("Routing Power %f W\n", model.getRoutingPower()) +
                  formatted("Total Port Current %f\n", a + b) +
                  "VCCINT:  0.000000 W    " + formatted("%f W\n", totalW) +
                  "***************************\n");
}

}  // namespace
