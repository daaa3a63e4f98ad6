// The model's state: initial values, binding to an environment, the setters
// with their bounds, fallbacks and messages, the whole-record setter and
// copies.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "model/ModelFixture.h"
#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::expectedReport;
using TessarelImpl::test::ModelPart;
using TessarelImpl::test::reportField;
using TessarelImpl::test::reportOf;
using TessarelImpl::test::ReportValues;

// setPortBitWidth belongs to the implementation only.
template <typename T, typename = void>
struct HasSetPortBitWidth : std::false_type {};
// Chosen when the call compiles with an int lvalue, which the method needs because it takes its
// width by reference. Otherwise the substitution fails silently and the false case above remains.
template <typename T>
struct HasSetPortBitWidth<
    T, std::void_t<decltype(std::declval<T&>().setPortBitWidth(std::declval<int&>()))>>
    : std::true_type {};
// Both directions are pinned: tests may override the width check through the implementation, while
// users of the interface do not see it.
static_assert(HasSetPortBitWidth<PowerBram_ModelImp>::value, "reachable through the model");
static_assert(!HasSetPortBitWidth<PowerBram_ModelIntf>::value, "not part of the interface");

// Compared with the captured text character by character, so these must stay exactly as the
// library prints them.
constexpr const char kNoTable[] = "Internal:  Bram Capacitance Table is ot initialized!!!\n";
constexpr const char kNoEnv[] = "Internal:  Power Environmen is not initialized!!!\n";

TEST(ModelStateTest, NewModelIsUnboundWithDefaultRates) {
    std::unique_ptr<PowerBram_ModelIntf> created(PowerBram_ModelIntf::createBramModel());
    ASSERT_NE(created, nullptr);
    // A cast to a reference throws if the factory made some other type, which fails the test at
    // this point. The report helpers take the implementation type.
    PowerBram_ModelImp& model = dynamic_cast<PowerBram_ModelImp&>(*created);
    // With no environment the report shows 0 V.
    EXPECT_EQ(reportOf(model), expectedReport({}));
}

// Without an environment a width is stored although the setter returns false, but a refused mode
// leaves the name empty. Rates and write modes need no environment and succeed without a message.
TEST(ModelStateTest, UnboundModelStoresWidthsUncheckedAndRefusesModes) {
    PowerBram_ModelImp model;
    {
        // The inner scope ends this capture before reportField opens its own.
        CapturedMessages messages;
        EXPECT_FALSE(model.setPortAReadBitWidth(36));
        EXPECT_EQ(messages.text(), kNoEnv);
        messages.clear();
        EXPECT_FALSE(model.setBramMode(Tessarel::RAMB36));
        EXPECT_EQ(messages.text(), kNoTable);
        messages.clear();
        EXPECT_TRUE(model.setToggleRate(0.25));
        EXPECT_TRUE(model.setPortBWriteMode(Tessarel::NO_CHANGE));
        EXPECT_EQ(messages.text(), "");
    }
    EXPECT_EQ(reportField(model, "Read Bit WidthA   "), "36");
    EXPECT_EQ(reportField(model, "Bram Mode:   "), "");
}

// Stands for an environment that this library did not make.
class ForeignEnv : public PowerEnvIntf {
public:
    // Both methods report success, so a refusal can only come from the type of the environment and
    // not from a failed call.
    bool setVccint(double) override { return true; }
    bool setPartName(const char*) override { return true; }
};

TEST(ModelStateTest, BindingRefusesNullAndForeignEnvironments) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB36));
    ASSERT_TRUE(model.setToggleRate(0.25));
    // Taken after a mode and a rate were set, so that a refused binding which reset anything would
    // change the report.
    const std::string before = reportOf(model);

    ForeignEnv foreign;
    struct Case {
        PowerEnvIntf* env;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "Error: Power environment is NULL\n"},
        {&foreign, "Error: Power environment is not a PowerEnvImp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CapturedMessages messages;
        EXPECT_FALSE(model.setPowerEnv(c.env));
        // Checked before reportOf, whose own capture ends this one.
        EXPECT_EQ(messages.text(), c.message);
        EXPECT_EQ(reportOf(model), before);
        // Still bound to the part: the mode is checked against its table.
        EXPECT_TRUE(model.setBramMode(Tessarel::RAMB36));
    }
}

