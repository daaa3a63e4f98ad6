#pragma once

// Results of a design and their outputs. The three outputs of a batch: JSON and CSV are written row
// by row as the rows are estimated; the text table needs its column widths first, so it keeps its
// rows in a spool file until the end. Nothing grows in memory with the number of rows.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include "tessarel/design/Export.h"

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

enum class OutputFormat { Text, Csv, Json };

struct BatchHeader {
    std::string design;  // the design file as given
    DesignFormat designFormat = DesignFormat::Csv;
    std::string part;
    std::string family;
    double vccint = 0.0;  // V
    // A JSON object for the JSON output's "source": where the numbers came
    // from (version, device files and their digests). Empty: none is written.
    std::string source;
};

// One estimated row as the writers take it: a view, so that the batch loop
// copies nothing. rowReport() views a RowResult.
struct RowReport {
    std::int64_t position;  // CSV line or JSON index
    std::string_view name;
    std::int64_t count;
    Tessarel::BRAM_MODE mode;
    BramPower power;            // one instance
    double totalW;              // count times power.totalW
    std::string_view messages;  // what the library printed for the row
};
TESSAREL_DESIGN_API RowReport rowReport(const RowResult& result);

struct ModeTotal {
    std::int64_t count = 0;  // BRAMs
    double totalW = 0.0;
};

struct TESSAREL_DESIGN_API BatchSummary {
    ModeTotal byMode[kModeCount];
    std::int64_t count = 0;  // BRAMs in the total
    double totalW = 0.0;
    std::int64_t rows = 0;      // rows estimated
    std::int64_t problems = 0;  // bad rows and design problems
    std::int64_t rowsWithMessages = 0;

    // Adds an estimated row; merging results made apart is adding them in
    // their order. Bad rows count with `++problems`.
    void add(const RowReport& row);
};

class TESSAREL_DESIGN_API BatchWriter {
public:
    virtual ~BatchWriter() = default;
    virtual void begin(const BatchHeader& header) = 0;
    virtual void row(const RowReport& row) = 0;
    virtual void problem(std::int64_t position, std::string_view message) = 0;
    virtual void end(const BatchSummary& summary) = 0;
    // False once the output could not be written completely; a reader that
    // feeds the writer stops then (DesignSink::keepReading).
    virtual bool ok() const = 0;

    // Rows formatted apart, for a run on several threads: a writer that says
    // yes formats most of a row's text with formatRow(), which is safe on any
    // thread and on several at once, and takes that text with rowText() in
    // place of row(). The output is the same. The text table, which needs
    // every row for its column widths, says no.
    virtual bool formatsRowsApart() const { return false; }
    virtual void formatRow(std::string& out, const RowReport& row) const {
        (void)out, (void)row;
    }
    virtual void rowText(const RowReport& row, std::string_view text) {
        (void)text;
        this->row(row);
    }
};

// The writer of `format`. On a target, every block written is checked by the
// target; on a C stream, the stream is flushed at the end, and ok() is false
// after any failed write.
TESSAREL_DESIGN_API std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format,
                                                                 OutputTarget& out);
TESSAREL_DESIGN_API std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format,
                                                                 std::FILE* out);

// The pieces that every output row shares, written here only.
// `"powerW": 1e-3, "portAW": ..., "portBW": ..., "routingW": ..., "totalW": ...`
TESSAREL_DESIGN_API void appendJsonPowers(std::string& out, const BramPower& power, double totalW);
// `{"part": "...", "family": "...", "vccint": 1.0` and, when `source` (a
// JSON object) is not empty, `,\n "source": {...}`: how every JSON output
// opens, left open for its own keys.
TESSAREL_DESIGN_API void appendJsonOpening(std::string& out, std::string_view part,
                                           std::string_view family, double vccint,
                                           std::string_view source);
// `"messages": ["line", ...]`, one string per line of captured text.
TESSAREL_DESIGN_API void appendJsonMessages(std::string& out, std::string_view messages);
// formatPower() for a column: a one-letter unit gets a blank after it so
// that the numbers line up ("3.12 mW", "512 W ").
TESSAREL_DESIGN_API std::string powerCell(double watts);

}  // namespace TessarelDesign
