// The power environment: opening parts, the Vccint range and default of the
// part's speed grade, releasing what it holds, and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "captable/BRAMCapTable.h"
#include "captable/FamilyRules.h"
#include "env/EnvState.h"
#include "support/TestSupport.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::deviceJson;
using TessarelImpl::test::ScopedDeviceText;

// The two files under tests/data/env: "envtest-1" and "envtest-1l" of a
// corvane5 device (range 0.95 - 1.05 V, default 1.0 V, 0.9 V for grade 1L),
// and "envtest4-2" of a corvane4 device (1.1 - 1.3 V, default 1.2 V).
class PowerEnvTest : public ::testing::Test {
protected:
    // The search path is set outside the environment objects, so it must be in place before a test
    // calls setPartName.
    void SetUp() override { TessarelDeviceDb::setSearchPath(TESSAREL_TEST_DATA_DIR "/env"); }
    // The path would outlast the fixture and reach later tests in the same process, so it is
    // replaced here.
    void TearDown() override { TessarelDeviceDb::setSearchPath(""); }
};

// One data row and one width, enough for a part to open. The tests that use it look only at the
// voltage keys.
constexpr const char kMinimalPowerData[] =
    R"({"NUM_BRAM_DATA_ROWS": "1", "BRAM_WIDTHS": "9", "BRAM_DATA": "RAMB18,1,2"})";

// The starting range is 0.0 - 0.0 while the value and the default are both 1.0, so the default
// lies outside its own range.
TEST_F(PowerEnvTest, NewEnvironmentHoldsNoPartAndAcceptsOnlyZeroVolts) {
    PowerEnvImp env;
    EXPECT_EQ(env.getFamilyName(), nullptr);
    EXPECT_EQ(env.getBRAMCapTable(), nullptr);
    EXPECT_EQ(TessarelImpl::EnvAccess::familyFlags(env), 0u);
    EXPECT_EQ(env.getVccint(), 1.0);
    EXPECT_EQ(env.getDefaultVccint(), 1.0);

    CapturedMessages messages;
    EXPECT_TRUE(env.setVccint(0.0));
    EXPECT_EQ(env.getVccint(), 0.0);
    // A refused value is replaced by the default without a range check, which is how 1.0 comes
    // back here.
    EXPECT_FALSE(env.setVccint(0.5));
    EXPECT_EQ(messages.text(),
              "WARNING: Vccint value must be between 0.000000 - 0.000000\n"
              "Setting it to the device default of 1.000000 V.\n");
    EXPECT_EQ(env.getVccint(), 1.0);
}

// A null name is turned away before anything is released. An unknown name, by contrast, costs the
// environment its part.
TEST_F(PowerEnvTest, NullPartNameIsRefusedAndKeepsThePart) {
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("envtest-1"));
    ASSERT_TRUE(env.setVccint(1.02));
    // The same address afterwards shows that the table was neither dropped nor rebuilt.
    const BRAMCapTable* const table = env.getBRAMCapTable();

    CapturedMessages messages;
    EXPECT_FALSE(env.setPartName(nullptr));
    EXPECT_EQ(messages.text(), "ERROR: NULL part name (null).\n");
    EXPECT_STREQ(env.getFamilyName(), "corvane5");
    EXPECT_EQ(env.getBRAMCapTable(), table);
    EXPECT_EQ(env.getVccint(), 1.02);
    EXPECT_EQ(env.getDefaultVccint(), 1.0);
}

TEST_F(PowerEnvTest, PartSetOpensFamilyTableAndModeWidths) {
    PowerEnvImp env;
    CapturedMessages messages;
    ASSERT_TRUE(env.setPartName("envtest-1"));
    EXPECT_EQ(messages.text(), "");
    EXPECT_STREQ(env.getFamilyName(), "corvane5");
    // Compared for equality, so a bit of another family set beside this one would fail as well.
    EXPECT_EQ(TessarelImpl::EnvAccess::familyFlags(env),
              unsigned{TessarelImpl::kFamilyFlagCorvane5});

    const BRAMCapTable* const table = env.getBRAMCapTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->hasBramMode("RAMB36"));
    // The family's width rules are in place without further calls.
    EXPECT_EQ(table->getDefaultWidth("RAMB36"), 1);
    EXPECT_EQ(table->getNearestWidth("RAMB36", 30), 36);
}

