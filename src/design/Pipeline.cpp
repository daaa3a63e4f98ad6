// The run of a design: read, estimated on N threads, handed to one sink in
// the design's order; the part and Vccint of every row, the run's messages
// and its status.

#include "tessarel/design/Pipeline.h"

#include <sched.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "OrderedEstimates.h"
#include "tessarel/design/Explain.h"
#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

bool VccintRequests::add(std::string_view text, std::string& error) {
    const std::size_t equals = text.find('=');
    VccintChoice choice;
    if (equals == std::string_view::npos) {
        if (!parseVccintChoice(text, choice, error))
            return false;
        m_bare = choice;
        return true;
    }
    const std::string_view part = text.substr(0, equals);
    if (part.empty()) {
        error = quoteForMessage(text) + " names no part: write PART=V, all=V or V";
        return false;
    }
    if (!parseVccintChoice(text.substr(equals + 1), choice, error)) {
        error = "part " + printable(part) + ": " + error;
        return false;
    }
    if (lowerCase(part) == "all") {
        m_all = choice;
        return true;
    }
    for (auto& [name, given] : m_byPart) {
        if (lowerCase(name) == lowerCase(part)) {
            given = choice;
            return true;
        }
    }
    m_byPart.emplace_back(std::string(part), choice);
    return true;
}

std::optional<VccintChoice> VccintRequests::choiceFor(std::string_view part) const {
    const std::string key = lowerCase(part);
    for (const auto& [name, choice] : m_byPart) {
        if (lowerCase(name) == key)
            return choice;
    }
    if (m_all)
        return m_all;
    return m_bare;
}

std::vector<std::string> VccintRequests::namedParts() const {
    std::vector<std::string> names;
    for (const auto& request : m_byPart)
        names.push_back(request.first);
    return names;
}

std::vector<std::string> VccintRequests::descriptions() const {
    std::vector<std::string> texts;
    if (m_bare)
        texts.push_back("vccint " + describeVccintChoice(*m_bare));
    if (m_all)
        texts.push_back("vccint all=" + describeVccintChoice(*m_all));
    for (const auto& [name, choice] : m_byPart)
        texts.push_back("vccint " + name + "=" + describeVccintChoice(choice));
    return texts;
}

void RunMessages::error(std::string_view text, bool bare) {
    (void)bare;
    m_lines.emplace_back(text);
}

namespace {

bool sameName(std::string_view a, std::string_view b) { return lowerCase(a) == lowerCase(b); }

// The Vccint of each part that the run has settled, by the part's first
// row in the design's order: written on the side that hands on (or by the
// thread that estimates that row, when every row before it has been handed
// on), read by the estimating threads so that the rows after it need no
// second estimate.
class SettledVccints {
public:
    void add(const std::string& part, double vccintV) {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_parts.emplace_back(part, vccintV);
        m_count.store(m_parts.size(), std::memory_order_release);
    }

    std::optional<double> find(std::string_view part) const {
        if (m_count.load(std::memory_order_acquire) == 0)
            return std::nullopt;
        const std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [name, vccintV] : m_parts) {
            if (sameName(name, part))
                return vccintV;
        }
        return std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, double>> m_parts;
    std::atomic<std::size_t> m_count{0};
};

// The Vccint rules of a run, in one place: which Vccint the part that is
// present on `estimator` gets, and where it came from. A request of the run
// for the part (--vccint PART=V, all=V or a bare V) comes first; then the
// design's own Vccint of the part (the "parts" of an earlier output), then
// the design's "vccint", which holds for the run's part (or for every part of
// a design without one). A part that none of them sets takes the Vccint of
// its first row: the row's `vccint`, else the part's default.
struct VccintRules {
    const VccintRequests& requests;
    const SettledVccints& settled;
    std::optional<double> designVccint;
    std::string defaultPart;  // --part or the design's; empty for none
    std::vector<std::pair<std::string, double>> partVccints;  // the design's, per part
    std::vector<std::string> partVccintPlaces;                // where it gives them, if it says

    // The Vccint that the run or the design asks of `part`, and where it
    // comes from (out); none when the part's first row settles it.
    std::optional<VccintChoice> asked(std::string_view part, VccintSource& from) const {
        if (const std::optional<VccintChoice> choice = requests.choiceFor(part)) {
            from = VccintSource::Option;
            return choice;
        }
        from = VccintSource::Design;
        for (const auto& [name, vccint] : partVccints) {
            if (sameName(name, part))
                return VccintChoice{VccintChoice::Kind::Volts, vccint};
        }
        if (designVccint && (defaultPart.empty() || sameName(part, defaultPart)))
            return VccintChoice{VccintChoice::Kind::Volts, *designVccint};
        from = VccintSource::Default;
        return std::nullopt;
    }

