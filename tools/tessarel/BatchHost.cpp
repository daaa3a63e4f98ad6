// tessarel batch's run on the program's side: its output files (the output,
// the summary, the HTML report), standard error, and the threads.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CommandLine.h"
#include "Console.h"
#include "Fingerprint.h"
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

// Hands everything to two writers: the output asked for, and the JSON
// document that the HTML report is made from.
class TeeWriter final : public RowSink {
public:
    TeeWriter(RowSink& first, RowSink& second) : m_first(first), m_second(second) {}
    void begin(const BatchHeader& header) override {
        m_first.begin(header);
        m_second.begin(header);
    }
    // The first writer's text is made on the estimating threads; the
    // second formats its own.
    void prepare(const RowResult& row, std::string& out) const override {
        m_first.prepare(row, out);
    }
    void row(const RowResult& row, std::string_view prepared) override {
        m_first.row(row, prepared);
        m_second.row(row, {});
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

// The HTML report from the run's JSON document, spooled in `json`.
int writeHtmlReport(const BatchOptions& options, std::FILE* json, OutputFile& html) {
    report::HtmlReportInfo info;
    info.design = options.design == "-" ? "<stdin>" : options.design;
    info.generated = report::reportDate();
    const bool written = html.writeWith([&](std::FILE* out, std::string& error) {
        return report::writeHtmlReport(json, out, info, error);
    });
    return written ? kExitOk : kExitUsage;
}

}  // namespace

int runBatch(const BatchOptions& options) {
    Console& console = Console::instance();
    // Every output is checked, and made, before the design is read; they
    // replace their files together once the run is complete.
    OutputSet outputs({options.design});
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
    std::unique_ptr<std::FILE, FileCloser> htmlJson;
    std::unique_ptr<RowSink> htmlWriter;
    std::unique_ptr<RowSink> tee;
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
    ProgramHost host(output, summary);
    int status = static_cast<int>(runDesignFile(options, tee ? *tee : *writer, host));
    if (options.html && status != kExitUsage) {
        htmlWriter.reset();  // flushes the JSON document
        tee.reset();
        status = std::max(status, writeHtmlReport(options, htmlJson.get(), *html));
    }
    // A run that could not finish (its HTML report included) leaves every
    // existing FILE as it was.
    if (status == kExitUsage || !outputs.commit())
        return kExitUsage;
    return status;
}
}  // namespace TessarelImpl::host