TEST_F(PowerEnvTest, UnknownPartLeavesNameOnlyAndNoTable) {
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("envtest-1"));
    ASSERT_TRUE(env.setVccint(1.02));
    // Bound while the table still exists: the check at the end shows that the model asks the
    // environment for its table at calculation time and keeps no pointer to the old one.
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&env));

    CapturedMessages messages;
    EXPECT_FALSE(env.setPartName("no-such-part"));
    EXPECT_EQ(messages.text(),
              "ERROR: creating the device handler. Incorrect part name no-such-part.\n");
    EXPECT_EQ(env.getFamilyName(), nullptr);
    EXPECT_EQ(env.getBRAMCapTable(), nullptr);
    EXPECT_EQ(TessarelImpl::EnvAccess::familyFlags(env), 0u);
    EXPECT_EQ(env.getDefaultVccint(), 1.0);
    EXPECT_EQ(env.getVccint(), 1.02) << "the present value stays when the part cannot be opened";

    // The range is 0.0 - 0.0 again, and a bound model finds no table.
    messages.clear();
    // The earlier part's range began at 0.95 V, so accepting 0.0 proves that the range was reset
    // along with the default.
    EXPECT_TRUE(env.setVccint(0.0));
    EXPECT_EQ(model.getTotalPower(), 0.0);
    EXPECT_EQ(messages.text(), "Internal:  Bram Capacitance Table is ot initialized!!!\n");
}

TEST_F(PowerEnvTest, VccintKeysAreQualifiedByTheUpperCaseSpeedGrade) {
    struct Case {
        const char* part;
        double minV;
        double maxV;
        double defaultV;
    };
    // "envtest-1l" has speed grade "1l": its "1L_DEFAULT_VCCINT" wins over
    // "DEFAULT_VCCINT", and the lower-case "1l_MIN_VCCINT" is never read.
    const Case cases[] = {
        {"envtest-1", 0.95, 1.05, 1.0},
        {"envtest-1l", 0.95, 1.05, 0.9},
        {"ENVTEST-1L", 0.95, 1.05, 0.9},
        {"envtest4-2", 1.1, 1.3, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // A fresh environment for each part, so no range or default can be left over from the case
        // before.
        PowerEnvImp env;
        ASSERT_TRUE(env.setPartName(c.part));
        EXPECT_EQ(env.getDefaultVccint(), c.defaultV);
        // Opening a part also makes its default the present value.
        EXPECT_EQ(env.getVccint(), c.defaultV);
        CapturedMessages messages;
        EXPECT_TRUE(env.setVccint(c.minV));
        EXPECT_TRUE(env.setVccint(c.maxV));
        // nextafter gives the closest double outside each limit. The limits themselves are
        // accepted and these neighbours refused, so the comparison is inclusive and has no
        // tolerance.
        EXPECT_FALSE(env.setVccint(std::nextafter(c.minV, 0.0)));
        EXPECT_FALSE(env.setVccint(std::nextafter(c.maxV, 2.0)));
        // The present value was maxV before the two refusals, and they put the default back.
        EXPECT_EQ(env.getVccint(), c.defaultV);
    }
}

TEST_F(PowerEnvTest, MissingVoltageKeysGiveZeroRangeAndUnitDefault) {
    ScopedDeviceText device(deviceJson("bare-1", "corvane5", kMinimalPowerData, "{}"));
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("bare-1"));
    EXPECT_EQ(env.getDefaultVccint(), 1.0);
    EXPECT_EQ(env.getVccint(), 1.0);

    CapturedMessages messages;
    // The call returns false although the value afterwards equals the one asked for: 1.0 lies
    // outside 0.0 - 0.0, and the fallback then stores the default, which is also 1.0.
    EXPECT_FALSE(env.setVccint(1.0));
    EXPECT_EQ(messages.text(),
              "WARNING: Vccint value must be between 0.000000 - 0.000000\n"
              "Setting it to the device default of 1.000000 V.\n");
    EXPECT_EQ(env.getVccint(), 1.0);

    messages.clear();
    EXPECT_TRUE(env.setVccint(0.0));
    EXPECT_EQ(messages.text(), "");
    EXPECT_EQ(env.getVccint(), 0.0);
}