    // False when the part's range refuses the Vccint (the library has said
    // why in the estimator's messages; the part keeps its default, and the
    // source says so).
    bool apply(Estimator& estimator, VccintSource& source) const {
        VccintSource from = VccintSource::Default;
        const std::optional<VccintChoice> choice = asked(estimator.partName(), from);
        const bool taken = !choice || estimator.setVccint(*choice);
        source = taken ? from : VccintSource::Default;
        return taken;
    }

    // Before a row that gives the Vccint of its part, and before the rows
    // that give none until the part's Vccint is settled: a request of the
    // run still comes first.
    bool applyRow(Estimator& estimator, const BramRow& row) const {
        if (requests.choiceFor(estimator.partName())) {
            estimator.settleVccint(true);
            return true;  // set when the part was opened
        }
        if (row.vccint) {
            if (row.vccint->kind == VccintChoice::Kind::Volts &&
                row.vccint->volts == estimator.vccint())
                return true;
            estimator.settleVccint(false);
            return estimator.setVccint(*row.vccint);
        }
        if (const std::optional<double> vccintV = settled.find(estimator.partName())) {
            estimator.settleVccint(true);
            return *vccintV == estimator.vccint() || estimator.setVccint(*vccintV);
        }
        VccintSource source;
        if (apply(estimator, source) && source != VccintSource::Default) {
            estimator.settleVccint(true);  // the design's or the run's, for every row
            return true;
        }
        // The part's default until its first row has been handed on (a
        // refused value of the design has been said of the part).
        estimator.setVccint(VccintChoice{});
        estimator.settleVccint(false);
        return true;
    }
};

class Run final : public RowSteps {
public:
    Run(const RunOptions& options, RowSink& sink, RunHost& host)
        : m_options(options), m_sink(sink), m_host(host), m_rules{options.vccint,
                                                                  m_settled,
                                                                  std::nullopt,
                                                                  {},
                                                                  {},
                                                                  {}} {}

    bool onDesignInfo(const DesignInfo& info) override {
        m_header.design = designLabel();
        m_header.designFormat = info.format;
        m_rules.designVccint = info.vccint;
        m_rules.partVccints = info.partVccints;
        m_rules.partVccintPlaces = info.partVccintPlaces;
        m_header.overrides = m_options.overrides.descriptions();
        for (std::string& text : m_options.vccint.descriptions())
            m_header.overrides.push_back(std::move(text));
        const std::optional<std::string>& part = m_options.part ? m_options.part : info.part;
        m_partOpen = true;
        if (!part || part->empty()) {
            // A board may name the part of every row; rows that name none
            // are a usage error at the end.
            m_noPartHint =
                "no part: give " + m_options.partHint +
                std::string(info.format == DesignFormat::Json ? " or \"part\" in the design" : "");
            return true;
        }
        m_rules.defaultPart = *part;
        const int index = partIndex(*part);
        if (index < 0) {
            m_partOpen = false;
            say(unknownPartMessage(*part));
            return false;
        }
        m_defaultIndex = index;
        m_textsPart = m_sink.textsSuffice() ? index : -1;
        const PartTotal& known = m_summary.parts[static_cast<std::size_t>(index)];
        m_header.part = known.name;
        m_header.family = known.family;
        m_header.vccint = known.vccint;
        return true;
    }

    void setUp(Estimator& estimator) override {
        if (!m_rules.defaultPart.empty()) {
            estimator.openPart(m_rules.defaultPart);
            VccintSource source;
            m_rules.apply(estimator, source);
        }
        estimator.setPartSetUp([this](Estimator& opened) {
            VccintSource source;
            m_rules.apply(opened, source);
        });
        estimator.setRowVccint([this](Estimator& present, const BramRow& row) {
            return m_rules.applyRow(present, row);
        });
        estimator.clearMessages();
    }

    void estimate(Estimator& estimator, std::int64_t position, const BramRow& designRow,
                  bool leading, RowResult& result, std::string& prepared) const override {
        if (m_options.overrides.empty()) {
            estimateAs(estimator, position, designRow, leading, result, prepared);
            return;
        }
        BramRow changed = designRow;
        m_options.overrides.apply(changed);
        estimateAs(estimator, position, changed, leading, result, prepared);
    }

