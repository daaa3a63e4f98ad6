// The SAIF reader against hand-written files of the format's grammar: nested
// and escaped instance names, bit-blasted vectors, keywords it reads past,
// the time-based rates, and the files it refuses.

#include <gtest/gtest.h>

#include <string>

#include "Activity.h"

namespace {

using namespace TessarelActivity;

// Feeds SAIF text held in memory to readActivityText and checks both outcomes: a good file gives
// found signals and rates, a bad one an ActivityError with the expected text. The good text serves
// both tests, because two of the bad cases are made by cutting or extending it. A change to its
// number of lines or to its last parenthesis therefore changes the messages expected further down.
const std::string kSaif = R"((SAIFILE
 (SAIFVERSION "2.0") (DIRECTION "backward") (DESIGN "tb")
 (DATE "Mon Jan  1 00:00:00 2026") (VENDOR "x") (DIVIDER / )
 (TIMESCALE 1 ns) (DURATION 1000)
 (INSTANCE tb
   (NET (clk (T0 500) (T1 500) (TC 2000)))
   (INSTANCE u\.ram
     (PORT
       (CLKA (T0 500) (T1 500) (TX 0) (TC 200) (IG 0))
       (en_a (T0 250) (T1 750) (TC 40))
       (we_a\[0\] (T0 750) (T1 250) (TC 30))
       (we_a\[1\] (T0 750) (T1 250) (TC 30) (TZ 0) (TB 0))
       (din_a\[0\] (T0 500) (T1 500) (TC 30))
       (din_a\[1\] (T0 500) (T1 500) (TC 45))
       (dout_a (T0 500) (T1 500) (TC 30))
     )
     (INSTANCE inner (NET (clk_b (T0 1) (T1 1) (TC 9))))
   )
 )
))";

TEST(SaifReader, TimeSharesGiveTheRates) {
    // The instance is asked for with '/' and a Verilog escaped name, which ends at its space, and
    // must still match the file's u\.ram.
    const ActivityRun run =
        readActivityText(kSaif, "t.saif", {"tb/\\u.ram ", "tb.nothing"}, PortMap(), {});
    EXPECT_EQ(run.format, "saif");
    EXPECT_DOUBLE_EQ(run.lengthSeconds, 1e-6);
    const InstanceActivity& a = run.instances[0];
    ASSERT_TRUE(a.scopeFound);
    EXPECT_EQ(a.signals[static_cast<int>(Role::WriteEnableA)].widthBits, 2);
    EXPECT_EQ(a.signals[static_cast<int>(Role::DataInA)].name, "din_a");
    EXPECT_FALSE(a.signals[static_cast<int>(Role::ClockB)].found);  // inner's is not its own
    EXPECT_EQ(*a.rates.clockAMhz, 100.0);                           // 200 transitions: 100 edges
    EXPECT_DOUBLE_EQ(*a.rates.enableA, 0.75);
    EXPECT_DOUBLE_EQ(*a.rates.writeRateA, 1.0 - 0.75 * 0.75);  // either byte
    // 105 transitions of 3 data bits over the 74 gaps between 75 enabled edges.
    EXPECT_DOUBLE_EQ(*a.rates.toggle, 105.0 / (3 * 74));
    // An instance that the file lacks is no error: it keeps its place in the results, with
    // scopeFound false.
    EXPECT_FALSE(run.instances[1].scopeFound);
}

TEST(SaifReader, RefusesBadFilesWithTheirLine) {
    const struct {
        const char* what;
        std::string text;
        const char* message;
        // True only for text that is no SAIF at all; a SAIF file with a fault in it gives false.
        bool notWaveform;
    } cases[] = {
        {"no SAIF", "(DESIGN x)", "not a SAIF file", true},
        {"unbalanced", kSaif.substr(0, kSaif.rfind(")")), "1 '(' not closed at the end", false},
        {"a close too many", kSaif + ")", "t.saif:20: a ')' with no '('", false},
        {"no number", "(SAIFILE (DURATION soon))", "t.saif:1: 'soon' is not a number", false},
        {"bad time scale", "(SAIFILE\n(TIMESCALE 3 parsecs))", "t.saif:2: TIMESCALE", false},
        {"open string", "(SAIFILE (DESIGN \"tb", "no closing '\"'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readActivityText(c.text, "t.saif", {"tb"}, PortMap(), {});
            ADD_FAILURE() << "read";
        } catch (const ActivityError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.notWaveform(), c.notWaveform);
        }
    }
}

}  // namespace
