#pragma once

/// @file
/// Estimating a design on several threads. The reader's rows are gathered in
/// chunks; each of N threads estimates whole chunks with its own Estimator
/// (its own environment and models), and the results are handed on, one
/// chunk at a time, in the order of the design, problems in their place among
/// the rows. What the
/// consumer sees is what one thread reading and estimating row by row would
/// have given it, whatever N is.
///
/// Memory is bounded: a fixed number of chunks is in flight; the reader waits
/// while all of them are taken.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Export.h"
#include "tessarel/design/Reader.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

/// Receives a design's results in the design's order. Results and problems
/// are handed on one at a time, by whichever estimating thread finished the
/// rows that come next in the design.
class TESSAREL_DESIGN_API ResultSink {
public:
    virtual ~ResultSink() = default;
    /// As DesignSink::onDesignInfo, on the reading thread, before any row.
    virtual bool onDesignInfo(const DesignInfo& info) = 0;
    /// Opens the part on one of the estimating threads' estimators the way
    /// onDesignInfo opened it for its own use (part, then Vccint). Called on
    /// the reading thread once per estimator, after onDesignInfo said yes.
    virtual void setUp(Estimator& estimator) = 0;
    /// One row's result (estimated, or not for a mode that the part does
    /// not offer) or one problem, in the order of the design. Never called
    /// on two threads at once, nor at once with onProblem() or
    /// onPreparedRows().
    virtual void onResult(const RowResult& result, std::string_view prepared) = 0;
    /// What a result allows before it is handed on, on the estimating thread
    /// that made it (so on several threads at once): text for the output,
    /// say, appended to `prepared`, which onResult() then gets (the part
    /// appended for this result).
    virtual void prepare(const RowResult& result, std::string& prepared) const {
        (void)result, (void)prepared;
    }
    /// Whether the text that prepare() made and `totals` are all that
    /// `result` needs on the handing-on side; asked after prepare(), on the
    /// same thread. Yes (with `totals` filled): the result is handed on with
    /// its neighbours that need no more by onPreparedRows() in place of
    /// onResult(). The default says no.
    virtual bool preparedOnly(const RowResult& result, RowTotals& totals) const {
        (void)result, (void)totals;
        return false;
    }
    /// Several results in a row of the design for which preparedOnly() said
    /// yes: their totals and their prepared texts, one after the other.
    virtual void onPreparedRows(const RowTotals* totals, std::size_t count,
                                std::string_view prepared) {
        (void)totals, (void)count, (void)prepared;
    }
    /// One problem at `position`, in its place among the results.
    virtual void onProblem(std::int64_t position, std::string_view message) = 0;
    /// As DesignSink::keepReading, asked on the handing-on side after each
    /// chunk of rows; false (the output failed) ends the run: nothing more is handed
    /// on, the reading stops.
    virtual bool keepReading() { return true; }
};

/// A DesignSink that estimates what it receives on several threads and hands
/// the results to a ResultSink in the design's order. Give it to a reader,
/// then call finish().
///
/// A CSV design's plain lines reach the estimating threads as text, read
/// there; the reading thread only finds the line ends. Each estimating thread
/// hands on the chunks of rows that it finished when they are next in the
/// design, with those of the others that are then ready: no thread of its own
/// does it, and what is handed on is read where it was made.
class TESSAREL_DESIGN_API ParallelEstimates final : public DesignSink {
public:
    /// `jobs` estimating threads (at least 1), started once the design's
    /// info has been accepted.
    ParallelEstimates(int jobs, ResultSink& sink);
    ~ParallelEstimates() override;  ///< finishes and joins the threads
    ParallelEstimates(const ParallelEstimates&) = delete;
    ParallelEstimates& operator=(const ParallelEstimates&) = delete;

    bool onDesignInfo(const DesignInfo& info) override;
    void onRow(std::int64_t position, const BramRow& row) override;
    void onProblem(std::int64_t position, std::string_view message) override;
    bool keepReading() override;
    /// A CSV design's plain lines are read on the estimating threads.
    bool wantsPlainLines() const override;
    /// Queues the line for the estimating threads, which read it with readPlainCsvLine().
    void onPlainLine(std::int64_t line, std::string_view text, const CsvColumns& columns) override;
    /// Queues the lines whole, for the estimating threads to split.
    void onPlainLines(std::int64_t firstLine, std::int64_t lineCount, std::string_view text,
                      const CsvColumns& columns) override;

    /// After the reading: hands on what is left and joins the threads. Every
    /// result and problem has reached the sink when it returns.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// The number of CPUs this process may run on (its affinity mask), at least 1.
TESSAREL_DESIGN_API int availableCpus();

}  // namespace TessarelDesign
