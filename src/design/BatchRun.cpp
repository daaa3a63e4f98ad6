// The run of a batch: the design's rows read, estimated on one thread or
// several, and written; its messages and exit status.

#include "tessarel/design/BatchRun.h"

#include <atomic>
#include <set>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

class BatchRun::Impl {
public:
    Impl(const BatchRunOptions& options, Estimator& estimator, BatchWriter& writer, BatchHost& host)
        : m_options(options),
          m_estimator(estimator),
          m_writer(writer),
          m_host(host),
          m_toStderr(options.format != OutputFormat::Json),
          m_formatApart(writer.formatsRowsApart()),
          m_rowTexts(m_formatApart && writer.takesRowTexts()) {}

    // What needs every row on this thread: the what-if overrides, the
    // inputs as used, an explanation, a run without a part of its own.
    bool needsOneThread() const {
        return !m_options.overrides.empty() || m_options.withInputs ||
               m_options.explainRow.has_value();
    }

    bool onDesignInfo(const DesignInfo& info) {
        m_header.design = designLabel();
        m_header.designFormat = info.format;
        m_designVccint = info.vccint;
        m_header.overrides = m_options.overrides.descriptions();
        if (m_options.vccint)
            m_header.overrides.push_back("vccint " + describeVccintChoice(*m_options.vccint));
        const std::optional<std::string>& part = m_options.part ? m_options.part : info.part;
        if (!part || part->empty()) {
            // A board may name the part of every row; rows that name none
            // are a usage error at the end.
            m_noPartHint =
                "no part: give --part NAME" +
                std::string(info.format == DesignFormat::Json ? " or \"part\" in the design" : "");
            m_partOpen = true;
            return true;
        }
        m_defaultPart = *part;
        if (!selectPart(*part)) {
            say(unknownPartMessage(*part));
            return false;
        }
        m_header.part = m_estimator.partName();
        m_header.family = m_estimator.familyName();
        m_header.vccint = m_estimator.vccint();
        m_header.source = m_host.source(m_estimator);
        m_defaultIndex = m_selectedIndex;
        m_estimator.clearMessages();
        m_partOpen = true;
        return true;
    }

    // One thread: each row estimated as it is read.
    void onRow(std::int64_t position, const BramRow& designRow) {
        if (!m_writer.ok())
            return;  // nothing more once the output has failed
        const BramRow& row = m_options.overrides.empty() ? designRow : overridden(designRow);
        const std::string& part = row.part.empty() ? m_defaultPart : row.part;
        if (part.empty()) {
            ++m_rowsWithoutPart;
            return;
        }
        begin();
        if (!selectPart(part)) {
            onProblem(position, unknownPartMessage(part));
            return;
        }
        m_estimator.clearMessages();
        BramPower power;
        const bool explain = wantsExplanation(position, row);
        if (explain)
            m_explained = true;
        if (!(explain ? m_estimator.explain(row, power, m_terms)
                      : m_estimator.estimate(row, power))) {
            onProblem(position, m_estimator.unavailableModeMessage(row.mode));
            return;
        }
        m_note.clear();
        if (m_estimator.replacedValues())
            m_estimator.appendReplacementNote(m_note);
        if (m_options.withInputs)
            m_estimator.usedInputs(row, m_used);
        const RowReport report{
            position,
            row.name,
            row.count,
            row.mode,
            power,
            power.totalW * static_cast<double>(row.count),
            m_estimator.messages(),
            m_selectedIndex,
            m_estimator.vccint(),
            m_note,
            m_options.withInputs ? &m_used : nullptr,
            explain ? &m_terms : nullptr,
            row.part.empty() ? std::string_view() : std::string_view(m_estimator.partName())};
        emit(report);
        if (explain && m_options.format == OutputFormat::Csv) {
            // Standard output stays one CSV table.
            std::string text;
            appendExplainText(text, m_terms);
            forEachMessageLine(text, [&](std::string_view line) { say(line, true); });
        }
        m_estimator.clearMessages();
    }

    // Several threads: the run's part on each thread's estimator, then the
    // results in order, as onRow would have given them. A row that names
    // its own part is estimated on it there, with --vccint.
    void setUp(Estimator& estimator) {
        estimator.openPart(m_defaultPart);
        if (m_options.vccint) {
            estimator.setVccint(*m_options.vccint);
        } else if (m_designVccint) {
            estimator.setVccint(*m_designVccint);
        }
        estimator.setVccintOfNewParts(m_options.vccint);
        estimator.clearMessages();
    }