// The return value alone does not tell whether binding took place: it is false here, yet the
// environment is kept. Only the reset of the parameters is skipped, because the default widths
// come from the table.
TEST(ModelStateTest, BindingWithoutTableBindsButResetsNothing) {
    PowerEnvImp emptyEnv;
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setToggleRate(0.25));

    {
        CapturedMessages messages;
        EXPECT_FALSE(model.setPowerEnv(&emptyEnv));
        EXPECT_EQ(messages.text(), kNoTable);
        // Bound: the width setters now miss the table, not the environment.
        messages.clear();
        // Refused, but the width is stored as given; the report below shows 9.
        EXPECT_FALSE(model.setPortBReadBitWidth(9));
        EXPECT_EQ(messages.text(), kNoTable);
    }
    // The rate set before binding survives, and the write mode is still empty instead of the
    // WRITE_FIRST that a full binding sets.
    EXPECT_EQ(reportField(model, "Toggle Rate  "), "0.250000");
    EXPECT_EQ(reportField(model, "Write ModeA  "), "");
    EXPECT_EQ(reportField(model, "Read Bit WidthB   "), "9");
    // The report reads the bound environment's Vccint.
    EXPECT_EQ(reportField(model, "Vccint "), "1.000000");
}

TEST(ModelStateTest, BindingResetsPortParametersAndPowers) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    // The widths, the write modes and the ECC configuration all differ from what binding sets, so
    // a field that the reset missed shows in the report.
    Tessarel::BRAM_PARAMETERS params{18,
                                     36,
                                     9,
                                     4,
                                     0.3,
                                     250,
                                     120,
                                     0.9,
                                     0.8,
                                     0.2,
                                     0.1,
                                     Tessarel::RAMB36,
                                     Tessarel::BRAM_ECC_ENC,
                                     Tessarel::READ_FIRST,
                                     Tessarel::NO_CHANGE};
    ASSERT_TRUE(model.setBramParameters(params));
    // Figures above zero come first, so that the zeros after the second binding prove a reset and
    // not a calculation that did nothing.
    ASSERT_GT(model.getTotalPower(), 0.0);
    ASSERT_GT(model.getPortAPower(), 0.0);
    ASSERT_GT(model.getPortBPower(), 0.0);
    ASSERT_GT(model.getRoutingPower(), 0.0);

    // Binding to the environment that is already set is not a shortcut: it resets everything just
    // as a new one would.
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    EXPECT_EQ(model.getPortAPower(), 0.0);
    EXPECT_EQ(model.getPortBPower(), 0.0);
    EXPECT_EQ(model.getRoutingPower(), 0.0);

    // The mode and the breakdown row stay; everything else is reset, the
    // widths to RAMB36's smallest allowed width.
    const std::string report = reportOf(model);
    // Only the fields that differ from an unbound model are filled in; the defaults of
    // ReportValues stand for the rest.
    ReportValues bound;
    bound.mode = "RAMB36";
    bound.vccintV = 1.0;
    bound.readWidthA = bound.writeWidthA = bound.readWidthB = bound.writeWidthB = 1;
    bound.writeModeA = bound.writeModeB = "WRITE_FIRST";
    const std::string expected = expectedReport(bound);  // without the breakdown row
    // The model has calculated before, so its report contains a breakdown row, which the expected
    // text lacks. Each text is cut where the two part: the report at VCCINT:, the expected one at
    // its first run of stars.
    EXPECT_EQ(report.substr(0, report.find("VCCINT:")), expected.substr(0, expected.find("****")));
    std::vector<Power_Intf> rows;
    ASSERT_TRUE(model.getDetailedPower(rows));
    // The row of the calculation before the binding is still there, although the port and routing
    // powers now read 0.
    EXPECT_EQ(rows.size(), 1u);

    // Binding again resets a changed name next to one already at its
    // default, and the calculation then is a fresh model's.
    ASSERT_TRUE(model.setPortBWriteMode(Tessarel::NO_CHANGE));
    ASSERT_TRUE(model.setBramEccConfigMode(Tessarel::BRAM_ECC));
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    EXPECT_EQ(reportField(model, "Write ModeA  "), "WRITE_FIRST");
    EXPECT_EQ(reportField(model, "Write ModeB  "), "WRITE_FIRST");
    EXPECT_EQ(reportField(model, "Ecc Config Mode "), "");
    ASSERT_TRUE(model.setBramParameters(params));
    PowerBram_ModelImp fresh;
    ASSERT_TRUE(fresh.setPowerEnv(&part.env));
    ASSERT_TRUE(fresh.setBramParameters(params));
    // Exact equality is intended: the same inputs must give the same double, whatever the model
    // had looked up before it was bound again.
    EXPECT_EQ(model.getTotalPower(), fresh.getTotalPower());
}