    // `row` is the design's row with the run's overrides.
    void estimateAs(Estimator& estimator, std::int64_t position, const BramRow& row, bool leading,
                    RowResult& result, std::string& prepared) const {
        if (row.part.empty() && m_rules.defaultPart.empty()) {
            result.estimated = false;
            result.unknownPart = false;
            result.namedPart = false;
            result.position = position;
            return;  // said at the end
        }
        // The explanation and the inputs are touched only when asked for: the
        // result's storage is written row after row.
        if (m_options.explainRow) {
            result.explain.reset();
            if (wantsExplanation(position, row))
                result.explain = std::make_shared<Tessarel::BramPowerTerms>();
        }
        if (!estimator.estimateRow(position, row, result, result.explain.get()))
            return;
        if (leading && !estimator.vccintSettled() && settlesItsPart(result)) {
            // Every row before this chunk has been handed on, and none was
            // on the part: this row is the part's first, and its Vccint the
            // part's for the rows after it.
            m_settled.add(estimator.partName(), estimator.vccint());
            estimator.settleVccint(true);
        }
        if (result.vccintUnsettled) {
            // Kept for a second estimate, should the part's first row settle
            // another Vccint (the storage of the chunk's earlier row, unless
            // a copy shares it).
            if (!result.unsettledRow || result.unsettledRow.use_count() > 1)
                result.unsettledRow = std::make_shared<BramRow>();
            *result.unsettledRow = row;
        }
        if (m_options.explainRow && result.explain)
            result.quiet = false;
        if (m_options.withInputs) {
            // The storage of the chunk's earlier row, unless a copy shares it.
            if (!result.inputs || result.inputs.use_count() > 1)
                result.inputs = std::make_shared<BramRow>();
            estimator.usedInputs(row, *result.inputs);
        }
        m_sink.prepare(result, prepared);
    }

    // Whether `result`, the first estimated row of its part, gives the part
    // the Vccint that it was estimated at: when it gives none (the part's
    // default, or a refused value of the design), or when neither the run
    // nor the design asks one of the part.
    bool settlesItsPart(const RowResult& result) const {
        if (m_settled.find(result.part))
            return false;  // not the part's first row
        VccintSource from;
        return result.vccintUnsettled ||
               (result.vccintFromRow && !m_rules.asked(result.part, from));
    }

    void onResult(RowResult& result, std::string_view prepared) override {
        if (m_stopped)
            return;  // nothing more once the output has failed
        if (!result.namedPart && m_rules.defaultPart.empty()) {
            ++m_rowsWithoutPart;
            return;
        }
        if (!result.estimated) {
            if (result.unknownPart)
                partIndex(result.part);  // the library's messages, once
            onProblem(result.position, result.messages);
            return;
        }
        // Most rows are on the run's part: found without reading its name.
        const int index = result.namedPart ? partIndex(result.part) : m_defaultIndex;
        if (index < 0)
            return;  // opened by the estimating thread: cannot fail
        if (!agreesOnVccint(index, result, prepared))
            return;
        result.partIndex = index;
        if (!result.quiet && result.explain) {
            if (m_explained)
                result.explain.reset();
            m_explained = true;
        }
        begin();
        m_summary.add(result);
        m_sink.row(result, prepared);
        if (!result.quiet && m_options.sayRowMessages)
            sayRowMessages(result);
        const auto rows = static_cast<std::uint64_t>(m_summary.rows + m_summary.problems);
        progressAfter(rows - 1, rows);
    }

    bool preparedOnly(const RowResult& result, RowTotals& totals) const override {
        if (m_textsPart < 0 || !result.estimated || result.namedPart || !result.quiet ||
            result.explain || result.vccintFromRow || result.vccintUnsettled)
            return false;
        totals = RowTotals{result.count, result.totalW, result.vccint, result.mode, m_textsPart};
        return true;
    }

    void onPreparedRows(const RowTotals* totals, std::size_t count,
                        std::string_view prepared) override {
        if (m_stopped)
            return;  // nothing more once the output has failed
        begin();
        const auto before = static_cast<std::uint64_t>(m_summary.rows + m_summary.problems);
        for (std::size_t i = 0; i < count; ++i)
            m_summary.add(totals[i]);
        m_sink.rows(totals, count, prepared);
        progressAfter(before, before + count);
    }