    // The output row is formatted on the estimating thread when the writer
    // allows it.
    void prepare(const RowResult& result, std::string& prepared) const {
        if (m_formatApart && result.estimated)
            m_writer.formatRow(prepared, rowReport(result));
    }

    // A row on the run's part without messages or notes needs nothing but
    // its text and its totals.
    bool preparedOnly(const RowResult& result, RowTotals& totals) const {
        if (!m_rowTexts || !result.estimated || result.namedPart || m_defaultPart.empty() ||
            !result.messages.empty() || !result.notes.empty())
            return false;
        totals = RowTotals{result.count, result.totalW,  result.vccint,
                           result.mode,  m_defaultIndex, false};
        return true;
    }

    void onPreparedRows(const RowTotals* rows, std::size_t count, std::string_view text) {
        if (!m_writer.ok())
            return;  // nothing more once the output has failed
        begin();
        const auto before = static_cast<std::uint64_t>(m_summary.rows + m_summary.problems);
        for (std::size_t i = 0; i < count; ++i)
            m_summary.add(rows[i]);
        m_writer.rowTexts(rows, count, text);
        progressAfter(before, before + count);
    }

    void onResult(const RowResult& result, std::string_view prepared) {
        if (!result.namedPart && m_defaultPart.empty()) {
            ++m_rowsWithoutPart;
            return;
        }
        // The messages of a row on a part other than the run's come from
        // this thread's estimator, as on one thread.
        if (result.unknownPart || !result.estimated) {
            const bool known = selectPart(result.part);
            onProblem(result.position, !known ? unknownPartMessage(result.part)
                                       : !result.problem.empty()
                                           ? result.problem
                                           : m_estimator.unavailableModeMessage(result.mode));
            return;
        }
        if (!selectPart(result.part))
            return;  // opened by the estimating thread: cannot fail
        RowReport report = rowReport(result);
        report.part = m_selectedIndex;
        emit(report, prepared);
    }

    // The first failed write of the output ends the reading (of the reader,
    // or of the threads' results; the output has said why).
    bool keepReading() { return m_writer.ok(); }

    void onProblem(std::int64_t position, std::string_view message) {
        if (!m_writer.ok())
            return;  // nothing more once the output has failed
        begin();
        ++m_summary.problems;
        m_writer.problem(position, message);
        if (m_toStderr)
            say(where(position) + ": " + std::string(message), true);
    }

    void setBytes(std::uint64_t read, std::uint64_t total) {
        m_bytesRead.store(read, std::memory_order_relaxed);
        m_bytesTotal.store(total, std::memory_order_relaxed);
    }

    bool hasDefaultPart() const { return !m_defaultPart.empty(); }

