// A minimal front end of the design library: one BRAM from named
// parameters, then a small CSV design read row by row, each row estimated
// and the per-mode summary added up, written as the batch CSV output.
// Usage: consumer PART

#include <tessarel/Design.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace TessarelDesign;

// The design library's run: the batch CSV writer as its sink, the run's
// lines on standard error.
class Lines final : public RunHost {
public:
    void error(std::string_view text, bool) override {
        std::fprintf(stderr, "consumer: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    bool finished(const BatchSummary& total) override {
        summary = total;
        return true;
    }
    BatchSummary summary;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer PART\n");
        return 2;
    }
    Estimator estimator;
    if (!estimator.openPart(argv[1]) || estimator.availableModes().empty()) {
        std::fprintf(stderr, "consumer: cannot open part %s\n%s", argv[1],
                     estimator.messages().c_str());
        return 1;
    }
    const char* mode = modeName(estimator.availableModes().front());

    BramRow row;
    std::string error;
    const char* const parameters[][2] = {{"mode", mode}, {"clock_a_mhz", "200"}, {"enable_a", "1"}};
    for (const auto& parameter : parameters) {
        if (!setFieldByName(row, parameter[0], parameter[1], error)) {
            std::fprintf(stderr, "consumer: %s\n", error.c_str());
            return 1;
        }
    }
    RowResult one;
    if (!estimator.estimateRow(-1, row, one) || !(one.power.totalW > 0.0) ||
        !std::isfinite(one.totalW)) {
        std::fprintf(stderr, "consumer: no estimate\n%s", one.messages.c_str());
        return 1;
    }
    std::printf("consumer: %s %s %s\n", argv[1], mode, formatPower(one.power.totalW).c_str());

    const std::string design = std::string("name,count,mode,clock_a_mhz\nfast,4,") + mode +
                               ",300\nslow,2," + mode + ",50\nbad,x," + mode + ",1\n";
    auto writer = makeBatchWriter(OutputFormat::Csv, stdout);
    RunOptions options;
    options.design = "inline.csv";
    options.part = argv[1];
    Lines run;
    const BatchStatus status = runDesign(
        options,
        [&](DesignSink& sink, const ReadProgress&) {
            return readDesignText(design, DesignFormat::Csv, sink);
        },
        *writer, run);
    if (status != BatchStatus::Problems || run.summary.rows != 2 || run.summary.count != 6 ||
        run.summary.problems != 1 || !(run.summary.totalW > 0.0) || !writer->ok()) {
        std::fprintf(stderr, "consumer: unexpected summary (%lld rows, %lld problems)\n",
                     static_cast<long long>(run.summary.rows),
                     static_cast<long long>(run.summary.problems));
        return 1;
    }
    std::printf("consumer: total %s\n", formatPower(run.summary.totalW).c_str());
    return 0;
}