TEST_F(PowerEnvTest, VoltageTextsAreReadAsLeadingNumbers) {
    // A text that does not begin with a number reads as 0.0; trailing text
    // after a number is ignored; an empty text keeps the preset value.
    ScopedDeviceText device(
        deviceJson("texts-1", "corvane5", kMinimalPowerData,
                   R"({"MIN_VCCINT": "abc", "MAX_VCCINT": "1.25V", "DEFAULT_VCCINT": ""})"));
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("texts-1"));
    EXPECT_EQ(env.getDefaultVccint(), 1.0);
    CapturedMessages messages;
    // "abc" gives a minimum of 0.0 and "1.25V" a maximum of 1.25, so both ends are accepted and
    // -0.01 is just below the range.
    EXPECT_TRUE(env.setVccint(0.0));
    EXPECT_TRUE(env.setVccint(1.25));
    EXPECT_FALSE(env.setVccint(-0.01));
    EXPECT_EQ(messages.text(),
              "WARNING: Vccint value must be between 0.000000 - 1.250000\n"
              "Setting it to the device default of 1.000000 V.\n");
}

// NaN compares false with everything, so a check that only asks whether a value is below the
// minimum or above the maximum would let it through. It must be refused like the infinities.
TEST_F(PowerEnvTest, VccintOutsideTheRangeOrNotANumberFallsBackToTheDefault) {
    struct Case {
        double vccintV;
        bool accepted;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.95, true}, {1.05, true},  {1.0, true},
        {0.9, false}, {1.06, false}, {std::numeric_limits<double>::quiet_NaN(), false},
        {inf, false}, {-inf, false},
    };
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("envtest-1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vccintV);
        // 1.01 is neither the default nor one of the cases, so a call that left the value
        // untouched would be noticed in both branches.
        ASSERT_TRUE(env.setVccint(1.01));
        CapturedMessages messages;
        EXPECT_EQ(env.setVccint(c.vccintV), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(env.getVccint(), c.vccintV);
            EXPECT_EQ(messages.text(), "");
        } else {
            EXPECT_EQ(env.getVccint(), 1.0);
            EXPECT_EQ(messages.text(),
                      "WARNING: Vccint value must be between 0.950000 - 1.050000\n"
                      "Setting it to the device default of 1.000000 V.\n");
        }
    }
}

TEST_F(PowerEnvTest, NewPartResetsVccintToItsDefault) {
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("envtest-1"));
    // 1.04 V is valid for the first part but below the 1.1 V minimum of the next, so carrying it
    // over would leave a value outside the new range.
    ASSERT_TRUE(env.setVccint(1.04));
    ASSERT_TRUE(env.setPartName("envtest4-2"));
    EXPECT_EQ(env.getVccint(), 1.2);
    EXPECT_STREQ(env.getFamilyName(), "corvane4");
    EXPECT_EQ(TessarelImpl::EnvAccess::familyFlags(env),
              unsigned{TessarelImpl::kFamilyFlagCorvane4});
}

TEST_F(PowerEnvTest, DeleteAllPointersReleasesThePartButKeepsVoltages) {
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("envtest-1l"));
    // Differs from this part's default of 0.9, so the checks after the release can tell a kept
    // value from a reset one.
    ASSERT_TRUE(env.setVccint(1.0));
    env.deleteAllPointers();
    EXPECT_EQ(env.getFamilyName(), nullptr);
    EXPECT_EQ(env.getBRAMCapTable(), nullptr);
    EXPECT_EQ(TessarelImpl::EnvAccess::familyFlags(env), 0u);
    EXPECT_EQ(env.getVccint(), 1.0);
    EXPECT_EQ(env.getDefaultVccint(), 0.9);

    // The old range still applies.
    CapturedMessages messages;
    EXPECT_TRUE(env.setVccint(1.05));
    EXPECT_FALSE(env.setVccint(1.06));
    // The refused 1.06 brings back 0.9, the released part's default, although that is below the
    // range's own minimum of 0.95.
    EXPECT_EQ(env.getVccint(), 0.9);

    env.deleteAllPointers();  // twice is harmless
    // A released environment can be used again: setPartName builds everything anew.
    EXPECT_TRUE(env.setPartName("envtest-1"));
    EXPECT_NE(env.getBRAMCapTable(), nullptr);
}