// Rates have an upper bound of 1.0 and no lower one, so -3.0 is stored as it is. A refused rate
// does not keep the old value but becomes 0.5. The two clock setters have no bound at all and take
// -5 as well as 10000.
TEST(ModelStateTest, RateSettersAcceptAtMostOneAndFallBackToHalf) {
    using Setter = bool (PowerBram_ModelImp::*)(double);
    struct Case {
        Setter setter;
        const char* label;  // report line of the rate
        double rate;
        bool accepted;
        const char* message;
        const char* stored;
    };
    // Every comparison with NaN is false, so a check written as rate > 1 would let it through. The
    // setters must refuse it like any rate above 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* const toggle = "Warning. Can not set toggle rate to greater than 1.0\n";
    const char* const enable = "Warning:  Can not set enable rate to greater than 1.0\n";
    // The two write rate messages differ in one word, so each port's setter has to be checked
    // against its own text.
    const char* const writeA = "Warning:  Can not set the write rate to greater than 1.0\n";
    const char* const writeB = "Warning:  Can not set write rate to greater than 1.0\n";
    const Case cases[] = {
        {&PowerBram_ModelImp::setToggleRate, "Toggle Rate  ", 1.0, true, "", "1.000000"},
        {&PowerBram_ModelImp::setToggleRate, "Toggle Rate  ", -3.0, true, "", "-3.000000"},
        {&PowerBram_ModelImp::setToggleRate, "Toggle Rate  ", 1.01, false, toggle, "0.500000"},
        {&PowerBram_ModelImp::setToggleRate, "Toggle Rate  ", nan, false, toggle, "0.500000"},
        {&PowerBram_ModelImp::setPortAEnableRate, "Enable RateA ", 0.0, true, "", "0.000000"},
        {&PowerBram_ModelImp::setPortAEnableRate, "Enable RateA ", 1.5, false, enable, "0.500000"},
        {&PowerBram_ModelImp::setPortAEnableRate, "Enable RateA ", inf, false, enable, "0.500000"},
        {&PowerBram_ModelImp::setPortAWriteRate, "Write RateA  ", 0.75, true, "", "0.750000"},
        {&PowerBram_ModelImp::setPortAWriteRate, "Write RateA  ", 2.0, false, writeA, "0.500000"},
        {&PowerBram_ModelImp::setPortAWriteRate, "Write RateA  ", nan, false, writeA, "0.500000"},
        {&PowerBram_ModelImp::setPortBEnableRate, "Enable RateB ", 1.0, true, "", "1.000000"},
        {&PowerBram_ModelImp::setPortBEnableRate, "Enable RateB ", 2.0, false, enable, "0.500000"},
        {&PowerBram_ModelImp::setPortBWriteRate, "Write RateB  ", -0.5, true, "", "-0.500000"},
        {&PowerBram_ModelImp::setPortBWriteRate, "Write RateB  ", 2.0, false, writeB, "0.500000"},
        {&PowerBram_ModelImp::setPortAClockFreq, "Clock FreqA  ", -5.0, true, "", "-5.000000 MHz"},
        {&PowerBram_ModelImp::setPortBClockFreq, "Clock FreqB  ", 1e4, true, "",
         "10000.000000 MHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + std::to_string(c.rate));
        PowerBram_ModelImp model;
        ASSERT_TRUE((model.*c.setter)(0.25));  // the fallback must replace it
        CapturedMessages messages;
        EXPECT_EQ((model.*c.setter)(c.rate), c.accepted);
        // Compared before reportField, which captures messages itself and so ends this capture.
        EXPECT_EQ(messages.text(), c.message);
        EXPECT_EQ(reportField(model, c.label), c.stored);
    }
}

TEST(ModelStateTest, ModeSetterStoresTheNameBeforeCheckingIt) {
    struct Case {
        Tessarel::BRAM_MODE mode;
        bool accepted;
        const char* message;
        const char* stored;
    };
    // RAMB18SDP is a valid enumerator for which the test part has no row: its name is stored and
    // then refused. The values 13 and -1 have no name, so an empty one is stored and two messages
    // appear, one for the enumerator and one for the check against the table.
    const Case cases[] = {
        {Tessarel::RAMB36, true, "", "RAMB36"},
        {Tessarel::FIFO36, true, "", "FIFO36"},
        {Tessarel::RAMB18SDP, false, "Error:  Invalid bram Mode RAMB18SDP\n", "RAMB18SDP"},
        {static_cast<Tessarel::BRAM_MODE>(13), false,
         "Error: Invalid BRAM mode eumerator \nError:  Invalid bram Mode \n", ""},
        {static_cast<Tessarel::BRAM_MODE>(-1), false,
         "Error: Invalid BRAM mode eumerator \nError:  Invalid bram Mode \n", ""},
    };
    ModelPart part("corvane5");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        // A valid mode first, so that the stored text shows whether the refused one replaced it.
        ASSERT_TRUE(model.setBramMode(Tessarel::RAMB9));
        CapturedMessages messages;
        EXPECT_EQ(model.setBramMode(c.mode), c.accepted);
        EXPECT_EQ(messages.text(), c.message);
        EXPECT_EQ(reportField(model, "Bram Mode:   "), c.stored);
    }
}

