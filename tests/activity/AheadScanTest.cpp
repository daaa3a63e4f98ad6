// The VCD reader with its value changes scanned ahead on other threads,
// against the reader alone: the same counts, rates and window, or the same
// message (file and line), for every chunk size and number of workers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InputBuffer.h"

namespace {

using namespace TessarelActivity;

// What a run gave, or its error.
std::string outcome(const std::string& text, int workers = 0, std::size_t chunkBytes = 0) {
    const std::vector<std::string> instances = {"tb.ram", "tb.other"};
    try {
        const ActivityRun run = workers == 0
                                    ? readActivityText(text, "t.vcd", instances, PortMap(), {})
                                    : readActivityTextAhead(text, "t.vcd", instances, PortMap(), {},
                                                            workers, chunkBytes);
        std::string shown = std::to_string(run.lengthSeconds);
        for (const InstanceActivity& a : run.instances) {
            for (const PortCounts& c : a.ports) {
                for (const std::uint64_t n :
                     {c.risingEdges, c.enabledEdges, c.disabledEdges, c.enableUnknownEdges,
                      c.writeEdges, c.readEdges, c.writeUnknownEdges, c.bitsCompared, c.bitsChanged,
                      c.bitsUnknown})
                    shown += " " + std::to_string(n);
            }
        }
        for (const std::string& note : run.notes)
            shown += "; " + note;
        return shown;
    } catch (const ActivityError& e) {
        return e.what();
    }
}

// A header of tracked port signals and many untracked ones (codes of one,
// two and three characters), then pseudo-random steps in which the lines
// that the reader passes over are most, and every other kind of line turns
// up: comments over several lines, a vector whose code is on the next line,
// CRLF line ends, blank lines, $dumpoff and $dumpon.
std::string simulation(std::uint64_t seed, int steps) {
    std::string text =
        "$timescale 1ns $end\n$scope module tb $end\n$scope module ram $end\n"
        "$var wire 1 ! clk_a $end\n$var wire 1 \" en_a $end\n$var wire 2 # we_a $end\n"
        "$var wire 4 $ din_a $end\n$var wire 4 %% dout_a $end\n$upscope $end\n";
    std::vector<std::string> others;
    for (int i = 0; i < 120; ++i) {
        std::string code(1, static_cast<char>(38 + i % 80));
        if (i >= 40)
            code += static_cast<char>(33 + i % 90);
        if (i >= 110)
            code += 'q';
        others.push_back(code);
        text += "$var wire " + std::string(i % 3 == 0 ? "8" : "1") + " " + code + " o" +
                std::to_string(i) + " $end\n";
    }
    text +=
        "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\n1\"\nb0 #\nb0 $\nb0 %%\n$end\n";
    std::uint64_t state = seed | 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int step = 1; step <= steps; ++step) {
        text += "#" + std::to_string(step * 5) + "\n";
        text += step % 2 ? "1!\n" : "0!\n";
        for (int n = 0; n < 30; ++n) {
            const std::uint64_t r = next();
            const std::size_t i = r % others.size();
            const bool vector = i % 3 == 0;
            switch (r >> 60) {
                case 0:
                    text += "$comment\n0! 1\" b11 #\n" + std::string(vector ? "b1 " : "1") +
                            others[i] + "\n$end\n";
                    break;
                case 1:
                    text += "b1010\n$\n";  // the code on the next line
                    break;
                case 2:
                    text += vector ? "b01 " + others[i] + "\r\n" : "1" + others[i] + "\r\n";
                    break;
                case 3:
                    text += "\n";
                    break;
                case 4:
                    text += (r >> 40) % 2 ? "b" + std::to_string((r >> 8) % 2) + "1 #\n"
                                          : std::string((r >> 8) % 2 ? "1" : "0") + "\"\n";
                    break;
                case 5:
                    text += step % 7 == 0 ? "$dumpoff\n" : step % 7 == 3 ? "$dumpon\n" : "";
                    break;
                default:
                    text += vector ? "b" + std::to_string(r % 100000) + " " + others[i] + "\n"
                                   : std::to_string((r >> 20) % 2) + others[i] + "\n";
            }
        }
    }
    return text;
}

// An undeclared code at the start of a time step halfway through.
std::string undeclaredInTheMiddle(const std::string& text) {
    const std::size_t at = text.find("\n#", text.size() / 2) + 1;
    return text.substr(0, at) + "1Z~\n" + text.substr(at);
}

TEST(AheadScan, GivesWhatTheReaderAloneGives) {
    // Chunks of a few bytes cut every line somewhere; long ones hold many.
    const struct {
        int steps;
        std::vector<std::size_t> chunks;
    } sizes[] = {{25, {1, 2, 7}}, {400, {64, 1000, 1 << 16}}};
    for (const auto& size : sizes) {
        const std::string good = simulation(7, size.steps);
        const std::string cases[] = {
            good,
            good.substr(0, good.size() - 3),             // the last line cut
            good + "0!",                                 // no line end at the end
            good + "#5\n",                               // time going backwards
            good + "0" + std::string(1, '\x7f') + "\n",  // no identifier code
            undeclaredInTheMiddle(good),
        };
        // The cases are told apart: the port saw edges, and the bad ones
        // fail at their lines.
        const std::string counts = outcome(cases[0]);
        EXPECT_NE(counts.substr(counts.find(' '), 3), " 0 ") << counts;  // rising edges
        EXPECT_EQ(outcome(cases[3]).rfind("t.vcd:", 0), 0u) << outcome(cases[3]);
        EXPECT_EQ(outcome(cases[5]).rfind("t.vcd:", 0), 0u) << outcome(cases[5]);
        for (const std::string& text : cases) {
            const std::string alone = outcome(text);
            for (const std::size_t chunk : size.chunks) {
                for (const int workers : {1, 3})
                    EXPECT_EQ(outcome(text, workers, chunk), alone)
                        << "chunks of " << chunk << ", " << workers << " workers";
            }
        }
    }
}

}  // namespace
