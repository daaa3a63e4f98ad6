// tessarel batch's run on the program's side: its output files (the output,
// the summary, the HTML report), standard error, and the threads.

#include <cstring>

#include "CommandLine.h"
#include "Console.h"
#include "Fingerprint.h"
#include "HtmlReport.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

namespace {

// What the design library's run needs of the program.
class ProgramHost final : public RunHost {
public:
    ProgramHost(OutputFile& output, OutputFile* summary) : m_output(output), m_summary(summary) {}
    void error(std::string_view text, bool bare) override { m_console.error(text, bare); }
    void progress(std::uint64_t rows, std::uint64_t bytesRead, std::uint64_t bytesTotal) override {
        m_console.progress(rows, bytesRead, bytesTotal);
    }
    void endProgress() override { m_console.endProgress(); }
    void describePart(PartTotal& part) override {
        const report::PartSource source = report::describePart(part.name, part.vccint);
        part.deviceFile = source.deviceFile;
        part.sha256 = source.sha256;
    }
    void outputFailed(std::string_view reason) override {
        if (!m_output.failed())
            m_output.fail(std::string(reason));
    }
    bool finished(const BatchSummary& summary) override {
        if (m_summary == nullptr)
            return true;
        std::string text;
        appendSummaryCsv(text, summary);
        return m_summary->write(text);
    }

private:
    OutputFile& m_output;
    OutputFile* m_summary;  // --summary FILE, if given
    Console& m_console = Console::instance();
};

// Hands the run to two sinks: the output asked for and the HTML report. Each
// prepares its own text on the estimating threads; the two texts travel as
// one, with the first one's size after them.
class FanOut final : public RowSink {
public:
    FanOut(RowSink& first, RowSink& second) : m_first(first), m_second(second) {}
    void begin(const BatchHeader& header) override {
        m_first.begin(header);
        m_second.begin(header);
    }
    void prepare(const RowResult& row, std::string& out) const override {
        const std::size_t start = out.size();
        m_first.prepare(row, out);
        const std::size_t firstSize = out.size() - start;
        m_second.prepare(row, out);
        out.append(reinterpret_cast<const char*>(&firstSize), sizeof firstSize);
    }
    void row(const RowResult& row, std::string_view prepared) override {
        std::size_t firstSize = 0;
        if (prepared.size() < sizeof firstSize) {  // not prepared: each formats its own
            m_first.row(row, {});
            m_second.row(row, {});
            return;
        }
        prepared.remove_suffix(sizeof firstSize);
        std::memcpy(&firstSize, prepared.data() + prepared.size(), sizeof firstSize);
        m_first.row(row, prepared.substr(0, firstSize));
        m_second.row(row, prepared.substr(firstSize));
    }
    void problem(std::int64_t position, std::string_view message) override {
        m_first.problem(position, message);
        m_second.problem(position, message);
    }
    void end(const BatchSummary& summary) override {
        m_first.end(summary);
        m_second.end(summary);
    }
    bool ok() const override { return m_first.ok() && m_second.ok(); }

private:
    RowSink& m_first;
    RowSink& m_second;
};

}  // namespace

int runBatch(const BatchOptions& options) {
    // Every output is checked, and made, before the design is read; they
    // replace their files together once the run is complete.
    std::vector<std::string> inputs = options.otherInputs;
    inputs.push_back(options.design);
    OutputSet outputs(std::move(inputs));
    OutputFile& output = outputs.add(options.output.value_or("-"), "-o");
    OutputFile* summary =
        options.summaryFile ? &outputs.add(*options.summaryFile, "--summary") : nullptr;
    OutputFile* html = options.html ? &outputs.add(*options.html, "--html") : nullptr;
    if (!outputs.open())
        return kExitUsage;
    if (options.format == OutputFormat::Csv)
        output.escapeControlsOnTerminal();
    const std::unique_ptr<RowSink> writer =
        makeBatchWriter(options.format, output, WriterOptions{options.withInputs});
    std::unique_ptr<report::HtmlReport> report;
    std::unique_ptr<RowSink> both;
    if (options.html) {
        report = std::make_unique<report::HtmlReport>(
            report::HtmlReportInfo{designDisplayName(options), report::reportDate()});
        both = std::make_unique<FanOut>(*writer, *report);
    }
    ProgramHost host(output, summary);
    RowSink& sink = both ? *both : *writer;
    int status =
        static_cast<int>(options.designRead ? runDesign(options, options.designRead, sink, host)
                                            : runDesignFile(options, sink, host));
    if (report && status != kExitUsage && !html->writeWith([&](std::FILE* out, std::string& error) {
            return report->write(out, error);
        }))
        status = kExitUsage;
    // A run that could not finish (its HTML report included) leaves every
    // existing FILE as it was.
    if (status == kExitUsage || !outputs.commit())
        return kExitUsage;
    return status;
}
}  // namespace TessarelImpl::host
