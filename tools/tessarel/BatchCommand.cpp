// tessarel batch: a design's whole BRAM inventory on one part.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "CommandLine.h"
#include "Console.h"
#include "HtmlReport.h"
#include "OutputFile.h"

namespace tessarel::host {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};

// Receives the design's rows, estimates each and hands it to the writer; or,
// on several threads, receives the results of the rows in the design's order.
class BatchRun final : public DesignSink, public ResultSink {
public:
    BatchRun(const BatchOptions& options, Estimator& estimator, BatchWriter& writer, OutputFile& output)
        : m_options(options), m_estimator(estimator), m_writer(writer), m_output(output),
          m_toStderr(options.format != OutputFormat::Json), m_formatApart(writer.formatsRowsApart()) {}

    bool onDesignInfo(const DesignInfo& info) override {
        m_header.design = designLabel();
        m_header.designFormat = info.format;
        const std::optional<std::string>& part = m_options.part ? m_options.part : info.part;
        if (!part || part->empty()) {
            m_console.error("no part: give --part NAME" + std::string(info.format == DesignFormat::Json
                                                                         ? " or \"part\" in the design"
                                                                         : ""));
            return false;
        }
        if (!m_estimator.openPart(*part)) {
            forwardLibraryMessages("");
            m_console.error("part '" + printable(*part) +
                            "' is not on the device path; 'tessarel parts' lists the parts");
            return false;
        }
        forwardLibraryMessages("");
        const std::optional<double>& vccint = m_options.vccint ? m_options.vccint : info.vccint;
        if (vccint && !m_estimator.setVccint(*vccint)) {
            forwardLibraryMessages("");
            m_vccintRefused = true;
        }
        m_part = *part;
        m_vccint = vccint;
        m_header.part = *part;
        m_header.family = m_estimator.familyName();
        m_header.vccint = m_estimator.vccint();
        m_header.source = runSource(m_estimator).dump();
        m_estimator.clearMessages();
        m_partOpen = true;
        return true;
    }

    // One thread: each row estimated as it is read.
    void onRow(std::int64_t position, const BramRow& row) override {
        m_estimator.clearMessages();
        BramPower power;
        if (!m_estimator.estimate(row, power)) {
            onProblem(position, m_estimator.unavailableModeMessage(row.mode));
            return;
        }
        emit(RowReport{position, row.name, row.count, row.mode, power,
                       power.totalW * static_cast<double>(row.count), m_estimator.messages()});
    }

    // Several threads: the same part on each thread's estimator, then the
    // results in order, as onRow would have given them.
    void setUp(Estimator& estimator) override {
        estimator.openPart(m_part);
        if (m_vccint) estimator.setVccint(*m_vccint);
        estimator.clearMessages();
    }

    // The output row is formatted on the estimating thread when the writer
    // allows it.
    void prepare(const RowResult& result, std::string& prepared) const override {
        if (m_formatApart && result.estimated) m_writer.formatRow(prepared, rowReport(result));
    }

    void onResult(const RowResult& result, std::string_view prepared) override {
        if (!result.estimated) {
            onProblem(result.position, m_estimator.unavailableModeMessage(result.mode));
            return;
        }
        emit(rowReport(result), prepared);
    }

    // The first failed write of the output ends the reading (of the reader,
    // or of the threads' results; the output has said why).
    bool keepReading() override { return m_writer.ok(); }

    void onProblem(std::int64_t position, std::string_view message) override {
        if (!m_writer.ok()) return;  // nothing more once the output has failed
        begin();
        ++m_summary.problems;
        m_writer.problem(position, message);
        if (m_toStderr) m_console.error(where(position) + ": " + std::string(message), true);
    }

    void setBytes(std::uint64_t read, std::uint64_t total) {
        m_bytesRead.store(read, std::memory_order_relaxed);
        m_bytesTotal.store(total, std::memory_order_relaxed);
    }

    // Closes the output; the exit status of the run.
    int finish(const ReadResult& result) {
        m_console.endProgress();
        if (!result.usable && !result.error.empty()) {
            m_console.error(printable(designLabel()) + ": " + result.error, true);
        }
        // A design without rows still gets its (empty) output.
        if (result.usable && m_partOpen) begin();
        if (m_begun) m_writer.end(m_summary);
        if (m_begun && !m_writer.ok()) {
            if (!m_output.failed()) m_output.fail("cannot keep the rows aside in a temporary file");
            return kExitUsage;
        }
        if (!result.usable) return kExitUsage;
        if (m_summary.problems == 0 && m_summary.rowsWithMessages == 0 && !m_vccintRefused) return kExitOk;
        std::string text;
        if (m_summary.problems > 0) {
            appendInteger(text, m_summary.problems);
            text += m_summary.problems == 1 ? " problem in the design" : " problems in the design";
        }
        if (m_summary.rowsWithMessages > 0) {
            if (!text.empty()) text += ", ";
            appendInteger(text, m_summary.rowsWithMessages);
            text += m_summary.rowsWithMessages == 1 ? " row with library messages"
                                                    : " rows with library messages";
        }
        if (m_vccintRefused) {
            if (!text.empty()) text += ", ";
            text += "the Vccint was refused";
        }
        if (!m_toStderr) text += " (see \"errors\" and \"messages\" in the output)";
        m_console.error(text);
        return kExitProblems;
    }

private:
    std::string designLabel() const { return m_options.design == "-" ? "<stdin>" : m_options.design; }

