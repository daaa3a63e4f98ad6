// Writes a large VCD for bench/activity_bench.sh: SCOPES instances of a RAM
// with its ten port signals and forty other signals each (scalars and
// vectors), and time steps of pseudo-random changes until the file holds
// about BYTES bytes.
//
//   bench_vcd_generator FILE BYTES [SCOPES]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the index in base 94, least significant digit first, with the printable characters '!'
// (33) to '~' (126) as digits. Index 0 gives "!", 93 gives "~" and 94 gives "!" followed by a
// double quote. The loop body runs before the test so that index 0 still gets one character.
// Different indices give different codes.
std::string code(std::uint64_t index) {
    std::string text;
    do {
        text += static_cast<char>(33 + index % 94);
        index /= 94;
    } while (index != 0);
    return text;
}

struct Signal {
    std::string code;
    int widthBits;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_vcd_generator FILE BYTES [SCOPES]\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr)
        return 2;
    const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
    const int scopes = argc > 3 ? std::atoi(argv[3]) : 100;
    // Static storage keeps this 1 MiB off the stack. The stream uses it until fclose, so it has to
    // live that long.
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    std::fprintf(out, "$timescale 1ps $end\n$scope module tb $end\n");
    std::vector<Signal> signals;
    const char* const ports[] = {"clk_a", "en_a", "we_a", "din_a", "dout_a",
                                 "clk_b", "en_b", "we_b", "din_b", "dout_b"};
    const int portWidths[] = {1, 1, 2, 16, 16, 1, 1, 2, 16, 16};
    for (int s = 0; s < scopes; ++s) {
        std::fprintf(out, "$scope module ram%d $end\n", s);
        for (int p = 0; p < 10; ++p) {
            // The code is made from the size before the push, so it encodes the signal's own
            // position in the vector and stays unique across scopes.
            signals.push_back({code(signals.size()), portWidths[p]});
            std::fprintf(out, "$var wire %d %s %s $end\n", portWidths[p],
                         signals.back().code.c_str(), ports[p]);
        }
        for (int o = 0; o < 40; ++o) {
            const int width = o % 4 == 0 ? 8 : 1;
            signals.push_back({code(signals.size()), width});
            std::fprintf(out, "$var wire %d %s other%d $end\n", width, signals.back().code.c_str(),
                         o);
        }
        std::fprintf(out, "$upscope $end\n");
    }
    std::fprintf(out, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (const Signal& signal : signals) {
        if (signal.widthBits == 1) {
            std::fprintf(out, "0%s\n", signal.code.c_str());
        } else {
            std::fprintf(out, "b0 %s\n", signal.code.c_str());
        }
    }
    std::fprintf(out, "$end\n");

    // A fixed seed makes runs with the same arguments write the same bytes. The state must not be
    // zero, because the shifts and xors would then yield zero forever.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Counts the time steps alone, not the header. The test comes before each step, so the last
    // one may overshoot BYTES.
    std::uint64_t written = 0;
    std::uint64_t time = 0;
    bool clock = false;
    std::string step;
    while (written < bytes) {
        time += 5;
        clock = !clock;
        step = "#" + std::to_string(time) + "\n";
        // Every clock toggles; a fifth of the other signals change.
        for (std::size_t i = 0; i < signals.size(); ++i) {
            const Signal& signal = signals[i];
            // Relies on 50 signals per scope in declaration order: offset 0 is clk_a and 5 is
            // clk_b. Adding or moving a port changes these numbers.
            const bool isClock = i % 50 == 0 || i % 50 == 5;
            if (!isClock && next() % 5 != 0)
                continue;
            // A drawn scalar may repeat its old value, so a written line is not necessarily a
            // transition.
            if (signal.widthBits == 1) {
                step += isClock ? (clock ? '1' : '0') : static_cast<char>('0' + (next() & 1));
                step += signal.code;
            } else {
                step += 'b';
                const std::uint64_t value = next();
                // Highest bit first, as VCD vectors are written: low bits of 5 at width 8 give
                // b00000101.
                for (int b = signal.widthBits - 1; b >= 0; --b)
                    step += static_cast<char>('0' + ((value >> b) & 1));
                step += ' ';
                step += signal.code;
            }
            step += '\n';
        }
        std::fwrite(step.data(), 1, step.size(), out);
        written += step.size();
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
