// tessarel batch's run on the program's side: its output files (the output,
// the summary, the HTML report), standard error, and the threads.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CommandLine.h"
#include "Console.h"
#include "HtmlReport.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr)
            std::fclose(file);
    }
};

// What the design library's run needs of the program.
class ProgramHost final : public BatchHost {
public:
    ProgramHost(const BatchOptions& options, OutputFile& output)
        : m_options(options), m_output(output) {}
    void error(std::string_view text, bool bare) override { m_console.error(text, bare); }
    void progress(std::uint64_t rows, std::uint64_t bytesRead, std::uint64_t bytesTotal) override {
        m_console.progress(rows, bytesRead, bytesTotal);
    }
    void endProgress() override { m_console.endProgress(); }
    void outputFailed(std::string_view reason) override {
        if (!m_output.failed())
            m_output.fail(std::string(reason));
    }
    bool writeSummary(const BatchSummary& summary) override {
        if (!m_options.summaryFile)
            return true;
        std::string text;
        appendSummaryCsv(text, summary);
        return writeOutputFileWith(*m_options.summaryFile, [&](std::FILE* out, std::string&) {
            return std::fwrite(text.data(), 1, text.size(), out) == text.size();
        });
    }
    std::string source(const Estimator& estimator) override { return runSource(estimator).dump(); }

private:
    const BatchOptions& m_options;
    OutputFile& m_output;
    Console& m_console = Console::instance();
};

// Hands everything to two writers: the output asked for, and the JSON
// document that the HTML report is made from.
class TeeWriter final : public BatchWriter {
public:
    TeeWriter(BatchWriter& first, BatchWriter& second) : m_first(first), m_second(second) {}
    void begin(const BatchHeader& header) override {
        m_first.begin(header);
        m_second.begin(header);
    }
    void row(const RowReport& row) override {
        m_first.row(row);
        m_second.row(row);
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
    BatchWriter& m_first;
    BatchWriter& m_second;
};

// The HTML report from the run's JSON document, spooled in `json`.
int writeHtmlReport(const BatchOptions& options, std::FILE* json) {
    report::HtmlReportInfo info;
    info.design = options.design == "-" ? "<stdin>" : options.design;
    info.generated = report::reportDate();
    OutputFile html;
    const bool written = html.open(*options.html, {options.design}) &&
                         html.writeWith([&](std::FILE* out, std::string& error) {
                             return report::writeHtmlReport(json, out, info, error);
                         }) &&
                         html.finish();
    return written ? kExitOk : kExitUsage;
}

}  // namespace

int runBatch(const BatchOptions& options) {
    Console& console = Console::instance();
    OutputFile output;
    if (!output.open(options.output.value_or("-"), {options.design}))
        return kExitUsage;
    Estimator estimator;
    const std::unique_ptr<BatchWriter> writer =
        makeBatchWriter(options.format, output, WriterOptions{options.withInputs});
    std::unique_ptr<std::FILE, FileCloser> htmlJson;
    std::unique_ptr<BatchWriter> htmlWriter;
    std::unique_ptr<BatchWriter> tee;
    if (options.html) {
        htmlJson.reset(std::tmpfile());
        if (!htmlJson) {
            console.error("cannot make a temporary file for the HTML report: " +
                          std::string(std::strerror(errno)));
            return kExitUsage;
        }
        htmlWriter = makeBatchWriter(OutputFormat::Json, htmlJson.get());
        tee = std::make_unique<TeeWriter>(*writer, *htmlWriter);
    }
    ProgramHost host(options, output);
    BatchRun run(options, estimator, tee ? *tee : *writer, host);
    const ReadProgress progress = [&](std::uint64_t read, std::uint64_t total) {
        run.setBytes(read, total);
    };
    const int jobs = run.needsOneThread() ? 1 : options.jobs ? *options.jobs : availableCpus();
    ReadResult result;
    if (jobs <= 1) {
        result = readDesignFile(options.design, run, progress, DesignReadOptions{options.sheet});
    } else {
        // Rows are estimated on the run's part there: a design without one
        // (every row naming its own) is read again on this thread.
        ParallelEstimates parallel(jobs, run);
        result =
            readDesignFile(options.design, parallel, progress, DesignReadOptions{options.sheet});
        parallel.finish();
    }
    int status = static_cast<int>(run.finish(result));
    if (options.html && status != kExitUsage) {
        htmlWriter.reset();  // flushes the JSON document
        tee.reset();
        status = std::max(status, writeHtmlReport(options, htmlJson.get()));
    }
    // A run that could not finish (its HTML report included) leaves an
    // existing FILE as it was.
    if (status == kExitUsage || !output.finish())
        return kExitUsage;
    return status;
}
}  // namespace TessarelImpl::host
