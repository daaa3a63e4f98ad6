// The VCD reader against small hand-written files: the edge-sampling rules,
// the header's grammar and the files it refuses.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Activity.h"

namespace {

using namespace TessarelActivity;

// Runs small VCD texts, made of one shared header and the value changes of each test, through
// readActivityText and checks edge counts, rates, lengths and error messages. The header declares
// port A and one unrelated signal, and its ten lines fix the line numbers that the error tests
// expect. The last tests cover what surrounds the reader: the port map that ties signal names to
// roles, and the parsing of times with units.
const char* const kHeader =
    "$timescale 10 ps $end\n"
    "$scope module tb $end $scope module \\u.ram $end\n"
    "$var wire 1 ! CLK_A $end\n"
    "$var wire 1 \" ena $end\n"
    "$var wire 2 # we_a [1:0] $end\n"
    "$var wire 4 $ din_a [3:0] $end\n"
    "$var wire 4 % dout_a[3:0] $end\n"
    "$var wire 1 & unrelated $end\n"
    "$upscope $end $upscope $end\n"
    "$enddefinitions $end\n";

ActivityRun read(const std::string& changes, const TimeWindow& window = {},
                 const PortMap& ports = PortMap()) {
    return readActivityText(kHeader + changes, "t.vcd", {"tb/\\u.ram "}, ports, window);
}

TEST(VcdReader, EdgesSampleTheValuesBeforeTheirStep) {
    // Edges at 5, 15, 25 and 35; the change of en, we and data written in
    // an edge's step is seen by the next edge only.
    const ActivityRun run = read(
        "#0 $dumpvars 0! 1\" b00 # b0 $ b0 % 0& $end\n"
        "#5 1! b10 # b1111 $ 1&\n"
        "#10 0!\n"
        "#15 1! 0\" b00 #\n"
        "#20 0!\n"
        "#25 1! 1\" bx $\n"
        "#30 0!\n"
        "#35 1! b0 $\n"
        "#40 0!\n");
    ASSERT_EQ(run.instances.size(), 1u);
    const InstanceActivity& a = run.instances[0];
    EXPECT_TRUE(a.scopeFound);
    EXPECT_TRUE(a.signals[static_cast<int>(Role::EnableA)].found);
    EXPECT_EQ(a.signals[static_cast<int>(Role::ClockA)].name, "CLK_A");
    const PortCounts& c = a.ports[0];
    EXPECT_EQ(c.risingEdges, 4u);
    EXPECT_EQ(c.enabledEdges, 3u);   // 5, 15, 35
    EXPECT_EQ(c.disabledEdges, 1u);  // 25
    EXPECT_EQ(c.writeEdges, 1u);     // 15 (bit 1 of we)
    // The enabled edges that do not write: 5 and 35.
    EXPECT_EQ(c.readEdges, 2u);
    // 5 -> 15: din 0000 -> 1111; 15 -> 35: 1111 -> xxxx (unknown).
    EXPECT_EQ(c.bitsChanged, 4u);
    // Two gaps between enabled edges, each with 4 bits of din and 4 of dout, make 16 bits; the 4
    // unknown ones are left out, which gives 12.
    EXPECT_EQ(c.bitsCompared, 12u);
    EXPECT_EQ(c.bitsUnknown, 4u);
    EXPECT_DOUBLE_EQ(run.timeUnitSeconds, 10e-12);
    EXPECT_DOUBLE_EQ(run.lengthSeconds, 40 * 10e-12);
    ASSERT_TRUE(a.rates.clockAMhz);
    // 4 edges in 400 ps: 10000 MHz.
    EXPECT_DOUBLE_EQ(*a.rates.clockAMhz, 4 / (400e-12) / 1e6);
    EXPECT_DOUBLE_EQ(*a.rates.enableA, 0.75);
    EXPECT_DOUBLE_EQ(*a.rates.toggle, 4.0 / 12.0);
    // The header declares no port B, so its clock rate stays empty rather than zero.
    EXPECT_FALSE(a.rates.clockBMhz);
}

TEST(VcdReader, WindowsDumpoffAndActiveLow) {
    // The clock also rises at 25, but inside the $dumpoff stretch, so that edge must not count.
    // $dumpon at 32 gives every signal a known value again before the edge at 35.
    const std::string changes =
        "#0 0! 0\" b00 # b0 $ b0 % 0&\n"
        "#5 1!\n#10 0!\n#15 1!\n#20 0!\n"
        "#22 $dumpoff x! x\" $end\n"
        "#25 1!\n#30 0!\n"
        "#32 $dumpon 0! 0\" b00 # b0 $ b0 % 0& $end\n"
        "#35 1!\n#40 0!\n#45 1!\n#50 0!\n";
    // Off from 22 to 32: 40 of the 50 ticks, edges 5, 15, 35, 45.
    ActivityRun run = read(changes);
    EXPECT_EQ(run.instances[0].ports[0].risingEdges, 4u);
    EXPECT_DOUBLE_EQ(run.lengthSeconds, 40 * 10e-12);
    // Active-low enable: 0 is enabled.
    PortMap low;
    std::string error;
    ASSERT_TRUE(low.assign("en_a=!ENA", error)) << error;
    run = read(changes, {}, low);
    // The enable is 0 at each of the four counted edges, so the inverted sense makes them all
    // enabled.
    EXPECT_EQ(run.instances[0].ports[0].enabledEdges, 4u);
    // A window of [100 ps, 400 ps): ticks 10 to 40, less the 10 off.
    run = read(changes, TimeWindow{100e-12, 400e-12});
    EXPECT_EQ(run.instances[0].ports[0].risingEdges, 2u);  // 15, 35
    EXPECT_DOUBLE_EQ(run.lengthSeconds, 20 * 10e-12);
}

TEST(VcdReader, RefusesBadFilesWithTheirLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
        // True where the text is not a waveform at all, the empty file included; false once the
        // fault lies within a VCD file.
        bool notWaveform;
    };
    // A std::string, so that the cases can append literals to it with +.
    const std::string head(kHeader);
    const Case cases[] = {
        {"no VCD", "hello world\n", "not a waveform", true},
        {"empty", "", "empty", true},
        {"no $enddefinitions", "$timescale 1ns $end\n$scope module tb $end\n",
         "without $enddefinitions", false},
        {"time backwards", head + "#10\n#5\n", "t.vcd:12: time goes backwards", false},
        {"unknown code", head + "#0\n1?\n", "t.vcd:12: identifier code '?' was not declared",
         false},
        {"huge vector", "$var wire 99999999 ! x $end\n", "99999999 bits", false},
        {"binary junk", head + "#0\n\x01\x02\n", "t.vcd:12: '\\x01\\x02' is no value change",
         false},
        {"value wider than its signal", head + "b10101 $\n", "value of 5 bits for the 4-bit",
         false},
        {"truncated vector", head + "#0\nb1010", "has no identifier code", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readActivityText(c.text, "t.vcd", {"tb/\\u.ram "}, PortMap(), {});
            ADD_FAILURE() << "read";
        } catch (const ActivityError& e) {
            // Only a part of the message is compared, so a case may leave out the file and line.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.notWaveform(), c.notWaveform);
        }
    }
}

