#pragma once

/// @file
/// Results of a design and their outputs. The three outputs of a batch: JSON and CSV are written
/// row by row as the rows are estimated; the text table needs its column widths first, so it keeps
/// its rows in a spool file until the end. Nothing grows in memory with the number of rows.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "tessarel/design/Export.h"

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

/// The outputs of a batch.
enum class OutputFormat {
    Text,  ///< a table for people, with a summary per mode
    Csv,   ///< one line per row, watts at full precision
    Json,  ///< one document: rows, errors, byMode, totalW
    Xlsx   ///< a workbook: Rows, Summary with a chart, Parts, Messages
};

/// What a batch output says before its rows.
struct BatchHeader {
    std::string design;                             ///< the design file as given
    DesignFormat designFormat = DesignFormat::Csv;  ///< the design's format
    std::string part;     ///< the run's part, as its device file spells it
    std::string family;   ///< the run's part's family
    double vccint = 0.0;  ///< V, the run's part's Vccint
    /// What-if: the overrides of every row ("clock_a_mhz=250", "toggle x1.5",
    /// "vccint max"), empty for none.
    std::vector<std::string> overrides;
    /// A JSON object for the JSON output's "source": where the numbers came
    /// from (version, device files and their digests). Empty: none is written.
    std::string source;
};

/// One estimated row as the writers take it: a view, so that the batch loop
/// copies nothing. rowReport() views a RowResult.
struct RowReport {
    std::int64_t position;      ///< CSV line or JSON index
    std::string_view name;      ///< the row's label
    std::int64_t count;         ///< identical BRAMs
    Tessarel::BRAM_MODE mode;   ///< the row's mode
    BramPower power;            ///< one instance
    double totalW;              ///< count times power.totalW
    std::string_view messages;  ///< what the library printed for the row
    int part = 0;               ///< index in BatchSummary::parts
    double vccint = 0.0;        ///< V, of the row's part: totalW / vccint is its current
    std::string_view notes;     ///< the host's notes ("the library used toggle 0.5 instead of 3")
    const BramRow* inputs = nullptr;  ///< every input as used (--with-inputs), or null
    /// The terms of the row's calculation (batch --explain), or null; valid
    /// during the writer's row() only.
    const Tessarel::BramPowerTerms* explain = nullptr;
    /// A board row's part, canonical (JSON "part"); empty for a row on the
    /// run's part that names none.
    std::string_view partName;
};
/// A view of `result`, valid while `result` lives unchanged.
TESSAREL_DESIGN_API RowReport rowReport(const RowResult& result);

/// What the totals of a batch take of an estimated row.
struct RowTotals {
    std::int64_t count = 0;  ///< identical BRAMs
    double totalW = 0.0;     ///< W, count times one instance's power
    double vccint = 0.0;     ///< V, of the row's part: totalW / vccint is its current
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the row's mode
    int part = 0;                                ///< index in BatchSummary::parts
    bool withMessages = false;                   ///< the library printed messages for the row
};

/// The BRAMs of one mode and their power.
struct ModeTotal {
    std::int64_t count = 0;  ///< BRAMs
    double totalW = 0.0;     ///< W, of all of them
    double vccintA = 0.0;    ///< A, at each part's Vccint
    double sites = 0.0;      ///< 36-kbit BRAM sites that the BRAMs occupy
};

/// One part of a board: its totals per mode and in all.
struct PartTotal {
    std::string name;                  ///< as the device file spells it
    std::string family;                ///< the part's family
    double vccint = 0.0;               ///< V
    std::int64_t sitesAvailable = -1;  ///< -1: the device file does not say
    ModeTotal byMode[kModeCount];      ///< by mode
    ModeTotal total;                   ///< of all modes
    std::int64_t blocks18k = 0;        ///< BRAMs of 18-kbit (and 9-kbit) modes
    std::int64_t blocks36k = 0;        ///< BRAMs of 36-kbit modes and the cascade
    /// True when the BRAMs occupy more sites than the device file gives.
    bool overUsed() const {
        return sitesAvailable >= 0 && total.sites > static_cast<double>(sitesAvailable);
    }
};

/// The totals of a batch, added up row by row in the design's order.
struct TESSAREL_DESIGN_API BatchSummary {
    ModeTotal byMode[kModeCount];       ///< of the whole board
    std::int64_t count = 0;             ///< BRAMs in the total
    double totalW = 0.0;                ///< W, of the whole board
    double vccintA = 0.0;               ///< A: the parts' currents summed
    std::vector<PartTotal> parts;       ///< by the estimator's part index
    std::int64_t rows = 0;              ///< rows estimated
    std::int64_t problems = 0;          ///< bad rows and design problems
    std::int64_t rowsWithMessages = 0;  ///< estimated rows for which the library printed messages

    /// Parts that rows were estimated on or that the run opened (named).
    int partCount() const;
    /// Makes part `index` known (its name, family, Vccint and sites).
    void setPart(int index, std::string name, std::string family, double vccint,
                 std::int64_t sitesAvailable);
    /// Adds an estimated row; merging results made apart is adding them in
    /// their order. Bad rows count with `++problems`.
    void add(const RowReport& row);
    /// The same, for a row of which only its totals are kept.
    void add(const RowTotals& row);
};

/// The summary as a CSV table of its own (`batch --summary FILE`): one row
/// per part and mode, a row per part ("all" modes) and one for the board
/// ("all" parts): part,mode,count,sites,sitesAvailable,totalW,vccintA.
TESSAREL_DESIGN_API void appendSummaryCsv(std::string& out, const BatchSummary& summary);
/// The text summary: per part (and per mode in it) BRAMs, sites, power and
/// current, the sites used of those available, 18- and 36-kbit blocks apart,
/// and the board total when there are several parts.
TESSAREL_DESIGN_API void appendSummaryText(std::string& out, const BatchSummary& summary);
/// `"byPart": {...}` of the JSON output.
TESSAREL_DESIGN_API void appendSummaryJson(std::string& out, const BatchSummary& summary);