    // Closes the output; the exit status of the run.
    BatchStatus finish(const ReadResult& result) {
        m_host.endProgress();
        if (!result.usable && !result.error.empty()) {
            say(printable(designLabel()) + ": " + result.error, true);
        }
        // A design without rows still gets its (empty) output.
        if (result.usable && m_partOpen)
            begin();
        if (m_begun)
            m_writer.end(m_summary);
        if (m_begun && !m_writer.ok()) {
            m_host.outputFailed("cannot keep the rows aside in a temporary file");
            return BatchStatus::Failed;
        }
        if (!result.usable)
            return BatchStatus::Failed;
        if (!m_host.writeSummary(m_summary))
            return BatchStatus::Failed;
        if (m_options.explainRow && !m_explained) {
            say("--explain: the design has no row " + quoteForMessage(*m_options.explainRow) +
                " (give a line number, a JSON index or a row name)");
            return BatchStatus::Failed;
        }
        if (m_rowsWithoutPart > 0) {
            std::string text = m_noPartHint + ", or a part for each row ('part' column or key)";
            if (m_summary.rows > 0) {
                text += "; ";
                appendInteger(text, m_rowsWithoutPart);
                text += m_rowsWithoutPart == 1 ? " row names no part" : " rows name no part";
            }
            say(text);
            return BatchStatus::Failed;
        }
        bool overUsed = false;
        for (const PartTotal& part : m_summary.parts) {
            if (!part.overUsed())
                continue;
            overUsed = true;
            std::string text = "part " + printable(part.name) + ": the design needs ";
            appendReadable(text, part.total.sites);
            text += " BRAM sites, the part has ";
            appendInteger(text, part.sitesAvailable);
            say(text);
        }
        if (m_summary.problems == 0 && m_summary.rowsWithMessages == 0 && !m_vccintRefused) {
            return overUsed ? BatchStatus::Problems : BatchStatus::Clean;
        }
        std::string text;
        if (m_summary.problems > 0) {
            appendInteger(text, m_summary.problems);
            text += m_summary.problems == 1 ? " problem in the design" : " problems in the design";
        }
        if (m_summary.rowsWithMessages > 0) {
            if (!text.empty())
                text += ", ";
            appendInteger(text, m_summary.rowsWithMessages);
            text += m_summary.rowsWithMessages == 1 ? " row with library messages"
                                                    : " rows with library messages";
        }
        if (m_vccintRefused) {
            if (!text.empty())
                text += ", ";
            text += "the Vccint was refused";
        }
        if (!m_toStderr)
            text += " (see \"errors\" and \"messages\" in the output)";
        say(text);
        return BatchStatus::Problems;
    }

private:
    // `prepared`: the writer's formatRow() text, or empty.
    void emit(const RowReport& report, std::string_view prepared = {}) {
        if (!m_writer.ok())
            return;  // nothing more once the output has failed
        begin();
        m_summary.add(report);
        if (prepared.empty()) {
            m_writer.row(report);
        } else {
            m_writer.rowText(report, prepared);
        }
        if (m_toStderr && !report.messages.empty()) {
            forwardLines(report.messages,
                         where(report.position) + " (" + printable(report.name) + ")");
        }
        if (m_toStderr && !report.notes.empty()) {
            say(where(report.position) + " (" + printable(report.name) +
                    "): " + std::string(report.notes),
                true);
        }
        const auto rows = static_cast<std::uint64_t>(m_summary.rows + m_summary.problems);
        progressAfter(rows - 1, rows);
    }

    // The progress, every 1024 rows and problems.
    void progressAfter(std::uint64_t before, std::uint64_t after) {
        if ((before >> 10) != (after >> 10)) {
            m_host.progress(after, m_bytesRead.load(std::memory_order_relaxed),
                            m_bytesTotal.load(std::memory_order_relaxed));
        }
    }

    // The first row that --explain names: by its line (JSON: index) when the
    // text is a number, else by its name.
    bool wantsExplanation(std::int64_t position, const BramRow& row) const {
        if (!m_options.explainRow || m_explained)
            return false;
        const std::string& wanted = *m_options.explainRow;
        const bool isNumber =
            !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
        if (isNumber)
            return wanted.size() < 19 && position == std::stoll(wanted);
        return row.name == wanted;
    }

    // Makes `part` the estimator's present part; a part met for the first
    // time is opened, given the run's Vccint and made known to the summary.
    bool selectPart(const std::string& part) {
        if (part == m_selected)
            return true;
        if (m_failedParts.count(part) > 0)
            return false;
        m_estimator.clearMessages();
        if (!m_estimator.openPart(part)) {
            forwardLibraryMessages("");
            m_failedParts.insert(part);
            m_selected.clear();  // the estimator is on no part now
            return false;
        }
        m_selected = part;
        forwardLibraryMessages("");
        // The summary knows its parts by name, in the order they first
        // appear (so on one thread and on several alike).
        m_selectedIndex = -1;
        for (std::size_t i = 0; i < m_summary.parts.size(); ++i) {
            if (m_summary.parts[i].name == m_estimator.partName())
                m_selectedIndex = static_cast<int>(i);
        }
        if (m_selectedIndex < 0) {
            // --vccint holds for every part; the design's own Vccint for
            // its own part (the run's part), the others keep their default.
            const bool designPart =
                m_defaultPart.empty() || lowerCase(part) == lowerCase(m_defaultPart);
            const bool refused = m_options.vccint ? !m_estimator.setVccint(*m_options.vccint)
                                 : m_designVccint && designPart
                                     ? !m_estimator.setVccint(*m_designVccint)
                                     : false;
            if (refused) {
                forwardLibraryMessages("");
                m_vccintRefused = true;
            }
            m_selectedIndex = static_cast<int>(m_summary.parts.size());
            m_summary.setPart(m_selectedIndex, m_estimator.partName(), m_estimator.familyName(),
                              m_estimator.vccint(), m_estimator.bramSites());
        }
        m_estimator.clearMessages();
        return true;
    }

