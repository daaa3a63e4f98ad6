#pragma once

/// @file
/// The run of a design: its rows read, estimated on N threads (N >= 1; one
/// thread is the same path with N = 1), and handed in the design's order to
/// one RowSink: begin(), then each row's result with the text that the sink
/// prepared for it on the estimating thread, and the problems in their
/// places, then end() with the run's summary. Every front end is a sink on
/// this run: the program's CSV, JSON and text outputs and its HTML report,
/// and the Python module's results. The rules of a run (which part a row is
/// estimated on, the Vccint of each part and where it came from, the
/// what-if overrides, the messages and the run's status) live here once.
///
/// A front end:
///
///     struct Rows final : TessarelDesign::RowSink {
///         void begin(const BatchHeader& header) override { ... }
///         void row(const RowResult& row, std::string_view prepared) override {
///             // row.totalW, row.power, row.messages, summaryPart(row.partIndex) ...
///         }
///         void problem(std::int64_t position, std::string_view message) override { ... }
///         void end(const BatchSummary& summary) override { ... summary.parts ... }
///     };
///     RunOptions options;
///     options.design = "board.csv";
///     options.jobs = 1;  // or 0: every CPU this process may use
///     Rows rows;
///     RunMessages messages;  // or a RunHost of the front end's own
///     const BatchStatus status = runDesignFile(options, rows, messages);
///
/// A front end whose rows come from elsewhere (a table in memory) gives
/// runDesign() a function that hands them to a DesignSink, as a reader does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Export.h"
#include "tessarel/design/Overrides.h"
#include "tessarel/design/Reader.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

/// The Vccint asked of the parts of a run: `PART=V` for one part, `all=V`
/// for every part, or a bare `V` for a design of one part (refused on a
/// board, where it must name its part). V is a value, `min`, `max` or
/// `default`.
class TESSAREL_DESIGN_API VccintRequests {
public:
    /// Adds one request ("cv5m40-2=0.95", "all=max", "0.95"); false with a
    /// message in `error` (out) that names the part it concerns.
    bool add(std::string_view text, std::string& error);
    /// A bare value (the same as add() of its text).
    void setBare(const VccintChoice& choice) { m_bare = choice; }
    /// True when no Vccint was asked for.
    bool empty() const { return !m_bare && !m_all && m_byPart.empty(); }
    /// The bare value, if any: allowed on a design of one part only.
    const std::optional<VccintChoice>& bare() const { return m_bare; }
    /// What the requests ask of `part` (letter case ignored): its own
    /// request, else `all=`, else the bare value; none when nothing is asked.
    std::optional<VccintChoice> choiceFor(std::string_view part) const;
    /// The parts named by PART= requests, as given.
    std::vector<std::string> namedParts() const;
    /// "vccint cv5m40-2=0.95", one per request, for the output's overrides.
    std::vector<std::string> descriptions() const;

private:
    std::optional<VccintChoice> m_bare;
    std::optional<VccintChoice> m_all;
    std::vector<std::pair<std::string, VccintChoice>> m_byPart;  ///< as given
};

/// The most estimating threads a run takes: more gain nothing and cost memory.
inline constexpr int kMaxJobs = 1024;

/// What a run is asked for.
struct RunOptions {
    std::string design;  ///< the design's path ("-": standard input)
    /// How outputs and messages name the design when not by its path (the
    /// user's file, when the run reads a copy of it); empty: by its path.
    std::string displayName;
    DesignReadOptions read;           ///< how runDesignFile() reads it (a workbook's sheet)
    std::optional<std::string> part;  ///< the part of rows that name none, over the design's
    VccintRequests vccint;            ///< the Vccint of the parts, over the design's
    Overrides overrides;              ///< what-if changes of every row
    bool withInputs = false;          ///< every row's inputs as used (RowResult::inputs)
    /// The row to explain (RowResult::explain): a line number (JSON: index)
    /// or a name; the first row that matches.
    std::optional<std::string> explainRow;
    /// Library messages and problems also said to the host, line by line
    /// (the program's text and CSV outputs); false: they are in the results.
    bool sayRowMessages = true;
    /// The explained row's terms also said to the host, line by line (a CSV
    /// output, which stays one table).
    bool sayExplanation = false;
    /// The run's closing line ("2 problems in the design") said to the host.
    bool sayTotals = true;
    /// How the front end names the part of a run, for "no part: give ...".
    std::string partHint = "--part NAME";
    int jobs = 1;  ///< estimating threads (at most kMaxJobs); 0: every CPU this process may use
};

/// How a run ended.
enum class BatchStatus {
    Clean = 0,     ///< Every row estimated without messages.
    Problems = 1,  ///< Bad rows, library messages, a refused Vccint or a part over-used.
    Failed = 2,    ///< A usage error, an unknown part, an unusable design or a failed output.
};

/// What a run needs of the front end around it besides the rows.
class TESSAREL_DESIGN_API RunHost {
public:
    virtual ~RunHost() = default;
    /// One line for people; `bare`: without the program's name in front.
    virtual void error(std::string_view text, bool bare) = 0;
    /// The progress of a long run; called once in 1024 rows.
    virtual void progress(std::uint64_t rows, std::uint64_t bytesRead, std::uint64_t bytesTotal) {
        (void)rows, (void)bytesRead, (void)bytesTotal;
    }
    /// The run has ended: no more progress.
    virtual void endProgress() {}
    /// A part met for the first time: `part.deviceFile` and `part.sha256`
    /// may be filled here (the program does); the rest is filled already.
    virtual void describePart(PartTotal& part) { (void)part; }
    /// The sink failed: its output is to fail with `reason` unless it has
    /// failed (and said why) already.
    virtual void outputFailed(std::string_view reason) { (void)reason; }
    /// After the sink's end(): the summary, to be written where it is asked
    /// for; false when that failed, having said why.
    virtual bool finished(const BatchSummary& summary) {
        (void)summary;
        return true;
    }
};

/// A RunHost that keeps the lines it is given (for front ends that show
/// them their own way).
class TESSAREL_DESIGN_API RunMessages : public RunHost {
public:
    void error(std::string_view text, bool bare) override;
    /// The lines given so far, in their order.
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

/// The rows of a design handed to `sink` (a reader, say); returns how the
/// reading ended.
using DesignRead = std::function<ReadResult(DesignSink& sink, const ReadProgress& progress)>;

/// Runs the design that `read` gives: reads it, estimates its rows on
/// options.jobs threads and hands the results to `sink` in the design's
/// order, then ends the sink and says the run's end messages to `host`.
TESSAREL_DESIGN_API BatchStatus runDesign(const RunOptions& options, const DesignRead& read,
                                          RowSink& sink, RunHost& host);
/// The same for the design file options.design (readDesignFile()).
TESSAREL_DESIGN_API BatchStatus runDesignFile(const RunOptions& options, RowSink& sink,
                                              RunHost& host);

/// How a run's outputs name its design: options.displayName, else its path
/// ("<stdin>" for "-").
TESSAREL_DESIGN_API std::string designDisplayName(const RunOptions& options);

/// The number of CPUs this process may run on (its affinity mask), at least 1.
TESSAREL_DESIGN_API int availableCpus();

}  // namespace TessarelDesign
