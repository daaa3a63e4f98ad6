#pragma once

// The middle of a run: the reader's rows gathered in chunks; each of N
// threads (N >= 1) estimates whole chunks with its own Estimator, and the
// results are handed on, one chunk at a time, in the order of the design,
// problems in their place among the rows. What the consumer sees is the
// same whatever N is.
//
// A CSV design's plain lines reach the estimating threads as text, read
// there; the reading thread only finds the line ends. A front end's rows in
// memory (a RowSource) are made there too, from their positions alone. Each estimating thread
// hands on the chunks of rows that it finished when they are next in the
// design, with those of the others that are then ready: no thread of its own
// does it. Memory is bounded: a fixed number of chunks is in flight; the
// reader waits while all of them are taken.
//
// A JSON design's "brams" array reaches the estimating threads in chunks of
// whole elements (JsonElements.h), parsed there; its unknown keys are
// counted and reported, and its invalid JSON ends the reading, as the
// chunks are handed on in order. Before the design's info is known the
// threads only check the chunks (the reader keeps them aside meanwhile).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "JsonElements.h"
#include "tessarel/design/Estimator.h"
#include "tessarel/design/Reader.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

// What the run does with a row on each side of the threads.
class RowSteps {
public:
    virtual ~RowSteps() = default;
    // On the reading thread, before any row; false ends the reading.
    virtual bool onDesignInfo(const DesignInfo& info) = 0;
    // On the reading thread, once per estimator, after onDesignInfo said yes.
    virtual void setUp(Estimator& estimator) = 0;
    // On an estimating thread (several at once): `row` estimated into
    // `result`, and whatever the consumer wants ahead appended to `prepared`.
    // `leading`: every row before the row's chunk has been handed on.
    virtual void estimate(Estimator& estimator, std::int64_t position, const BramRow& row,
                          bool leading, RowResult& result, std::string& prepared) const = 0;
    // In the design's order, one at a time: a result with its prepared text,
    // or a problem.
    virtual void onResult(RowResult& result, std::string_view prepared) = 0;
    // On an estimating thread: true when `result` is handed on as its
    // totals (out) and its prepared text alone, to onPreparedRows().
    virtual bool preparedOnly(const RowResult& result, RowTotals& totals) const = 0;
    // In the design's order: `count` rows for which preparedOnly() said
    // yes, their totals, and their prepared texts one after the other.
    virtual void onPreparedRows(const RowTotals* totals, std::size_t count,
                                std::string_view prepared) = 0;
    virtual void onProblem(std::int64_t position, std::string_view message) = 0;
    // Asked after each chunk handed on: false stops the run.
    virtual bool keepReading() = 0;
};

class OrderedEstimates final : public DesignSink, public JsonElementSink {
public:
    // `jobs` estimating threads (at least 1), started once the design's
    // info has been accepted; a JSON design's array in chunks of about
    // `jsonPieceBytes`.
    OrderedEstimates(int jobs, RowSteps& steps, std::size_t jsonPieceBytes = std::size_t{32} << 10);
    ~OrderedEstimates() override;  // finishes and joins the threads
    OrderedEstimates(const OrderedEstimates&) = delete;
    OrderedEstimates& operator=(const OrderedEstimates&) = delete;

    bool onDesignInfo(const DesignInfo& info) override;
    void onRow(std::int64_t position, const BramRow& row) override;
    void onProblem(std::int64_t position, std::string_view message) override;
    bool keepReading() override;
    bool wantsPlainLines() const override { return true; }
    void onPlainLine(std::int64_t line, std::string_view text, const CsvColumns& columns) override;
    void onPlainLines(std::int64_t firstLine, std::int64_t lineCount, std::string_view text,
                      const CsvColumns& columns) override;
    // The source's rows are made on the estimating threads.
    void onSourceRows(std::int64_t first, std::int64_t count, const RowSource& source) override;

    std::size_t jsonPieceBytes() const override;
    void beginJsonElements(std::size_t unknownKeys, bool checkOnly) override;
    void onJsonElements(const JsonPiece& piece) override;
    JsonElementsEnd endJsonElements() override;

    // After the reading: hands on what is left and joins the threads. Every
    // result and problem has been handed on when it returns.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace TessarelDesign
