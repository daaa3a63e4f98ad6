// Repeated calculations reuse the table lookups of the previous one. The
// reuse must never show: after any change a calculated model gives what a
// fresh model with the same parameters gives, and lookups that print do so
// on every calculation.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/ModelFixture.h"
#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::deviceJson;
using TessarelImpl::test::ModelPart;
using TessarelImpl::test::ScopedDeviceText;

// The two ports differ in widths, clocks, rates and write modes. A case below can therefore move
// one port's field to a new value, and a mix-up of the ports would change the power.
const Tessarel::BRAM_PARAMETERS kBase{18,
                                      18,
                                      36,
                                      36,
                                      0.4,
                                      200.0,
                                      150.0,
                                      0.9,
                                      0.8,
                                      0.3,
                                      0.2,
                                      Tessarel::RAMB18,
                                      Tessarel::BRAM_ECC_ENC,
                                      Tessarel::WRITE_FIRST,
                                      Tessarel::READ_FIRST};

// The total of a model that never calculated before.
double freshTotalW(PowerEnvImp& env, const Tessarel::BRAM_PARAMETERS& params) {
    PowerBram_ModelImp fresh;
    // The function returns a value, so ASSERT_TRUE cannot be used here. EXPECT_TRUE marks the test
    // as failed and goes on.
    EXPECT_TRUE(fresh.setPowerEnv(&env));
    fresh.setBramParameters(params);
    return fresh.getTotalPower();
}

// For each input, a model that has already calculated is changed and must then agree exactly with
// a model that never held the old values. A copy taken before the change has to pass the same
// check.
TEST(ResolvedLookupsTest, EveryLookupInputChangeIsSeen) {
    struct Case {
        const char* what;
        std::function<void(Tessarel::BRAM_PARAMETERS&)> change;
    };
    // Each case moves exactly one field away from kBase, for example the port A read width from 18
    // to 36 or the port B clock from 150 to 75. A lookup that fails to notice that one field is
    // then the only possible cause of a difference.
    const Case cases[] = {
        {"mode", [](auto& p) { p.bramMode = Tessarel::RAMB36; }},
        {"port A write mode", [](auto& p) { p.portAWriteMode = Tessarel::READ_FIRST; }},
        {"port B write mode", [](auto& p) { p.portBWriteMode = Tessarel::WRITE_FIRST; }},
        {"ECC", [](auto& p) { p.eccConfigMode = Tessarel::BRAM_ECC; }},
        {"no ECC", [](auto& p) { p.eccConfigMode = Tessarel::BRAM_ECC_NONE; }},
        {"port A read width", [](auto& p) { p.portAReadBitWidth = 36; }},
        {"port A write width", [](auto& p) { p.portAWriteBitWidth = 36; }},
        {"port B read width", [](auto& p) { p.portBReadBitWidth = 18; }},
        {"port B write width", [](auto& p) { p.portBWriteBitWidth = 18; }},
        {"clock", [](auto& p) { p.portBClockFreq = 75.0; }},
    };
    ModelPart part("pelmora");
    const double baseW = freshTotalW(part.env, kBase);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        ASSERT_TRUE(model.setBramParameters(kBase));
        ASSERT_EQ(model.getTotalPower(), baseW);
        // The second calculation runs with nothing changed, so it is the one that can reuse
        // lookups, and it must give the same double. The copy is made after it, when there is
        // something to take over.
        ASSERT_EQ(model.getTotalPower(), baseW);
        PowerBram_ModelImp copy(model);

        Tessarel::BRAM_PARAMETERS changed = kBase;
        c.change(changed);
        const double expectedW = freshTotalW(part.env, changed);
        ASSERT_NE(expectedW, baseW) << "the change must matter for the test to mean anything";
        ASSERT_TRUE(model.setBramParameters(changed));
        EXPECT_EQ(model.getTotalPower(), expectedW);
        // By now the original has calculated with the changed values. The copy must reach the same
        // result by itself, whatever it took over when it was made.
        ASSERT_TRUE(copy.setBramParameters(changed));
        EXPECT_EQ(copy.getTotalPower(), expectedW);
    }
}

