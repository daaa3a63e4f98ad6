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

/// The BRAMs of one mode and their power.
struct ModeTotal {
    std::int64_t count = 0;  ///< BRAMs
    double totalW = 0.0;     ///< W, of all of them
    double vccintA = 0.0;    ///< A, at each part's Vccint
    double sites = 0.0;      ///< 36-kbit BRAM sites that the BRAMs occupy
};

/// One part of a board: its totals per mode and in all.
struct PartTotal {
    std::string name;                                   ///< as the device file spells it
    std::string family;                                 ///< the part's family
    double vccint = 0.0;                                ///< V
    VccintSource vccintSource = VccintSource::Default;  ///< where the Vccint came from
    std::string deviceFile;  ///< the device file that serves the part, as the path names it
    std::string sha256;      ///< hex SHA-256 of its bytes; empty when unknown
    std::int64_t sitesAvailable = -1;  ///< -1: the device file does not say
    ModeTotal byMode[kModeCount];      ///< by mode
    ModeTotal total;                   ///< of all modes
    std::int64_t blocks18k = 0;        ///< BRAMs of 18-kbit (and 9-kbit) modes
    std::int64_t blocks36k = 0;        ///< 36-kbit blocks: one a BRAM, two a cascade
    /// True when the BRAMs occupy more sites than the device file gives.
    bool overUsed() const {
        return sitesAvailable >= 0 && total.sites > static_cast<double>(sitesAvailable);
    }
};

/// What the summary takes of a row that needs no more than its totals and
/// its prepared text (a quiet row on the run's part; see RowSink::rows()).
struct RowTotals {
    std::int64_t count = 0;                      ///< identical BRAMs
    double totalW = 0.0;                         ///< W, count times one instance's power
    double vccint = 0.0;                         ///< V, of the row's part
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the row's mode
    int partIndex = 0;                           ///< in BatchSummary::parts
};

/// The totals of a batch, added up row by row in the design's order.
struct TESSAREL_DESIGN_API BatchSummary {
    ModeTotal byMode[kModeCount];       ///< of the whole board
    std::int64_t count = 0;             ///< BRAMs in the total
    double totalW = 0.0;                ///< W, of the whole board
    std::vector<PartTotal> parts;       ///< by the estimator's part index
    std::int64_t rows = 0;              ///< rows estimated
    std::int64_t problems = 0;          ///< bad rows and design problems
    std::int64_t rowsWithMessages = 0;  ///< estimated rows for which the library printed messages

    /// Parts that rows were estimated on or that the run opened (named).
    int partCount() const;
    /// Makes part `part` known at index `index` (`part.name` is its key).
    void setPart(int index, PartTotal part);
    /// Adds an estimated row (on part row.partIndex); merging results made
    /// apart is adding them in their order. Bad rows count with `++problems`.
    void add(const RowResult& row);
    /// The same for a quiet row (no messages) given by its totals.
    void add(const RowTotals& row);
    /// The Vccint current of a single-part design, A; NaN for a board, whose
    /// parts' currents (rails of their own) are never added up.
    double singlePartVccintA() const;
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

/// Receives a run's results in the design's order (see Pipeline.h): begin(),
/// then rows and problems, then end(). Used by one thread at a time, except
/// prepare().
class TESSAREL_DESIGN_API RowSink {
public:
    virtual ~RowSink() = default;                       ///< the output target stays the caller's
    virtual void begin(const BatchHeader& header) = 0;  ///< once, first
    /// Appends what the sink wants of `row` ahead (its output text, say) to
    /// `out`, on the thread that estimated it: safe on several threads at
    /// once. row() then gets this text. The default prepares nothing.
    virtual void prepare(const RowResult& row, std::string& out) const { (void)row, (void)out; }
    /// An estimated row with the text that prepare() made for it.
    virtual void row(const RowResult& row, std::string_view prepared) = 0;
    /// True when row() of a quiet row (no messages, notes or explanation)
    /// needs nothing of it but its prepared text and its mode: the run then
    /// hands such rows on several at once, to rows(), instead of to row().
    virtual bool textsSuffice() const { return false; }
    /// `count` such rows, in order: their totals, and their prepared texts
    /// one after the other. Called only when textsSuffice() says yes.
    virtual void rows(const RowTotals* totals, std::size_t count, std::string_view prepared) {
        (void)totals, (void)count, (void)prepared;
    }
    /// A bad row or a design problem at `position` (kNoPosition: none).
    virtual void problem(std::int64_t position, std::string_view message) = 0;
    virtual void end(const BatchSummary& summary) = 0;  ///< once, last: totals and summary
    /// False once the output could not be written completely: the run
    /// stops reading then.
    virtual bool ok() const { return true; }
    /// Why ok() is false, when the sink itself knows (a sheet full, a
    /// temporary file not made); empty otherwise.
    virtual std::string failure() const { return {}; }
};

/// The writer of `format`. On a target, every block written is checked by the
/// target; on a C stream, the stream is flushed at the end, and ok() is false
/// after any failed write.
TESSAREL_DESIGN_API std::unique_ptr<RowSink> makeBatchWriter(OutputFormat format,
                                                             OutputTarget& out);
/// The writer of `format` on the C stream `out`, which stays the caller's.
TESSAREL_DESIGN_API std::unique_ptr<RowSink> makeBatchWriter(OutputFormat format, std::FILE* out);
/// What a batch writer writes besides its default columns and keys.
struct WriterOptions {
    /// CSV and JSON: every input of a row as used (RowResult::inputs) beside
    /// its powers, so that the output reads back as the same design.
    bool withInputs = false;
};
/// The writer of `format` on the target `out`, with `options`; the text table
/// ignores them.
TESSAREL_DESIGN_API std::unique_ptr<RowSink> makeBatchWriter(OutputFormat format, OutputTarget& out,
                                                             const WriterOptions& options);

/// A row's inputs as the design columns name them: "name,part,vccint,count,
/// mode,width_a_read,...,ecc" (no "width": the four port widths say it).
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