    void onProblem(std::int64_t position, std::string_view message) override {
        if (m_stopped)
            return;  // nothing more once the output has failed
        begin();
        ++m_summary.problems;
        m_sink.problem(position, message);
        if (m_options.sayRowMessages)
            say(where(position) + ": " + std::string(message), true);
    }

    // Asked after each chunk of rows: the first failed write of the output
    // ends the run (the output has said why).
    bool keepReading() override {
        m_stopped = !m_sink.ok();
        return !m_stopped;
    }

    void setBytes(std::uint64_t read, std::uint64_t total) {
        m_bytesRead.store(read, std::memory_order_relaxed);
        m_bytesTotal.store(total, std::memory_order_relaxed);
    }

    BatchStatus finish(const ReadResult& result) {
        m_host.endProgress();
        if (!m_heldRefusal.empty())
            forwardLines(m_heldRefusal, m_heldRefusalPrefix, false);
        if (!result.usable && !result.error.empty())
            say(printable(designLabel()) + ": " + result.error, true);
        // A design without rows still gets its (empty) output; one whose
        // rows name no part gets none.
        if (result.usable && m_partOpen && m_rowsWithoutPart == 0)
            begin();
        if (result.usable && m_begun)
            reportPartsWithoutRows();
        if (m_begun)
            m_sink.end(m_summary);
        if (m_begun && !m_sink.ok()) {
            const std::string reason = m_sink.failure();
            m_host.outputFailed(reason.empty() ? "cannot keep the rows aside in a temporary file"
                                               : reason);
            return BatchStatus::Failed;
        }
        if (!result.usable)
            return BatchStatus::Failed;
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
        if (!m_host.finished(m_summary))
            return BatchStatus::Failed;
        if (m_options.explainRow && !m_explained) {
            say("--explain: the design has no row " + quoteForMessage(*m_options.explainRow) +
                " (give a line number, a JSON index or a row name)");
            return BatchStatus::Failed;
        }
        if (!checkVccintRequests())
            return BatchStatus::Failed;
        return endStatus();
    }

private:
    // A part whose Vccint the design gives at a place of its own (a
    // workbook's parts sheet) and that no row uses is a problem there.
    void reportPartsWithoutRows() {
        const std::vector<std::string>& places = m_rules.partVccintPlaces;
        for (std::size_t i = 0; i < places.size() && i < m_rules.partVccints.size(); ++i) {
            const std::string& part = m_rules.partVccints[i].first;
            // (Rows on the run's part may reach the summary by their totals
            // alone: its counts tell that they were there.)
            const auto found = m_partIndex.find(lowerCase(part));
            if (found != m_partIndex.end() && found->second >= 0) {
                const auto at = static_cast<std::size_t>(found->second);
                if ((at < m_partRows.size() && m_partRows[at]) ||
                    (at < m_summary.parts.size() && m_summary.parts[at].total.count > 0))
                    continue;
            }
            onProblem(kNoPosition, places[i] + ": part " + quoteForMessage(part) +
                                       " has its Vccint given, but no row of the design uses it");
        }
    }

    // Every row of a part is estimated at one Vccint: a part that no option
    // or earlier output sets takes the Vccint of its first row (the row's
    // own, else the part's default); a later row that gives another is a
    // problem, one that gives none is estimated at the part's. `prepared`
    // is the text of the row's result, changed with it.
    bool agreesOnVccint(int index, RowResult& result, std::string_view& prepared) {
        const auto at = static_cast<std::size_t>(index);
        if (m_partRows.size() <= at)
            m_partRows.resize(at + 1, false);
        PartTotal& part = m_summary.parts[at];
        const bool first = !m_partRows[at];
        m_partRows[at] = true;
        if (first && result.vccintFromRow && part.vccintSource == VccintSource::Default) {
            part.vccint = result.vccint;
            part.vccintSource = VccintSource::Design;
            m_host.describePart(part);
            if (index == m_defaultIndex && !m_begun && !m_rules.defaultPart.empty())
                m_header.vccint = result.vccint;
        }
        if (first && !m_settled.find(part.name))
            m_settled.add(part.name, part.vccint);
        if (result.vccint == part.vccint)
            return true;
        if (!result.vccintFromRow)
            return estimateAgain(part, result, prepared);
        std::string text = "part " + printable(part.name) + ": vccint ";
        appendNumber(text, result.vccint);
        text += " differs from the part's ";
        appendNumber(text, part.vccint);
        text += " (the rows of a part take one Vccint)";
        onProblem(result.position, text);
        return false;
    }