// Lines of untracked signals are passed over in bulk: the edges between them
// are still counted, in every line form, and a fault among them is still
// found, on its line.
TEST(VcdReader, LongRunsOfUntrackedChangesKeepTheirChecks) {
    std::string filler;
    // Five lines a round, in the forms the reader has to pass over: scalar, vector, CRLF line end,
    // a tab before the code, and an unknown value. fillerLines depends on this count.
    for (int i = 0; i < 40; ++i)
        filler += "0&\nb1 &\n1&\r\nb0\t&\nx&\n";
    const int fillerLines = 40 * 5;
    const ActivityRun run =
        read(filler + "#0 0! 1\" b00 # b0 $ b0 %\n" + filler + "#5\r\n1!\n" + filler +
             "#10\n0!\r\n" + filler + "#15\nb1 #\n1!\n" + filler + "#20\n");
    const PortCounts& c = run.instances[0].ports[0];
    EXPECT_EQ(c.risingEdges, 2u);
    EXPECT_EQ(c.enabledEdges, 2u);
    // The write enable changes at 15 in the same step as the clock edge, so that edge still sees
    // 00 and counts as a read.
    EXPECT_EQ(c.readEdges, 2u);

    const std::string line = "t.vcd:" + std::to_string(11 + fillerLines) + ": ";
    // Each fault looks much like a filler line. A code is taken whole, so '&?' is not '&' with
    // something after it; a vector's code is the next word, and a scalar's code must touch its
    // value.
    const std::pair<const char*, const char*> faults[] = {
        {"1?\n", "identifier code '?' was not declared by a $var"},
        {"1&?\n", "identifier code '&?' was not declared by a $var"},
        {"b0 1 &\n", "identifier code '1' was not declared by a $var"},
        {"0 &\n", "value change '0' has no identifier code"},
        {"b0 1&\n", "identifier code '1&' was not declared by a $var"},
    };
    for (const auto& [fault, message] : faults) {
        SCOPED_TRACE(fault);
        try {
            // Filler follows the fault too, so the fault sits inside a long run and not at the end
            // of the file.
            read(filler + fault + filler);
            ADD_FAILURE() << "read";
        } catch (const ActivityError& e) {
            // The whole message is compared here, line number included.
            EXPECT_EQ(std::string(e.what()), line + message) << e.what();
        }
    }
}

