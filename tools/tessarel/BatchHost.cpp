// tessarel batch's run on the program's side: its output files (the output,
// the summary, the HTML report), standard error, and the threads.

#include <cerrno>
#include <cstdio>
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
    ProgramHost(OutputFile& output, OutputFile* summary, OutputFile* html)
        : m_output(output), m_summary(summary), m_html(html) {}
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
    // A failure that an output file has reported already is not said again.
    void outputFailed(std::string_view reason) override {
        if (!m_output.failed() && (m_html == nullptr || !m_html->failed()))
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
    OutputFile* m_html;     // --html FILE, if given
    Console& m_console = Console::instance();
};

// Hands the run to two sinks: the output asked for and the HTML report. Each
// prepares its own text on the estimating threads; the two texts travel as
// one, after a head that gives their sizes.
class FanOut final : public RowSink {
public:
    FanOut(RowSink& first, RowSink& second) : m_first(first), m_second(second) {}
    void begin(const BatchHeader& header) override {
        m_first.begin(header);
        m_second.begin(header);
    }
    void prepare(const RowResult& row, std::string& out) const override {
        const std::size_t head = out.size();
        out.resize(head + kHeadBytes);
        m_first.prepare(row, out);
        const std::size_t firstSize = out.size() - head - kHeadBytes;
        m_second.prepare(row, out);
        const std::size_t sizes[2] = {firstSize, out.size() - head - kHeadBytes - firstSize};
        std::memcpy(out.data() + head, sizes, kHeadBytes);
    }
    void row(const RowResult& row, std::string_view prepared) override {
        if (prepared.size() < kHeadBytes) {  // not prepared: each formats its own
            m_first.row(row, {});
            m_second.row(row, {});
            return;
        }
        const Texts texts = split(prepared);
        m_first.row(row, texts.first);
        m_second.row(row, texts.second);
    }
    bool textsSuffice() const override { return m_first.textsSuffice() && m_second.textsSuffice(); }
    void rows(const RowTotals* totals, std::size_t count, std::string_view prepared) override {
        m_firstTexts.clear();
        m_secondTexts.clear();
        while (prepared.size() >= kHeadBytes) {
            const Texts texts = split(prepared);
            m_firstTexts += texts.first;
            m_secondTexts += texts.second;
            prepared.remove_prefix(kHeadBytes + texts.first.size() + texts.second.size());
        }
        m_first.rows(totals, count, m_firstTexts);
        m_second.rows(totals, count, m_secondTexts);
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
    std::string failure() const override {
        return !m_first.ok() ? m_first.failure() : m_second.failure();
    }

private:
    static constexpr std::size_t kHeadBytes = 2 * sizeof(std::size_t);
    struct Texts {
        std::string_view first;
        std::string_view second;
    };
    // The two texts of the row whose prepared text starts `prepared`.
    static Texts split(std::string_view prepared) {
        std::size_t sizes[2];
        std::memcpy(sizes, prepared.data(), kHeadBytes);
        prepared.remove_prefix(kHeadBytes);
        return {prepared.substr(0, sizes[0]), prepared.substr(sizes[0], sizes[1])};
    }

    RowSink& m_first;
    RowSink& m_second;
    std::string m_firstTexts;  // reused for each block of rows
    std::string m_secondTexts;
};

// The HTML report kept aside until the run's output has been written, when
// both go to standard output (where outputs follow each other); then copied.
class DeferredPage final : public OutputTarget {
public:
    DeferredPage() : m_file(std::tmpfile()), m_error(m_file == nullptr ? errno : 0) {}
    ~DeferredPage() override {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    DeferredPage(const DeferredPage&) = delete;
    DeferredPage& operator=(const DeferredPage&) = delete;

    bool write(std::string_view data) override {
        if (m_error == 0 && std::fwrite(data.data(), 1, data.size(), m_file) != data.size())
            m_error = errno != 0 ? errno : EIO;
        return m_error == 0;
    }
    // Copies the page to `out`; false (reported) on a failure.
    bool copyTo(OutputFile& out) {
        if (m_error == 0 && std::fflush(m_file) != 0)
            m_error = errno != 0 ? errno : EIO;
        if (m_error != 0)
            return out.fail(std::string("cannot keep the page in a temporary file: ") +
                            std::strerror(m_error));
        std::rewind(m_file);
        char block[1 << 16];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, m_file)) > 0) {
            if (!out.write(std::string_view(block, got)))
                return false;
        }
        return true;
    }

private:
    std::FILE* m_file;
    int m_error;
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
    // The page is written as the run goes, unless it follows the output on
    // standard output.
    std::unique_ptr<DeferredPage> deferred;
    std::unique_ptr<report::HtmlReport> report;
    std::unique_ptr<RowSink> both;
    if (html != nullptr) {
        if (html->standardOutput() && output.standardOutput())
            deferred = std::make_unique<DeferredPage>();
        report = std::make_unique<report::HtmlReport>(
            report::HtmlReportInfo{designDisplayName(options), report::reportDate()},
            deferred ? static_cast<OutputTarget&>(*deferred) : *html);
        both = std::make_unique<FanOut>(*writer, *report);
    }
    ProgramHost host(output, summary, html);
    RowSink& sink = both ? *both : *writer;
    int status =
        static_cast<int>(options.designRead ? runDesign(options, options.designRead, sink, host)
                                            : runDesignFile(options, sink, host));
    if (report && status != kExitUsage &&
        (!report->complete() || (deferred && !deferred->copyTo(*html))))
        status = kExitUsage;
    // A run that could not finish (its HTML report included) leaves every
    // existing FILE as it was.
    if (status == kExitUsage || !outputs.commit())
        return kExitUsage;
    return status;
}
}  // namespace TessarelImpl::host