    // A row that gives no Vccint, estimated before its part's first row
    // settled the part's: estimated again, at the part's.
    bool estimateAgain(const PartTotal& part, RowResult& result, std::string_view& prepared) {
        if (!m_again) {
            m_again = std::make_unique<Estimator>();
            setUp(*m_again);
        }
        const std::shared_ptr<BramRow> kept = result.unsettledRow;
        if (!kept) {
            // Every row estimated at another Vccint than its part's was kept.
            std::string text = "part " + printable(part.name) +
                               ": the row could not be estimated at the part's Vccint ";
            appendNumber(text, part.vccint);
            onProblem(result.position, text);
            return false;
        }
        BramRow& row = *kept;
        row.vccint = VccintChoice{VccintChoice::Kind::Volts, part.vccint};
        m_againText.clear();
        estimateAs(*m_again, result.position, row, false, result, m_againText);
        result.vccintFromRow = false;
        prepared = m_againText;
        if (result.estimated)
            return true;
        onProblem(result.position, result.messages);
        return false;
    }

    BatchStatus endStatus() {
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
        if (m_summary.problems == 0 && m_summary.rowsWithMessages == 0 && m_vccintRefused == 0)
            return overUsed ? BatchStatus::Problems : BatchStatus::Clean;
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
        if (m_vccintRefused > 0) {
            if (!text.empty())
                text += ", ";
            text += m_vccintRefused == 1 ? "the Vccint of a part was refused"
                                         : "the Vccint of several parts was refused";
        }
        if (!m_options.sayRowMessages)
            text += " (see \"errors\" and \"messages\" in the output)";
        if (m_options.sayTotals)
            say(text);
        return BatchStatus::Problems;
    }

    // A bare --vccint is for a design of one part; PART= names a part of
    // the design.
    bool checkVccintRequests() {
        bool good = !m_bareOnBoard;
        for (const std::string& name : m_options.vccint.namedParts()) {
            bool found = false;
            for (const PartTotal& part : m_summary.parts)
                found = found || sameName(part.name, name);
            if (!found) {
                say("--vccint: part " + printable(name) + " is not a part of the design");
                good = false;
            }
        }
        return good;
    }

    void sayRowMessages(const RowResult& result) {
        if (!result.messages.empty())
            forwardLines(result.messages,
                         where(result.position) + " (" + printable(result.name) + ")");
        if (!result.notes.empty()) {
            say(where(result.position) + " (" + printable(result.name) + "): " + result.notes,
                true);
        }
        if (result.explain && m_options.sayExplanation) {
            // Standard output stays one CSV table.
            std::string text;
            appendExplainText(text, *result.explain);
            forEachMessageLine(text, [&](std::string_view line) { say(line, true); });
        }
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
        if (!m_options.explainRow)
            return false;
        const std::string& wanted = *m_options.explainRow;
        const bool isNumber =
            !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
        if (isNumber)
            return wanted.size() < 19 && position == std::stoll(wanted);
        return row.name == wanted;
    }

    // The index of `part` in the summary; a part met for the first time is
    // opened here, given its Vccint by the run's rules and made known to the
    // summary (its library messages said once). -1: no device file declares it.
    int partIndex(const std::string& part) {
        if (m_lastIndex >= 0 && part == m_lastPart)
            return m_lastIndex;
        const std::string key = lowerCase(part);
        const auto found = m_partIndex.find(key);
        if (found != m_partIndex.end()) {
            if (found->second >= 0) {
                m_lastPart = part;
                m_lastIndex = found->second;
            }
            return found->second;
        }
        m_estimator.clearMessages();
        if (!m_estimator.openPart(part)) {
            forwardLines(m_estimator.messages(), "");
            m_estimator.clearMessages();
            m_partIndex.emplace(key, -1);
            return -1;
        }
        forwardLines(m_estimator.messages(), "");
        m_estimator.clearMessages();
        const int index = static_cast<int>(m_summary.parts.size());
        const bool bare = m_options.vccint.bare().has_value();
        if (index == 1 && bare) {
            // Said alone: a bare value is not asked of the board's parts.
            m_bareOnBoard = true;
            m_heldRefusal.clear();
            say("--vccint " + describeVccintChoice(*m_options.vccint.bare()) +
                ": the design has several parts (" + printable(m_summary.parts[0].name) + ", " +
                printable(m_estimator.partName()) + "): name the part (--vccint " +
                printable(m_estimator.partName()) + "=V) or write --vccint all=V");
        }
        PartTotal total;
        if (!m_rules.apply(m_estimator, total.vccintSource)) {
            ++m_vccintRefused;
            const std::string prefix = "part " + printable(m_estimator.partName());
            if (!bare) {
                forwardLines(m_estimator.messages(), prefix, false);
            } else if (index == 0) {
                // Said at the end, unless a second part makes the bare value
                // a usage error.
                m_heldRefusal = m_estimator.messages();
                m_heldRefusalPrefix = prefix;
            }
        }
        m_estimator.clearMessages();
        total.name = m_estimator.partName();
        total.family = m_estimator.familyName();
        total.vccint = m_estimator.vccint();
        total.sitesAvailable = m_estimator.bramSites();
        m_host.describePart(total);
        m_summary.setPart(index, std::move(total));
        m_partIndex.emplace(key, index);
        m_partIndex.emplace(lowerCase(m_estimator.partName()), index);
        m_lastPart = part;
        m_lastIndex = index;
        return index;
    }

