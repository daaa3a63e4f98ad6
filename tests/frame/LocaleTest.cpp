// Numbers read from device data and printed by the library do not depend on
// the locale that the host process has set: a decimal-comma locale gives the
// same values and the same texts as the C locale.

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::deviceJson;
using TessarelImpl::test::ScopedDeviceText;

// A locale whose decimal separator is a comma. scripts/setup generates
// de_DE.UTF-8; without one the test fails rather than pass unseen.
const char* setDecimalCommaLocale() {
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
            return name;
        }
    }
    return nullptr;
}

struct Results {
    double defaultVccintV = 0;
    bool vccintAccepted = false;
    double totalW = 0;
    std::string totalText;
    double legacyTotalW = 0;
    std::string messages;
};

Results estimate() {
    Results results;
    CapturedMessages messages;
    std::unique_ptr<PowerEnvIntf> env(PowerEnvIntf::createPowerEnvIntf());
    EXPECT_TRUE(env->setPartName("loc-part"));
    results.defaultVccintV = static_cast<PowerEnvImp&>(*env).getDefaultVccint();
    results.vccintAccepted = env->setVccint(0.85);
    env->setVccint(2.5);  // refused: the message prints the range and default
    std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
    model->setPowerEnv(env.get());
    model->setBramMode(Tessarel::RAMB36);
    model->setPowerEnv(env.get());
    model->setPortAClockFreq(250.5);
    model->setPortAEnableRate(0.75);
    model->setPortAWriteRate(0.25);
    results.totalW = model->getTotalPower();
    model->getTotalPower(results.totalText);
    model->print();

    std::unique_ptr<PowerEnvIntf> legacy(PowerEnvIntf::createPowerEnvIntf());
    EXPECT_TRUE(legacy->setPartName("cv4l10-1"));  // the bundled legacy-layout sample
    std::unique_ptr<PowerBram_ModelIntf> onLegacy(PowerBram_ModelIntf::createBramModel());
    onLegacy->setPowerEnv(legacy.get());
    onLegacy->setBramMode(Tessarel::RAMB18);
    onLegacy->setPowerEnv(legacy.get());
    onLegacy->setPortAClockFreq(100.0);
    onLegacy->setPortAEnableRate(1.0);
    results.legacyTotalW = onLegacy->getTotalPower();
    results.messages = messages.text();
    return results;
}

TEST(Locale, ADecimalCommaLocaleChangesNoValueAndNoText) {
    const ScopedDeviceText device(deviceJson(
        "loc-part", "corvane5",
        R"({"NUM_BRAM_DATA_ROWS": "1", "BRAM_WIDTHS": "36", "BRAM_DATA": "RAMB36,1200,1300",
            "BRAM_SCALING_FACTOR": "1.25"})",
        R"({"MIN_VCCINT": "0.80", "MAX_VCCINT": "1.05", "DEFAULT_VCCINT": "0.95"})"));

    std::setlocale(LC_ALL, "C");
    const Results inC = estimate();
    ASSERT_EQ(inC.defaultVccintV, 0.95);
    ASSERT_TRUE(inC.vccintAccepted);
    ASSERT_GT(inC.totalW, 0.0);
    ASSERT_GT(inC.legacyTotalW, 0.0);
    ASSERT_NE(inC.messages.find("0.95"), std::string::npos) << inC.messages;

    const char* name = setDecimalCommaLocale();
    ASSERT_NE(name, nullptr)
        << "no decimal-comma locale is installed; scripts/setup generates de_DE.UTF-8";
    const Results inComma = estimate();
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(inComma.defaultVccintV, inC.defaultVccintV) << name;
    EXPECT_EQ(inComma.vccintAccepted, inC.vccintAccepted);
    EXPECT_EQ(inComma.totalW, inC.totalW);
    EXPECT_EQ(inComma.totalText, inC.totalText);
    EXPECT_EQ(inComma.legacyTotalW, inC.legacyTotalW);
    EXPECT_EQ(inComma.messages, inC.messages);
}

}  // namespace