// After its setup the model is not touched again. The part and Vccint change in the environment
// alone, so the model has to notice them at its next getTotalPower().
TEST(ResolvedLookupsTest, NewTableOrVccintOfTheEnvironmentIsSeen) {
    ModelPart part("corvane4");
    // A second part of the same family whose capacitances are all higher.
    ScopedDeviceText other(
        deviceJson(
            "other-part", "corvane4",
            R"({"NUM_BRAM_DATA_ROWS": "2", "BRAM_WIDTHS": "0,18,36", "BRAM_DATA": )"
            R"("RAMB18_WRITE_FIRST,500,600,500,600,510,610:RAMB18_READ_FIRST,520,620,520,620,530,630", )"
            R"("BRAM_ECC_ENC": "11,13"})",
            R"({"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1", "DEFAULT_VCCINT": "1.0"})"),
        "other-device");

    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&part.env));
    ASSERT_TRUE(model.setBramParameters(kBase));
    const double firstW = model.getTotalPower();
    ASSERT_EQ(model.getTotalPower(), firstW);

    // The old table goes before the new one is built, perhaps at its address.
    ASSERT_TRUE(part.env.setPartName("other-part"));
    // The expected value comes from a fresh model on the same environment, which now holds the
    // other part.
    const double otherW = freshTotalW(part.env, kBase);
    ASSERT_NE(otherW, firstW);
    EXPECT_EQ(model.getTotalPower(), otherW);

    // Going back must give the first power again to the last bit. Lookups kept from other-part
    // would show here.
    ASSERT_TRUE(part.env.setPartName("model-part"));
    EXPECT_EQ(model.getTotalPower(), firstW);

    // This time the part stays and the voltage alone changes.
    ASSERT_TRUE(part.env.setVccint(1.1));
    EXPECT_EQ(model.getTotalPower(), freshTotalW(part.env, kBase));
}

// A failed lookup must not be reused silently. One calculation prints its line twice, and the next
// calculation with nothing changed must print both lines again.
TEST(ResolvedLookupsTest, LookupMessagesComeWithEveryCalculation) {
    struct Case {
        const char* what;
        Tessarel::BRAM_MODE mode;
        Tessarel::BRAM_WRITE_MODE portAWriteMode;
        const char* messages;  // of one calculation
    };
    // The table has neither RAMB18_NO_CHANGE nor RAMB18, and no RAMB18SDP.
    const Case cases[] = {
        {"configuration mode missing", Tessarel::RAMB18, Tessarel::NO_CHANGE,
         "ERROR: Config Mode RAMB18_NO_CHANGE is not found in the cap Table\n"
         "ERROR: Config Mode RAMB18_NO_CHANGE is not found in the cap Table\n"},
        {"mode missing", Tessarel::RAMB18SDP, Tessarel::WRITE_FIRST,
         "Error:  Invalid bram Mode.\nError:  Invalid bram Mode.\n"},
    };
    ModelPart part("corvane5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        Tessarel::BRAM_PARAMETERS params = kBase;
        params.bramMode = c.mode;
        params.portAWriteMode = c.portAWriteMode;
        // kBase has 36 for port B. With 18 both ports have the same widths, which leaves the mode
        // or the port A write mode as what the case is about.
        params.portBReadBitWidth = 18;
        params.portBWriteBitWidth = 18;
        {
            // Setting the parameters may print messages of its own. They are caught in this inner
            // scope and dropped at its end, so that the capture below holds those of the
            // calculation alone.
            CapturedMessages setup;
            model.setBramParameters(params);
        }
        CapturedMessages messages;
        const double firstW = model.getTotalPower();
        EXPECT_EQ(messages.text(), c.messages);
        // Without this the text would hold both calculations, four lines instead of two.
        messages.clear();
        EXPECT_EQ(model.getTotalPower(), firstW);
        EXPECT_EQ(messages.text(), c.messages);
    }
}

}  // namespace
