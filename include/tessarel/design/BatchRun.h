#pragma once

/// @file
/// A design's whole BRAM inventory estimated and written: the run that takes
/// a reader's rows (one thread) or the results of ParallelEstimates (several),
/// estimates them on the run's part or the part each row names, applies the
/// what-if overrides, explains one row when asked, hands everything to a
/// BatchWriter and ends with the run's messages and status. What the program
/// around it owns (standard error, the output files, the run's "source") it
/// reaches through a BatchHost.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Explain.h"
#include "tessarel/design/Export.h"
#include "tessarel/design/Overrides.h"
#include "tessarel/design/Parallel.h"
#include "tessarel/design/Reader.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

/// What a batch run is asked for.
struct BatchRunOptions {
    std::string design;                  ///< The design's path; "-" for standard input.
    std::optional<std::string> part;     ///< The part, over the design's.
    std::optional<VccintChoice> vccint;  ///< The Vccint of every part, over the design's.
    Overrides overrides;                 ///< What-if changes of every row.
    bool withInputs = false;             ///< Every row's inputs as used beside its powers.
    std::optional<std::string>
        explainRow;  ///< The row to explain: a line number (JSON: index) or a name.
    OutputFormat format = OutputFormat::Text;  ///< The output's format.
};

/// How a batch run ended.
enum class BatchStatus {
    Clean = 0,     ///< Every row estimated without messages.
    Problems = 1,  ///< Bad rows, library messages, a refused Vccint or a part over-used.
    Failed = 2,    ///< A usage error, an unknown part, an unusable design or a failed output.
};

/// What a batch run needs of the program that runs it.
class TESSAREL_DESIGN_API BatchHost {
public:
    virtual ~BatchHost() = default;
    /// One line for people; `bare`: without the program's name in front.
    virtual void error(std::string_view text, bool bare) = 0;
    /// The progress of a long run; called once in 1024 rows.
    virtual void progress(std::uint64_t rows, std::uint64_t bytesRead,
                          std::uint64_t bytesTotal) = 0;
    /// The run has ended: no more progress.
    virtual void endProgress() = 0;
    /// The writer failed: its output is to fail with `reason` unless it has
    /// failed (and said why) already.
    virtual void outputFailed(std::string_view reason) = 0;
    /// Writes the summary where it is asked for (or nothing); false when that
    /// failed, having said why.
    virtual bool writeSummary(const BatchSummary& summary) = 0;
    /// The "source" of the run's output (JSON text) for the estimator's part.
    virtual std::string source(const Estimator& estimator) = 0;
};

/// Receives the design's rows, estimates each and hands it to the writer; or,
/// on several threads (as the ResultSink of ParallelEstimates), receives the
/// results of the rows in the design's order.
class TESSAREL_DESIGN_API BatchRun final : public DesignSink, public ResultSink {
public:
    /// `options`, `estimator`, `writer` and `host` outlive the run.
    BatchRun(const BatchRunOptions& options, Estimator& estimator, BatchWriter& writer,
             BatchHost& host);

    /// True when every row needs this thread: the what-if overrides, the
    /// inputs as used, an explanation.
    bool needsOneThread() const;

    /// The design's part and Vccint; false (said) when its part is unknown.
    bool onDesignInfo(const DesignInfo& info) override;
    /// One thread: a row estimated as it is read.
    void onRow(std::int64_t position, const BramRow& designRow) override;
    /// Several threads: the run's part on each thread's estimator.
    void setUp(Estimator& estimator) override;
    /// The output row, formatted on the estimating thread when the writer
    /// allows it.
    void prepare(const RowResult& result, std::string& prepared) const override;
    /// Several threads: a row's result, in the design's order.
    void onResult(const RowResult& result, std::string_view prepared) override;
    /// A row on the run's part that printed nothing needs only its text.
    bool preparedOnly(const RowResult& result, RowTotals& totals) const override;
    /// Several threads: rows for which preparedOnly() said yes, in order.
    void onPreparedRows(const RowTotals* rows, std::size_t count,
                        std::string_view prepared) override;
    /// False once a write of the output has failed: the reading ends.
    bool keepReading() override;
    /// A bad row, in its place among the rows.
    void onProblem(std::int64_t position, std::string_view message) override;

    /// How much of the design has been read, for the progress; may be
    /// called on the reading thread while another writes.
    void setBytes(std::uint64_t read, std::uint64_t total);
    /// True when the run has a part of its own (--part or the design's).
    bool hasDefaultPart() const;

    /// Ends the writer's output after the reader's `result`; the messages
    /// and status of the run.
    BatchStatus finish(const ReadResult& result);

    ~BatchRun() override;
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace TessarelDesign