    const BramRow& overridden(const BramRow& row) {
        m_row = row;
        m_options.overrides.apply(m_row);
        return m_row;
    }

    void say(std::string_view text, bool bare = false) { m_host.error(text, bare); }

    std::string designLabel() const {
        return m_options.design == "-" ? "<stdin>" : m_options.design;
    }

    void begin() {
        if (m_begun)
            return;
        m_begun = true;
        m_writer.begin(m_header);
    }

    std::string where(std::int64_t position) const {
        return positionLabel(designLabel(), m_header.designFormat, position);
    }

    // The library's lines on standard error, each after `prefix`; a line
    // said several times is shown once with its count.
    void forwardLibraryMessages(const std::string& prefix) {
        forwardLines(m_estimator.messages(), prefix);
        m_estimator.clearMessages();
    }
    void forwardLines(std::string_view messages, const std::string& prefix) {
        forEachDistinctMessageLine(messages, [&](std::string_view line, int times) {
            std::string text =
                prefix.empty() ? std::string(line) : prefix + ": " + std::string(line);
            if (times > 1)
                text += " (" + std::to_string(times) + " times)";
            say(text, !prefix.empty());
        });
    }

    const BatchRunOptions& m_options;
    Estimator& m_estimator;
    BatchWriter& m_writer;
    BatchHost& m_host;
    const bool m_toStderr;
    const bool m_formatApart;
    const bool m_rowTexts;  // rows formatted apart reach the writer several at a time
    BatchHeader m_header;
    BatchSummary m_summary;
    BramRow m_row;   // the present row with the overrides
    BramRow m_used;  // its inputs as used, for --with-inputs
    std::string m_note;
    std::string m_defaultPart;  // --part or the design's; empty: every row names its own
    std::string m_selected;     // the part text last made present
    int m_selectedIndex = -1;   // its index in the summary
    int m_defaultIndex = 0;     // the run's part's index in the summary
    std::set<std::string> m_failedParts;
    std::optional<double> m_designVccint;
    std::string m_noPartHint;
    std::int64_t m_rowsWithoutPart = 0;
    Tessarel::BramPowerTerms m_terms{};
    bool m_explained = false;
    bool m_begun = false;
    bool m_partOpen = false;
    bool m_vccintRefused = false;
    // Set on the reading thread, shown by the thread that writes.
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<std::uint64_t> m_bytesTotal{0};
};

BatchRun::BatchRun(const BatchRunOptions& options, Estimator& estimator, BatchWriter& writer,
                   BatchHost& host)
    : m_impl(std::make_unique<Impl>(options, estimator, writer, host)) {}
BatchRun::~BatchRun() = default;

bool BatchRun::needsOneThread() const { return m_impl->needsOneThread(); }
bool BatchRun::onDesignInfo(const DesignInfo& info) { return m_impl->onDesignInfo(info); }
void BatchRun::onRow(std::int64_t position, const BramRow& designRow) {
    m_impl->onRow(position, designRow);
}
void BatchRun::setUp(Estimator& estimator) { m_impl->setUp(estimator); }
void BatchRun::prepare(const RowResult& result, std::string& prepared) const {
    m_impl->prepare(result, prepared);
}
void BatchRun::onResult(const RowResult& result, std::string_view prepared) {
    m_impl->onResult(result, prepared);
}
bool BatchRun::preparedOnly(const RowResult& result, RowTotals& totals) const {
    return m_impl->preparedOnly(result, totals);
}
void BatchRun::onPreparedRows(const RowTotals* rows, std::size_t count, std::string_view text) {
    m_impl->onPreparedRows(rows, count, text);
}
bool BatchRun::keepReading() { return m_impl->keepReading(); }
void BatchRun::onProblem(std::int64_t position, std::string_view message) {
    m_impl->onProblem(position, message);
}
void BatchRun::setBytes(std::uint64_t read, std::uint64_t total) { m_impl->setBytes(read, total); }
bool BatchRun::hasDefaultPart() const { return m_impl->hasDefaultPart(); }
BatchStatus BatchRun::finish(const ReadResult& result) { return m_impl->finish(result); }

}  // namespace TessarelDesign