// A null key drops the table that was there instead of keeping it, while the family name stays.
// Callers must expect a null table even with a part set.
TEST_F(PowerEnvTest, BuildTableWithoutKeyLeavesNoTable) {
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("envtest-1"));
    env.buildBRAMCapTable(nullptr);
    EXPECT_EQ(env.getBRAMCapTable(), nullptr);
    EXPECT_STREQ(env.getFamilyName(), "corvane5");
}

// A model bound to `env` that works out a non-zero power: the table, family
// and Vccint that the environment shares are alive.
double powerThrough(PowerEnvImp& env) {
    PowerBram_ModelImp model;
    // Binding comes first because the mode and the width are checked against the environment's
    // table. The checks are EXPECT since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(model.setPowerEnv(&env));
    EXPECT_TRUE(model.setBramMode(Tessarel::RAMB36));
    EXPECT_TRUE(model.setPortAReadBitWidth(18));
    EXPECT_TRUE(model.setPortAClockFreq(100.0));
    return model.getTotalPower();
}

TEST_F(PowerEnvTest, CopiesShareThePartAndOutliveTheirSource) {
    // Held by pointer so that the source can be destroyed while its copies are still in use.
    auto source = std::make_unique<PowerEnvImp>();
    ASSERT_TRUE(source->setPartName("envtest-1l"));
    ASSERT_TRUE(source->setVccint(1.01));
    const BRAMCapTable* const table = source->getBRAMCapTable();
    const double power = powerThrough(*source);
    // Without this, the later comparisons could pass on two zeros and prove nothing.
    ASSERT_GT(power, 0.0);

    PowerEnvImp constructed(*source);
    PowerEnvImp assigned;
    ASSERT_TRUE(assigned.setPartName("envtest4-2"));  // released by the assignment
    assigned = *source;
    // From here on, only the two copies keep the table alive.
    source.reset();

    for (PowerEnvImp* copy : {&constructed, &assigned}) {
        EXPECT_STREQ(copy->getFamilyName(), "corvane5");
        // The same address means the copies share one table instead of each building its own.
        EXPECT_EQ(copy->getBRAMCapTable(), table);
        EXPECT_EQ(TessarelImpl::EnvAccess::familyFlags(*copy),
                  unsigned{TessarelImpl::kFamilyFlagCorvane5});
        EXPECT_EQ(copy->getVccint(), 1.01);
        EXPECT_EQ(copy->getDefaultVccint(), 0.9);
        // Exact equality is right here: the same table, voltage and settings go through the same
        // arithmetic.
        EXPECT_EQ(powerThrough(*copy), power);
    }

    // One copy letting the part go leaves the other's intact.
    constructed.deleteAllPointers();
    EXPECT_EQ(assigned.getBRAMCapTable(), table);
    EXPECT_EQ(powerThrough(assigned), power);

    // The reference allows a self-assignment that compilers do not warn about. An assignment that
    // released its own part before taking the source's would lose the table here.
    PowerEnvImp& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.getBRAMCapTable(), table);
}

// The caller owns what the factory returns. The unique_ptr deletes it as a PowerEnvIntf, which
// requires a virtual destructor in the interface.
TEST_F(PowerEnvTest, FactoryEnvironmentIsDeletedThroughTheInterface) {
    std::unique_ptr<PowerEnvIntf> env(PowerEnvIntf::createPowerEnvIntf());
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(env->setPartName("envtest-1"));
    EXPECT_TRUE(env->setVccint(0.95));
}

}  // namespace
