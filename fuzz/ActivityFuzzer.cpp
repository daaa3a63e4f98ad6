// Any bytes as a simulation file (a VCD, or a SAIF for the SAIF target), read
// for two instances with the default port map:
// - read whole, read a few bytes at a time and (VCD) scanned ahead on two
//   threads in chunks of a few bytes, it gives the same counts and rates, or
//   the same error;
// - every rate it gives is a number, a share in [0, 1] and a clock >= 0.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "InputBuffer.h"

namespace {

using namespace TessarelActivity;

// Hands the text on in pieces of `piece` bytes: lines and tokens cut anywhere.
class PieceSource final : public ByteSource {
public:
    PieceSource(std::string_view text, std::size_t piece) : m_text(text), m_piece(piece) {}
    std::size_t read(char* out, std::size_t capacity) override {
        const std::size_t n = std::min({capacity, m_piece, m_text.size()});
        std::memcpy(out, m_text.data(), n);
        m_text.remove_prefix(n);
        return n;
    }
    std::uint64_t size() const override { return 0; }

private:
    std::string_view m_text;
    std::size_t m_piece;
};

std::string summary(const ActivityRun& run) {
    std::string text = run.format + " " + std::to_string(run.lengthSeconds);
    for (const InstanceActivity& a : run.instances) {
        text += a.scopeFound ? " found" : " absent";
        for (const PortCounts& c : a.ports) {
            for (const std::uint64_t n :
                 {c.risingEdges, c.enabledEdges, c.disabledEdges, c.enableUnknownEdges,
                  c.writeEdges, c.readEdges, c.writeUnknownEdges, c.bitsCompared, c.bitsChanged,
                  c.bitsUnknown})
                text += " " + std::to_string(n);
        }
        const Rates& r = a.rates;
        for (const auto* rate : {&r.clockAMhz, &r.clockBMhz, &r.enableA, &r.enableB, &r.writeRateA,
                                 &r.writeRateB, &r.toggle})
            text += *rate ? " " + std::to_string(**rate) : " -";
    }
    return text;
}

void checkRates(const ActivityRun& run) {
    for (const InstanceActivity& a : run.instances) {
        const Rates& r = a.rates;
        for (const auto* clock : {&r.clockAMhz, &r.clockBMhz})
            TessarelImpl::fuzz::check(!*clock || (std::isfinite(**clock) && **clock >= 0.0),
                                      "a clock is a number >= 0");
        for (const auto* share : {&r.enableA, &r.enableB, &r.writeRateA, &r.writeRateB, &r.toggle})
            TessarelImpl::fuzz::check(!*share || (**share >= 0.0 && **share <= 1.0),
                                      "a rate is a share in [0, 1]");
    }
}

// The run's summary, or its error's message. One target reads VCD, the
// other (built with TESSAREL_FUZZ_SAIF) SAIF.
std::string readWith(ByteSource& source, bool& failed, const AheadPlan& ahead = {}) {
    static const std::vector<std::string> instances = {"tb.dut", "tb/u\\.ram"};
    const PortMap ports;
    const Progress progress;
    Tokens tokens(source, "fuzz", progress);
    failed = false;
    try {
#ifdef TESSAREL_FUZZ_SAIF
        (void)ahead;
        const ActivityRun run = readSaif(tokens, instances, ports, {});
#else
        const ActivityRun run = readVcd(tokens, instances, ports, {}, ahead);
#endif
        checkRates(run);
        return summary(run);
    } catch (const ActivityError& e) {
        failed = true;
        return e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TessarelImpl::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool wholeFailed = false;
    bool piecesFailed = false;
    TextSource whole(text);
    PieceSource pieces(text, 1 + size % 7);
    const std::string a = readWith(whole, wholeFailed);
    const std::string b = readWith(pieces, piecesFailed);
    TessarelImpl::fuzz::check(a == b && wholeFailed == piecesFailed,
                              "read whole and in pieces, a simulation gives the same");
#ifndef TESSAREL_FUZZ_SAIF
    const TextAt at(text);
    AheadPlan plan;
    plan.source = &at;
    plan.sizeBytes = size;
    plan.workers = 2;
    plan.chunkBytes = 1 + size % 53;
    TextSource again(text);
    bool aheadFailed = false;
    const std::string c = readWith(again, aheadFailed, plan);
    TessarelImpl::fuzz::check(a == c && wholeFailed == aheadFailed,
                              "read alone and scanned ahead, a VCD gives the same");
#endif
    return 0;
}