TEST(PortMap, DefaultsOverridesAndFiles) {
    const PortMap defaults;
    EXPECT_TRUE(defaults.matches(Role::ClockA, "CLKA"));
    // A bit range after the name does not stop the match.
    EXPECT_TRUE(defaults.matches(Role::DataOutB, "dout_b[7:0]"));
    EXPECT_TRUE(defaults.matches(Role::WriteEnableB, "WEB"));
    EXPECT_FALSE(defaults.matches(Role::ClockA, "clk_b"));
    // The whole name must match: len_a ends in en_a but is another signal.
    EXPECT_FALSE(defaults.matches(Role::EnableA, "len_a"));
    PortMap map;
    std::string error;
    ASSERT_TRUE(map.assign("clk_a=sys_clk, WE_B=!wr_n", error)) << error;
    EXPECT_TRUE(map.matches(Role::ClockA, "SYS_CLK"));
    // An assigned name replaces the default names of its role instead of adding to them.
    EXPECT_FALSE(map.matches(Role::ClockA, "clk_a"));
    EXPECT_TRUE(map.activeLow(Role::WriteEnableB));
    EXPECT_FALSE(map.assign("clock=x", error));
    EXPECT_NE(error.find("unknown role 'clock'"), std::string::npos);
    EXPECT_FALSE(map.assign("en_a=", error));

    const std::string path = testing::TempDir() + "/ports.map";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // readFile opens it.
    std::ofstream(path) << "# our RAM\nclk_b = CLKB  # port B\n\nen_b=!ceb\nwe_b\n";
    PortMap fromFile;
    EXPECT_FALSE(fromFile.readFile(path, error));
    EXPECT_NE(error.find("ports.map:5: 'we_b' is not ROLE=NAME"), std::string::npos) << error;
    EXPECT_TRUE(fromFile.matches(Role::ClockB, "clkb"));
    EXPECT_TRUE(fromFile.activeLow(Role::EnableB));
}

TEST(TimeText, UnitsAreRequired) {
    double seconds = 0.0;
    std::string error;
    EXPECT_TRUE(parseTime("1.5 ms", seconds, error));
    EXPECT_DOUBLE_EQ(seconds, 1.5e-3);
    EXPECT_TRUE(parseTime("10us", seconds, error));
    EXPECT_DOUBLE_EQ(seconds, 10e-6);
    // A number without a unit is refused, not taken as seconds.
    EXPECT_FALSE(parseTime("10", seconds, error));
    EXPECT_FALSE(parseTime("-1ns", seconds, error));
    EXPECT_FALSE(parseTime("fast", seconds, error));
}

}  // namespace