TEST(ModelStateTest, WriteModeAndEccSettersStoreNamesSilently) {
    struct Case {
        // The setters take different enumeration types, so a function object gives the table one
        // common type for them.
        std::function<bool(PowerBram_ModelImp&)> set;
        const char* label;
        const char* stored;
    };
    using Tessarel::BRAM_ECC_CONFIG_MODE;
    using Tessarel::BRAM_WRITE_MODE;
    // A mode of none and a value outside the enumeration both end as an empty name, without a
    // message and with true returned. These setters therefore cannot tell the caller about a bad
    // value.
    const Case cases[] = {
        {[](PowerBram_ModelImp& m) { return m.setPortAWriteMode(Tessarel::READ_FIRST); },
         "Write ModeA  ", "READ_FIRST"},
        {[](PowerBram_ModelImp& m) { return m.setPortAWriteMode(Tessarel::WRITE_MODE_NONE); },
         "Write ModeA  ", ""},
        {[](PowerBram_ModelImp& m) { return m.setPortAWriteMode(BRAM_WRITE_MODE(7)); },
         "Write ModeA  ", ""},
        {[](PowerBram_ModelImp& m) { return m.setPortBWriteMode(Tessarel::NO_CHANGE); },
         "Write ModeB  ", "NO_CHANGE"},
        {[](PowerBram_ModelImp& m) { return m.setPortBWriteMode(BRAM_WRITE_MODE(-1)); },
         "Write ModeB  ", ""},
        {[](PowerBram_ModelImp& m) { return m.setBramEccConfigMode(Tessarel::BRAM_ECC_SCRUB); },
         "Ecc Config Mode ", "BRAM_ECC_SCRUB"},
        {[](PowerBram_ModelImp& m) { return m.setBramEccConfigMode(Tessarel::BRAM_ECC_NONE); },
         "Ecc Config Mode ", ""},
        {[](PowerBram_ModelImp& m) { return m.setBramEccConfigMode(BRAM_ECC_CONFIG_MODE(13)); },
         "Ecc Config Mode ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + c.stored);
        PowerBram_ModelImp model;
        // Each name starts out non-empty and different from what the cases store, so that a setter
        // which did nothing would be noticed.
        ASSERT_TRUE(model.setPortAWriteMode(Tessarel::NO_CHANGE));
        ASSERT_TRUE(model.setPortBWriteMode(Tessarel::READ_FIRST));
        ASSERT_TRUE(model.setBramEccConfigMode(Tessarel::BRAM_ECC));
        CapturedMessages messages;
        EXPECT_TRUE(c.set(model));
        EXPECT_EQ(messages.text(), "");
        EXPECT_EQ(reportField(model, c.label), c.stored);
    }
}

// Only the upper limit is checked. For RAMB36, 8 is not a listed width and -4 is no width at all,
// yet both are stored because they do not exceed 36; 40 does and becomes 1, the smallest allowed
// width. The error text lists the widths when a mode has several and names the limit when it has
// one.
TEST(ModelStateTest, WidthSettersFallBackToTheModeDefault) {
    using Setter = bool (PowerBram_ModelImp::*)(int);
    struct Case {
        Tessarel::BRAM_MODE mode;
        Setter setter;
        const char* label;
        int width;
        bool accepted;
        const char* message;
        const char* stored;
    };
    // corvane5: RAMB36 allows 1 2 4 9 18 36, RAMB9 allows 72 alone. A width
    // up to the largest allowed one is accepted as it is.
    const Case cases[] = {
        {Tessarel::RAMB36, &PowerBram_ModelImp::setPortAReadBitWidth, "Read Bit WidthA   ", 36,
         true, "", "36"},
        {Tessarel::RAMB36, &PowerBram_ModelImp::setPortAWriteBitWidth, "Write Bit WidthA   ", 8,
         true, "", "8"},
        {Tessarel::RAMB36, &PowerBram_ModelImp::setPortBReadBitWidth, "Read Bit WidthB   ", -4,
         true, "", "-4"},
        {Tessarel::RAMB36, &PowerBram_ModelImp::setPortBWriteBitWidth, "Write Bit WidthB   ", 40,
         false,
         "ERROR: Invalid BRAM width 40 for the mode RAMB36. Configured Widths are 1 2 4 9 18 36 .\n"
         "Warning: Setting it to mode default of 1.\n",
         "1"},
        {Tessarel::RAMB9, &PowerBram_ModelImp::setPortAReadBitWidth, "Read Bit WidthA   ", 80,
         false,
         "ERROR: Invalid BRAM width 80 for the mode RAMB9. it should be less than or equal to 72.\n"
         "Warning: Setting it to mode default of 72.\n",
         "72"},
        {Tessarel::RAMB9, &PowerBram_ModelImp::setPortBWriteBitWidth, "Write Bit WidthB   ", 36,
         true, "", "36"},
    };
    ModelPart part("corvane5");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + std::to_string(c.width));
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        // The mode has to be set before the width, because it determines the limit and the
        // default.
        ASSERT_TRUE(model.setBramMode(c.mode));
        CapturedMessages messages;
        EXPECT_EQ((model.*c.setter)(c.width), c.accepted);
        EXPECT_EQ(messages.text(), c.message);
        EXPECT_EQ(reportField(model, c.label), c.stored);
    }
}

