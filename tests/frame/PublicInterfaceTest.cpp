// The face the library shows a host: the factories, ownership through the
// interface pointers, and the parameter record's fields in their order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::deviceJson;
using TessarelImpl::test::ScopedDeviceText;

// A part whose every mode allows the widths 1, 2, 4, 9, 18 and 36.
const char kAllModesData[] = R"({
    "NUM_BRAM_DATA_ROWS": "3",
    "BRAM_WIDTHS": "1,2,4,9,18,36",
    "BRAM_DATA": "RAMB36_READ_FIRST,10,20,11,21,12,22,13,23,14,24,15,25:RAMB36_NO_CHANGE,30,40,31,41,32,42,33,43,34,44,35,45:FIFO18,50,60,51,61",
    "BRAM_ECC_DEC": "7,8"})";

class PublicInterfaceTest : public ::testing::Test {
protected:
    ScopedDeviceText m_device{deviceJson("pi-part", "corvane4", kAllModesData,
                                         R"({"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1"})")};
};

// Whether T has a member setPortBitWidth(int&) that can be called.
template <typename T, typename = void>
struct HasSetPortBitWidth : std::false_type {};
template <typename T>
struct HasSetPortBitWidth<
    T, std::void_t<decltype(std::declval<T&>().setPortBitWidth(std::declval<int&>()))>>
    : std::true_type {};

static_assert(HasSetPortBitWidth<PowerBram_ModelImp>::value,
              "the implementation offers setPortBitWidth");
static_assert(!HasSetPortBitWidth<PowerBram_ModelIntf>::value,
              "the interface does not declare setPortBitWidth");
static_assert(std::has_virtual_destructor<PowerEnvIntf>::value &&
                  std::has_virtual_destructor<PowerBram_ModelIntf>::value,
              "hosts delete through the interface pointers");
static_assert(std::is_abstract<PowerEnvIntf>::value && std::is_abstract<PowerBram_ModelIntf>::value,
              "the interfaces are abstract");

TEST_F(PublicInterfaceTest, FactoriesGiveEmptyObjectsOfTheImplementations) {
    const std::unique_ptr<PowerEnvIntf> env(PowerEnvIntf::createPowerEnvIntf());
    const std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
    ASSERT_NE(env, nullptr);
    ASSERT_NE(model, nullptr);

    auto* const envImp = dynamic_cast<PowerEnvImp*>(env.get());
    ASSERT_NE(envImp, nullptr);
    EXPECT_EQ(envImp->getFamilyName(), nullptr);
    EXPECT_EQ(envImp->getBRAMCapTable(), nullptr);
    EXPECT_NE(dynamic_cast<PowerBram_ModelImp*>(model.get()), nullptr);

    // A new model is unbound: no power, no message, no breakdown.
    CapturedMessages messages;
    EXPECT_EQ(model->getTotalPower(), 0.0);
    std::vector<Power_Intf> rows;
    EXPECT_TRUE(model->getDetailedPower(rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(messages.text(), "");
}

// Deleting through the interface pointers releases what each object owns
// (the sanitized test run reports any leak), and deleting a model leaves its
// environment and the environment's copies usable.
TEST_F(PublicInterfaceTest, DeletionThroughInterfacePointers) {
    PowerEnvIntf* env = PowerEnvIntf::createPowerEnvIntf();
    ASSERT_TRUE(env->setPartName("pi-part"));
    PowerBram_ModelIntf* model = PowerBram_ModelIntf::createBramModel();
    ASSERT_TRUE(model->setPowerEnv(env));
    ASSERT_TRUE(model->setBramMode(Tessarel::RAMB36));
    model->setPortAClockFreq(100.0);
    const double totalW = model->getTotalPower();
    EXPECT_GT(totalW, 0.0);
    delete model;

    auto* const envImp = static_cast<PowerEnvImp*>(env);
    ASSERT_NE(envImp->getBRAMCapTable(), nullptr);
    EXPECT_STREQ(envImp->getFamilyName(), "corvane4");
    const std::unique_ptr<PowerEnvImp> copy(new PowerEnvImp(*envImp));

    PowerBram_ModelIntf* again = PowerBram_ModelIntf::createBramModel();
    ASSERT_TRUE(again->setPowerEnv(env));
    ASSERT_TRUE(again->setBramMode(Tessarel::RAMB36));
    again->setPortAClockFreq(100.0);
    EXPECT_EQ(again->getTotalPower(), totalW);
    delete again;
    delete env;

    // The copy holds the part on its own.
    PowerBram_ModelImp onCopy;
    ASSERT_TRUE(onCopy.setPowerEnv(copy.get()));
    ASSERT_TRUE(onCopy.setBramMode(Tessarel::RAMB36));
    onCopy.setPortAClockFreq(100.0);
    EXPECT_EQ(onCopy.getTotalPower(), totalW);
}

// A record filled in its documented field order reaches the parameters of
// the same names: the printed report shows each one where it belongs.
TEST_F(PublicInterfaceTest, RecordFieldsReachTheirParameters) {
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("pi-part"));
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&env));

    const Tessarel::BRAM_PARAMETERS params = {
        1,                       // portAReadBitWidth
        2,                       // portAWriteBitWidth
        4,                       // portBReadBitWidth
        9,                       // portBWriteBitWidth
        0.375,                   // toggleRate
        101.0,                   // portAClockFreq
        202.0,                   // portBClockFreq
        0.25,                    // portAEnableRate
        0.75,                    // portBEnableRate
        0.125,                   // portAWriteRate
        0.875,                   // portBWriteRate
        Tessarel::RAMB36,        // bramMode
        Tessarel::BRAM_ECC_DEC,  // eccConfigMode
        Tessarel::READ_FIRST,    // portAWriteMode
        Tessarel::NO_CHANGE,     // portBWriteMode
    };
    CapturedMessages messages;
    EXPECT_TRUE(model.setBramParameters(params));
    EXPECT_EQ(messages.text(), "");
    model.getTotalPower();
    model.print();

    TessarelImpl::test::ReportValues shown;
    shown.mode = "RAMB36";
    shown.vccintV = env.getVccint();
    shown.toggleRate = 0.375;
    shown.clockAMhz = 101.0;
    shown.enableRateA = 0.25;
    shown.readWidthA = 1;
    shown.writeWidthA = 2;
    shown.writeModeA = "READ_FIRST";
    shown.writeRateA = 0.125;
    shown.clockBMhz = 202.0;
    shown.enableRateB = 0.75;
    shown.readWidthB = 4;
    shown.writeWidthB = 9;
    shown.writeModeB = "NO_CHANGE";
    shown.writeRateB = 0.875;
    shown.eccMode = "BRAM_ECC_DEC";
    shown.portAW = model.getPortAPower();
    shown.portBW = model.getPortBPower();
    shown.routingW = model.getRoutingPower();
    shown.hasBreakdownRow = true;
    shown.totalW = model.getTotalPower();
    EXPECT_EQ(messages.text(), TessarelImpl::test::expectedReport(shown));
}

}  // namespace