/// A column of numbers in one unit, chosen from its largest value so that
/// the column can be summed by eye ("mW", "µA").
struct ColumnUnit {
    const char* name = "W";  ///< the unit's name, a static text ("W" ... "pW", "A" ... "pA")
    double scale = 1.0;      ///< value times scale is the number shown
    int decimals = 0;        ///< decimals of every number of the column
};
/// The unit of a column whose largest value (by magnitude) is `largest`, in
/// W or A (`baseUnit` 'W' or 'A'): the largest prefix down to pico under which
/// it shows at least 1, with three significant digits for it.
TESSAREL_DESIGN_API ColumnUnit columnUnit(double largest, char baseUnit /* 'W' or 'A' */);
/// Appends `value` (W or A) in `unit`, without the unit's name, with the
/// unit's decimals; a value that is not finite is written as it is.
TESSAREL_DESIGN_API void appendInUnit(std::string& out, double value, const ColumnUnit& unit);

/// The output of a batch, fed in the design's order: begin(), then rows and
/// problems, then end(). Made by makeBatchWriter(); used by one thread at a
/// time, except formatRow() (see formatsRowsApart()).
class TESSAREL_DESIGN_API BatchWriter {
public:
    virtual ~BatchWriter() = default;                   ///< the output target stays the caller's
    virtual void begin(const BatchHeader& header) = 0;  ///< once, first
    virtual void row(const RowReport& row) = 0;         ///< an estimated row
    /// A bad row or a design problem at `position` (kNoPosition: none).
    virtual void problem(std::int64_t position, std::string_view message) = 0;
    virtual void end(const BatchSummary& summary) = 0;  ///< once, last: totals and summary
    /// False once the output could not be written completely; a reader that
    /// feeds the writer stops then (DesignSink::keepReading).
    virtual bool ok() const = 0;

    /// Rows formatted apart, for a run on several threads: a writer that says
    /// yes formats most of a row's text with formatRow(), which is safe on any
    /// thread and on several at once, and takes that text with rowText() in
    /// place of row(). The output is the same. The text table, which needs
    /// every row for its column widths, says no.
    virtual bool formatsRowsApart() const { return false; }
    /// Appends the text of `row` to `out`; safe on several threads at once.
    virtual void formatRow(std::string& out, const RowReport& row) const { (void)out, (void)row; }
    /// Takes `row` with the `text` that formatRow() made for it, in place of
    /// row(); the default ignores the text and calls row().
    virtual void rowText(const RowReport& row, std::string_view text) {
        (void)text;
        this->row(row);
    }
    /// Whether the writer takes several rows formatted apart at once with
    /// rowTexts(). The default says no.
    virtual bool takesRowTexts() const { return false; }
    /// Takes `count` rows, of which `text` holds the formatRow() texts one
    /// after the other and `rows` their totals: as rowText() for each, for
    /// rows without messages, notes, inputs or explanation. Called only when
    /// takesRowTexts() says yes.
    virtual void rowTexts(const RowTotals* rows, std::size_t count, std::string_view text) {
        (void)rows, (void)count, (void)text;
    }
};

/// The writer of `format`. On a target, every block written is checked by the
/// target; on a C stream, the stream is flushed at the end, and ok() is false
/// after any failed write.
TESSAREL_DESIGN_API std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format,
                                                                 OutputTarget& out);
/// The writer of `format` on the C stream `out`, which stays the caller's.
TESSAREL_DESIGN_API std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format,
                                                                 std::FILE* out);
/// What a batch writer writes besides its default columns and keys.
struct WriterOptions {
    /// CSV and JSON: every input of a row as used (RowReport::inputs) beside
    /// its powers, so that the output reads back as the same design.
    bool withInputs = false;
};
/// The writer of `format` on the target `out`, with `options`; the text table
/// ignores them.
TESSAREL_DESIGN_API std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format,
                                                                 OutputTarget& out,
                                                                 const WriterOptions& options);

/// A row's inputs as the design columns name them: "name,part,count,mode,
/// width_a_read,...,ecc" (no "width": the four port widths say it).
TESSAREL_DESIGN_API void appendInputsCsvHeader(std::string& out);
/// The cells of `row` in the order of appendInputsCsvHeader().
TESSAREL_DESIGN_API void appendInputsCsv(std::string& out, const BramRow& row);
/// The JSON members of `row` (`"name": "a", "count": 2, ...`), the fields it
/// gives.
TESSAREL_DESIGN_API void appendInputsJson(std::string& out, const BramRow& row);

/// The pieces that every output row shares, written here only.
/// `"powerW": 1e-3, "portAW": ..., "portBW": ..., "routingW": ..., "totalW": ...`
TESSAREL_DESIGN_API void appendJsonPowers(std::string& out, const BramPower& power, double totalW);
/// `{"part": "...", "family": "...", "vccint": 1.0` and, when `source` (a
/// JSON object) is not empty, `,\n "source": {...}`: how every JSON output
/// opens, left open for its own keys.
TESSAREL_DESIGN_API void appendJsonOpening(std::string& out, std::string_view part,
                                           std::string_view family, double vccint,
                                           std::string_view source);
/// `"messages": ["line", ...]`, one string per line of captured text.
TESSAREL_DESIGN_API void appendJsonMessages(std::string& out, std::string_view messages);
/// formatPower() for a column: a one-letter unit gets a blank after it so
/// that the numbers line up ("3.12 mW", "512 W ").
TESSAREL_DESIGN_API std::string powerCell(double watts);

}  // namespace TessarelDesign