// With a table but no mode there are no widths to choose from, so any default is 0 and only the
// warning is printed. An unbound model, in contrast, keeps the width it was given.
TEST(ModelStateTest, WidthBeforeModeFallsBackToZero) {
    ModelPart part("corvane5");
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    CapturedMessages messages;
    EXPECT_FALSE(model.setPortAReadBitWidth(18));
    EXPECT_EQ(messages.text(), "Warning: Setting it to mode default of 0.\n");
    EXPECT_EQ(reportField(model, "Read Bit WidthA   "), "0");
}

// Records the widths that reach setPortBitWidth and replaces them.
class WidthSpy : public PowerBram_ModelImp {
public:
    // The width comes by reference, so the check can replace what the setter will store. Adding
    // 1000 makes that visible: a setter that stored its own argument would report 1 instead of
    // 1001.
    bool setPortBitWidth(int& widthBits) override {
        seen += std::to_string(widthBits) + " ";
        widthBits += 1000;
        return true;
    }
    // The widths in the order of the calls, each followed by a blank.
    std::string seen;
};

TEST(ModelStateTest, WidthSettersGoThroughTheVirtualCheck) {
    // No environment is set, so the library's own check would return false. The setters return
    // true here only because they pass on the result of the override.
    WidthSpy model;
    EXPECT_TRUE(model.setPortAReadBitWidth(1));
    EXPECT_TRUE(model.setPortAWriteBitWidth(2));
    EXPECT_TRUE(model.setPortBReadBitWidth(3));
    EXPECT_TRUE(model.setPortBWriteBitWidth(4));
    // One call for each setter, with the width as the caller gave it.
    EXPECT_EQ(model.seen, "1 2 3 4 ");
    EXPECT_EQ(reportField(model, "Read Bit WidthA   "), "1001");
    EXPECT_EQ(reportField(model, "Write Bit WidthA   "), "1002");
    EXPECT_EQ(reportField(model, "Read Bit WidthB   "), "1003");
    EXPECT_EQ(reportField(model, "Write Bit WidthB   "), "1004");
}

