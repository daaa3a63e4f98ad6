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

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::expectedReport;
using TessarelImpl::test::ModelPart;
using TessarelImpl::test::reportOf;
using TessarelImpl::test::ReportValues;

// The model never gets an environment here. The call must still succeed, replace the old text
// instead of appending to it, and send no message.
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
    // ASSERT_TRUE needs a function that returns void, and a failure leaves just this helper, not
    // the test that called it.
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
        // Rounding to three decimals decides both cases: 0.0015895 + 2 × 0.000015 = 0.0016195 goes
        // up to 0.002, while 0.00025 is below 0.0005 and becomes 0.000.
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
    // A total above 1e290 has at least 291 digits before the point, so 295 characters with ".000".
    // Exponent notation or a text cut at a short buffer would fail here.
    EXPECT_GT(text.size(), 290u);
    EXPECT_EQ(text.substr(text.size() - 4), ".000");
    EXPECT_DOUBLE_EQ(std::strtod(text.c_str(), nullptr), totalW);
}

TEST(PowerReportTest, DetailedPowerReplacesTheCallersRows) {
    ModelPart part("corvane4");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    std::vector<Power_Intf> rows{{1, 2.0, 3.0}, {0, 4.0, 5.0}};
    // No mode or clock has been set and no total asked for yet, so the answer is an empty list,
    // and still a success.
    EXPECT_TRUE(model.getDetailedPower(rows));
    EXPECT_TRUE(rows.empty());

    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB18));
    ASSERT_TRUE(model.setPortAClockFreq(100.0));
    const double totalW = model.getTotalPower();
    // Appending would leave five rows and overwriting in place four, so a size of 1 proves that
    // the old rows went.
    rows.assign(4, Power_Intf{7, 7.0, 7.0});
    EXPECT_TRUE(model.getDetailedPower(rows));
    ASSERT_EQ(rows.size(), 1u);
    // The whole total is booked as dynamic power on supply 0. The exact comparison holds because
    // the row carries the same double that getTotalPower() returned.
    EXPECT_EQ(rows[0].supply, 0);
    EXPECT_EQ(rows[0].staticPower, 0.0);
    EXPECT_EQ(rows[0].dynamicPower, totalW);
}

TEST(PowerReportTest, ReportOfANewBoundModel) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(part.env.setVccint(1.05));  // read at print time
    // Fields not set here are expected at the defaults of ReportValues. Nothing was calculated, so
    // no breakdown row is asked for, unlike in the next test.
    ReportValues bound;
    bound.vccintV = 1.05;
    bound.writeModeA = bound.writeModeB = "WRITE_FIRST";
    EXPECT_EQ(reportOf(model), expectedReport(bound));
}

TEST(PowerReportTest, ReportOfACalculatedModel) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    // The values are positional: widths as port A read, port A write, port B read, port B write,
    // then toggle rate, clocks, enable rates and write rates, port A before port B. Within each
    // group the values differ, so a report that swapped two of them would fail.
    ASSERT_TRUE(model.setBramParameters({18, 36, 9, 4, 0.3, 250, 120, 0.9, 0.8, 0.2, 0.1,
                                         Tessarel::RAMB36, Tessarel::BRAM_ECC_ENC,
                                         Tessarel::READ_FIRST, Tessarel::NO_CHANGE}));
    const double totalW = model.getTotalPower();
    const double a = model.getPortAPower();
    const double b = model.getPortBPower();
    // The expected powers below come from the model itself, so the test checks how they are
    // printed, not their size. These two checks keep it from passing on zeros.
    ASSERT_GT(a, 0.0);
    ASSERT_GT(b, 0.0);

    // Powers of a few microwatts print as zeros at six decimals; at 250 MHz
    // port A's shows its digits.
    ReportValues calculated;
    calculated.mode = "RAMB36";
    calculated.vccintV = 1.0;
    calculated.toggleRate = 0.3;
    calculated.clockAMhz = 250;
    calculated.enableRateA = 0.9;
    calculated.readWidthA = 18;
    calculated.writeWidthA = 36;
    calculated.writeModeA = "READ_FIRST";
    calculated.writeRateA = 0.2;
    calculated.clockBMhz = 120;
    calculated.enableRateB = 0.8;
    calculated.readWidthB = 9;
    calculated.writeWidthB = 4;
    calculated.writeModeB = "NO_CHANGE";
    calculated.writeRateB = 0.1;
    calculated.eccMode = "BRAM_ECC_ENC";
    calculated.portAW = a;
    calculated.portBW = b;
    calculated.routingW = model.getRoutingPower();
    calculated.hasBreakdownRow = true;
    calculated.totalW = totalW;
    EXPECT_EQ(reportOf(model), expectedReport(calculated));
}

}  // namespace
