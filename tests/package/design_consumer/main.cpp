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

class Run final : public DesignSink {
public:
    Run(Estimator& estimator, BatchWriter& writer) : m_estimator(estimator), m_writer(writer) {}

    bool onDesignInfo(const DesignInfo& info) override {
        m_header.designFormat = info.format;
        m_header.part = m_estimator.partName();
        m_header.family = m_estimator.familyName();
        m_header.vccint = m_estimator.vccint();
        m_writer.begin(m_header);
        return true;
    }
    void onRow(std::int64_t position, const BramRow& row) override {
        if (!m_estimator.estimateRow(position, row, m_result)) {
            onProblem(position, m_estimator.unavailableModeMessage(row.mode));
            return;
        }
        const RowReport report = rowReport(m_result);
        summary.add(report);
        m_writer.row(report);
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        ++summary.problems;
        m_writer.problem(position, message);
        std::fprintf(stderr, "consumer: row %lld: %.*s\n", static_cast<long long>(position),
                     static_cast<int>(message.size()), message.data());
    }

    BatchSummary summary;

private:
    Estimator& m_estimator;
    BatchWriter& m_writer;
    BatchHeader m_header;
    RowResult m_result;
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
    Run run(estimator, *writer);
    const ReadResult result = readDesignText(design, DesignFormat::Csv, run);
    writer->end(run.summary);
    if (!result.usable || run.summary.rows != 2 || run.summary.count != 6 ||
        run.summary.problems != 1 || !(run.summary.totalW > 0.0) || !writer->ok()) {
        std::fprintf(stderr, "consumer: unexpected summary (%lld rows, %lld problems)\n",
                     static_cast<long long>(run.summary.rows),
                     static_cast<long long>(run.summary.problems));
        return 1;
    }
    std::printf("consumer: total %s\n", formatPower(run.summary.totalW).c_str());
    return 0;
}