// The record setter does not stop at the first refusal. It applies the remaining fields, each with
// its own fallback, and returns false if one of them was refused.
TEST(ModelStateTest, ParameterRecordFeedsEverySetterEvenAfterAFailure) {
    ModelPart part("corvane5");
    struct Case {
        const char* what;
        Tessarel::BRAM_MODE mode;
        double portAEnableRate;
        bool accepted;
        const char* message;
        const char* storedMode;
        const char* storedEnableA;
        const char* storedWidthA;  // validated against the stored mode
    };
    // The case of mode 13 also pins an order: the mode is applied before the widths. Its name is
    // empty by then, so the four widths fall back to 0 with a warning each. Were the widths set
    // first, they would be checked against the mode left from before.
    const Case cases[] = {
        {"all valid", Tessarel::RAMB36, 0.9, true, "", "RAMB36", "0.900000", "18"},
        {"enable rate 1.5", Tessarel::RAMB36, 1.5, false,
         "Warning:  Can not set enable rate to greater than 1.0\n", "RAMB36", "0.500000", "18"},
        {"mode 13", static_cast<Tessarel::BRAM_MODE>(13), 0.9, false,
         "Error: Invalid BRAM mode eumerator \n"
         "Error:  Invalid bram Mode \n"
         "Warning: Setting it to mode default of 0.\n"
         "Warning: Setting it to mode default of 0.\n"
         "Warning: Setting it to mode default of 0.\n"
         "Warning: Setting it to mode default of 0.\n",
         "", "0.900000", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        // Fields 13 to 15 are the ECC mode, then the write modes of A and B.
        const Tessarel::BRAM_PARAMETERS params{18,
                                               36,
                                               9,
                                               4,
                                               0.3,
                                               250,
                                               120,
                                               c.portAEnableRate,
                                               0.8,
                                               0.2,
                                               0.1,
                                               c.mode,
                                               Tessarel::BRAM_ECC_DEC,
                                               Tessarel::READ_FIRST,
                                               Tessarel::NO_CHANGE};
        // Opened after the binding, so the text holds the messages of the record setter alone.
        CapturedMessages messages;
        EXPECT_EQ(model.setBramParameters(params), c.accepted);
        EXPECT_EQ(messages.text(), c.message);

        EXPECT_EQ(reportField(model, "Bram Mode:   "), c.storedMode);
        EXPECT_EQ(reportField(model, "Enable RateA "), c.storedEnableA);
        EXPECT_EQ(reportField(model, "Read Bit WidthA   "), c.storedWidthA);
        // From here on the expected values are the same for each case, because a refused mode or
        // enable rate must not affect the other fields.
        EXPECT_EQ(reportField(model, "Toggle Rate  "), "0.300000");
        EXPECT_EQ(reportField(model, "Clock FreqA  "), "250.000000 MHz");
        EXPECT_EQ(reportField(model, "Clock FreqB  "), "120.000000 MHz");
        EXPECT_EQ(reportField(model, "Enable RateB "), "0.800000");
        EXPECT_EQ(reportField(model, "Write RateA  "), "0.200000");
        EXPECT_EQ(reportField(model, "Write RateB  "), "0.100000");
        EXPECT_EQ(reportField(model, "Ecc Config Mode "), "BRAM_ECC_DEC");
        EXPECT_EQ(reportField(model, "Write ModeA  "), "READ_FIRST");
        EXPECT_EQ(reportField(model, "Write ModeB  "), "NO_CHANGE");
    }
}

TEST(ModelStateTest, CopiesOwnTheirNamesAndShareTheEnvironment) {
    ModelPart part("corvane5");
    // Held by pointer so that the source can be destroyed while its copies are still in use.
    auto source = std::make_unique<PowerBram_ModelImp>();
    ASSERT_TRUE(source->setPowerEnv(&part.env));
    ASSERT_TRUE(source->setBramParameters({18, 36, 9, 4, 0.3, 250, 120, 0.9, 0.8, 0.2, 0.1,
                                           Tessarel::RAMB36, Tessarel::BRAM_ECC_ENC,
                                           Tessarel::READ_FIRST, Tessarel::NO_CHANGE}));
    // Calculated before copying, so that the copies also have to take over the powers and the
    // breakdown row that the report shows.
    const double totalW = source->getTotalPower();
    ASSERT_GT(totalW, 0.0);
    const std::string sourceReport = reportOf(*source);

    PowerBram_ModelImp constructed(*source);
    PowerBram_ModelImp assigned;
    // Gives the target a clock of its own, which the assignment must overwrite with 250.
    ASSERT_TRUE(assigned.setPortAClockFreq(7.0));
    assigned = *source;
    EXPECT_EQ(reportOf(constructed), sourceReport);
    EXPECT_EQ(reportOf(assigned), sourceReport);

    // Changing a copy leaves the source alone.
    ASSERT_TRUE(constructed.setBramMode(Tessarel::FIFO36));
    EXPECT_EQ(reportOf(*source), sourceReport);

    // The copies outlive the source and still see the environment.
    source.reset();
    // A copy that still referred to names inside the source would read freed memory here. The
    // total is compared before the voltage changes, since the power depends on it.
    EXPECT_EQ(assigned.getTotalPower(), totalW);
    // One change reaches both copies, because they refer to the same environment and do not have
    // one of their own. It has to outlive them, as it does here by being declared first.
    ASSERT_TRUE(part.env.setVccint(1.1));
    EXPECT_EQ(reportField(assigned, "Vccint "), "1.100000");
    EXPECT_EQ(reportField(constructed, "Vccint "), "1.100000");

    const std::string before = reportOf(assigned);
    // Going through a reference avoids the warning that some compilers give for a plain
    // self-assignment. The object must come out of it unchanged.
    PowerBram_ModelImp& alias = assigned;
    assigned = alias;
    EXPECT_EQ(reportOf(assigned), before);
}

}  // namespace