    void say(std::string_view text, bool bare = false) { m_host.error(text, bare); }

    std::string designLabel() const { return designDisplayName(m_options); }

    void begin() {
        if (m_begun)
            return;
        m_begun = true;
        m_sink.begin(m_header);
    }

    std::string where(std::int64_t position) const {
        return positionLabel(designLabel(), m_header.designFormat, position);
    }

    // Library lines, each after `prefix`; a line said several times is shown
    // once with its count.
    void forwardLines(std::string_view messages, const std::string& prefix, bool bare = true) {
        forEachDistinctMessageLine(messages, [&](std::string_view line, int times) {
            std::string text =
                prefix.empty() ? std::string(line) : prefix + ": " + std::string(line);
            if (times > 1)
                text += " (" + std::to_string(times) + " times)";
            say(text, bare && !prefix.empty());
        });
    }

    const RunOptions& m_options;
    RowSink& m_sink;
    RunHost& m_host;
    mutable SettledVccints m_settled;  // written by the estimating threads too
    VccintRules m_rules;
    // The run's part when the sink takes quiet rows on it by their texts
    // alone; -1: it takes every row by its result.
    int m_textsPart = -1;
    // From here on, the state of the side that hands on, in the design's
    // order: off the cache lines that the estimating threads read.
    alignas(64) Estimator m_estimator;   // opens each part once, for its facts and messages
    std::unique_ptr<Estimator> m_again;  // for the rows estimated again (estimateAgain)
    std::string m_againText;             // their prepared text
    BatchHeader m_header;
    BatchSummary m_summary;
    std::map<std::string, int> m_partIndex;  // lower-case name to index; -1: unknown
    std::vector<bool> m_partRows;            // by index: a row of the part was handed on
    std::string m_lastPart;
    int m_lastIndex = -1;
    int m_defaultIndex = 0;  // of the run's part
    std::string m_noPartHint;
    std::int64_t m_rowsWithoutPart = 0;
    int m_vccintRefused = 0;
    bool m_bareOnBoard = false;
    // The library's refusal of a bare --vccint by the first part, and its prefix.
    std::string m_heldRefusal;
    std::string m_heldRefusalPrefix;
    bool m_stopped = false;  // the output failed
    bool m_explained = false;
    bool m_begun = false;
    bool m_partOpen = false;
    // Set on the reading thread, shown by the thread that hands on.
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<std::uint64_t> m_bytesTotal{0};
};

}  // namespace

BatchStatus runDesign(const RunOptions& options, const DesignRead& read, RowSink& sink,
                      RunHost& host) {
    Run run(options, sink, host);
    const int jobs = options.jobs > 0 ? options.jobs : availableCpus();
    ReadResult result;
    {
        OrderedEstimates estimates(jobs, run);
        result = read(estimates, [&](std::uint64_t bytesRead, std::uint64_t bytesTotal) {
            run.setBytes(bytesRead, bytesTotal);
        });
        estimates.finish();
    }
    return run.finish(result);
}

BatchStatus runDesignFile(const RunOptions& options, RowSink& sink, RunHost& host) {
    return runDesign(
        options,
        [&](DesignSink& designSink, const ReadProgress& progress) {
            return readDesignFile(options.design, designSink, progress, options.read);
        },
        sink, host);
}

std::string designDisplayName(const RunOptions& options) {
    if (!options.displayName.empty())
        return options.displayName;
    return options.design == "-" ? "<stdin>" : options.design;
}

int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace TessarelDesign