    // `prepared`: the writer's formatRow() text, or empty.
    void emit(const RowReport& report, std::string_view prepared = {}) {
        if (!m_writer.ok()) return;  // nothing more once the output has failed
        begin();
        m_summary.add(report);
        if (prepared.empty()) {
            m_writer.row(report);
        } else {
            m_writer.rowText(report, prepared);
        }
        if (m_toStderr && !report.messages.empty()) {
            forwardLines(report.messages, where(report.position) + " (" + printable(report.name) + ")");
        }
        m_console.progress(static_cast<std::uint64_t>(m_summary.rows + m_summary.problems),
                           m_bytesRead.load(std::memory_order_relaxed),
                           m_bytesTotal.load(std::memory_order_relaxed));
    }

    void begin() {
        if (m_begun) return;
        m_begun = true;
        m_writer.begin(m_header);
    }

    std::string where(std::int64_t position) const {
        return positionLabel(designLabel(), m_header.designFormat, position);
    }

    // The library's lines on standard error, each after `prefix`.
    void forwardLibraryMessages(const std::string& prefix) {
        forwardLines(m_estimator.messages(), prefix);
        m_estimator.clearMessages();
    }
    void forwardLines(std::string_view messages, const std::string& prefix) {
        forEachMessageLine(messages, [&](std::string_view line) {
            if (prefix.empty()) {
                m_console.error(line);
            } else {
                m_console.error(prefix + ": " + std::string(line), true);
            }
        });
    }

    const BatchOptions& m_options;
    Estimator& m_estimator;
    BatchWriter& m_writer;
    OutputFile& m_output;
    Console& m_console = Console::instance();
    const bool m_toStderr;
    const bool m_formatApart;
    BatchHeader m_header;
    BatchSummary m_summary;
    bool m_begun = false;
    bool m_partOpen = false;
    bool m_vccintRefused = false;
    std::string m_part;            // as opened
    std::optional<double> m_vccint;  // as given, V
    // Set on the reading thread, shown by the thread that writes.
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<std::uint64_t> m_bytesTotal{0};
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
    if (!output.open(options.output.value_or("-"), {options.design})) return kExitUsage;
    Estimator estimator;
    const std::unique_ptr<BatchWriter> writer = makeBatchWriter(options.format, output);
    std::unique_ptr<std::FILE, FileCloser> htmlJson;
    std::unique_ptr<BatchWriter> htmlWriter;
    std::unique_ptr<BatchWriter> tee;
    if (options.html) {
        htmlJson.reset(std::tmpfile());
        if (!htmlJson) {
            console.error("cannot make a temporary file for the HTML report: " + std::string(std::strerror(errno)));
            return kExitUsage;
        }
        htmlWriter = makeBatchWriter(OutputFormat::Json, htmlJson.get());
        tee = std::make_unique<TeeWriter>(*writer, *htmlWriter);
    }
    BatchRun run(options, estimator, tee ? *tee : *writer, output);
    const ReadProgress progress = [&](std::uint64_t read, std::uint64_t total) { run.setBytes(read, total); };
    const int jobs = options.jobs ? *options.jobs : availableCpus();
    ReadResult result;
    if (jobs <= 1) {
        result = readDesignFile(options.design, run, progress);
    } else {
        ParallelEstimates parallel(jobs, run);
        result = readDesignFile(options.design, parallel, progress);
        parallel.finish();
    }
    int status = run.finish(result);
    if (options.html && status != kExitUsage) {
        htmlWriter.reset();  // flushes the JSON document
        tee.reset();
        status = std::max(status, writeHtmlReport(options, htmlJson.get()));
    }
    // A run that could not finish (its HTML report included) leaves an
    // existing FILE as it was.
    if (status == kExitUsage || !output.finish()) return kExitUsage;
    return status;
}

namespace {

class BatchCommand final : public Command {
public:
    BatchCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand("batch", "Estimate a design's whole BRAM inventory from a CSV or JSON file")) {
        m_app->add_option("DESIGN", m_options.design, "Design file (.csv or .json; '-' for standard input)")
            ->required();
        m_partOption = m_app->add_option("--part", m_part, "Part name (overrides the design's)");
        m_vccintOption = m_app->add_option("--vccint", m_vccint, "Vccint, V (overrides the design's)");
        addFormatOption(m_app, m_format, {"text", "csv", "json"});
        m_outputOption = m_app->add_option("-o,--output", m_output, "Write the output to FILE")->type_name("FILE");
        m_htmlOption = m_app->add_option("--html", m_html, "Also write an HTML report of the design to FILE")
                           ->type_name("FILE");
        m_jobsOption = m_app->add_option("-j,--jobs", m_jobs,
                                         "Estimate on N threads (default: the CPUs this process may use); "
                                         "the output is the same for every N")
                           ->type_name("N")
                           ->check(CLI::Range(1, kMaxJobs));
        common.addTo(m_app);
    }

    int run() override {
        if (m_partOption->count() > 0) m_options.part = m_part;
        if (m_vccintOption->count() > 0) m_options.vccint = m_vccint;
        if (m_outputOption->count() > 0) m_options.output = m_output;
        if (m_htmlOption->count() > 0) m_options.html = m_html;
        if (m_jobsOption->count() > 0) m_options.jobs = m_jobs;
        m_options.format = formatOf(m_format);
        return runBatch(m_options);
    }

private:
    BatchOptions m_options;
    std::string m_format = "text";
    std::string m_part;
    std::string m_output;
    std::string m_html;
    double m_vccint = 0.0;
    int m_jobs = 1;
    CLI::Option* m_jobsOption = nullptr;
    CLI::Option* m_partOption = nullptr;
    CLI::Option* m_vccintOption = nullptr;
    CLI::Option* m_outputOption = nullptr;
    CLI::Option* m_htmlOption = nullptr;
};

}  // namespace

std::unique_ptr<Command> addBatchCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<BatchCommand>(app, common);
}

}  // namespace tessarel::host
