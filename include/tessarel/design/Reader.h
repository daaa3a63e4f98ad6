#pragma once

/// @file
/// Reads a design's BRAM inventory, row by row, from CSV (a header row, then
/// one row per group of identical BRAMs, RFC 4180 quoting), from JSON
/// ({"part": ..., "vccint": ..., "brams": [{...}, ...]}) or from a sheet of
/// an .xlsx or .ods workbook (laid out as CSV, below title rows if need be). Rows are handed to a
/// sink as they are read, so memory stays flat however long the design is.
/// A bad row is reported to the sink with its position (CSV line, counted from
/// 1 for the header, or JSON index in "brams", from 0) and left out; reading
/// goes on. Only a design that cannot be read at all ends the reading early.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "tessarel/design/Export.h"

#include "tessarel/design/Fields.h"

namespace TessarelDesign {

/// The two kinds of design file.
enum class DesignFormat {
    Csv,      ///< a header row, then one row per group of identical BRAMs
    Json,     ///< an object with "part", "vccint" and the array "brams"
    Workbook  ///< a sheet of an .xlsx or .ods workbook laid out as CSV
};

/// What the design says about itself besides its rows (JSON only).
struct DesignInfo {
    DesignFormat format = DesignFormat::Csv;  ///< the design's format
    std::optional<std::string> part;          ///< the part that the design names
    std::optional<double> vccint;             ///< V
    /// The Vccint of each part that an earlier output lists ("parts": name
    /// and vccint), V: a board read back keeps every part's Vccint.
    std::vector<std::pair<std::string, double>> partVccints;
    /// Where the design gives each of partVccints, for messages (a
    /// workbook's parts sheet: the cell of the part's name, "parts!A3");
    /// empty when the design does not say.
    std::vector<std::string> partVccintPlaces;
};

/// Position of a problem that belongs to no row (a JSON key at the top level).
inline constexpr std::int64_t kNoPosition = -1;

/// The header of a CSV design: the field of each column, none for a column
/// that is ignored.
using CsvColumns = std::vector<std::optional<Field>>;

/// Rows that a front end holds in memory (a table's columns), made one by
/// one where the sink likes: on several threads at once, so fill() must not
/// change the source.
class TESSAREL_DESIGN_API RowSource {
public:
    virtual ~RowSource() = default;
    /// The row at `position` into `row` (reset first); false with the row's
    /// problems in `problem` (out; several lines, one per problem) when it is
    /// no good row.
    virtual bool fill(std::int64_t position, BramRow& row, std::string& problem) const = 0;
};

/// Receives a design as it is read: its info first, then its rows and
/// problems in the order of the file. The reader calls it on the reading
/// thread only.
class TESSAREL_DESIGN_API DesignSink {
public:
    virtual ~DesignSink() = default;
    /// Called once, before any row or problem. False stops the reading: the
    /// result is then unusable with an empty error (the sink has said why).
    virtual bool onDesignInfo(const DesignInfo& info) = 0;
    /// A good row; `row.name` is filled (default "row<position>").
    virtual void onRow(std::int64_t position, const BramRow& row) = 0;
    /// One problem; a row with problems is not handed to onRow.
    virtual void onProblem(std::int64_t position, std::string_view message) = 0;
    /// Asked after each row (and now and then besides): false ends the
    /// reading there (the output cannot be written, say). The result stays
    /// usable: what was read counts.
    virtual bool keepReading() { return true; }

    /// A CSV design's lines after the header that hold no quote character
    /// (and no line end but their own) may be taken whole instead of as rows
    /// and problems: a sink that says yes here gets them from onPlainLine(),
    /// without the line end, and reads each with readPlainCsvLine() where it
    /// likes (on another thread, say). Rows and problems are the same.
    virtual bool wantsPlainLines() const { return false; }
    /// One plain line `text` at `line`, with the header's `columns`; called
    /// only when wantsPlainLines() said yes. The default ignores it.
    virtual void onPlainLine(std::int64_t line, std::string_view text, const CsvColumns& columns) {
        (void)line, (void)text, (void)columns;
    }
    /// `lineCount` plain lines at once, the first at `firstLine`: `text`
    /// holds them whole, each ended by '\n' (which is not theirs), at most
    /// 64 KiB in all. Called only when wantsPlainLines() said yes; the default
    /// hands each line to onPlainLine().
    virtual void onPlainLines(std::int64_t firstLine, std::int64_t lineCount, std::string_view text,
                              const CsvColumns& columns);
    /// The rows of `source` at positions `first` to `first + count - 1`, in
    /// that order, as rows and problems; `source` lives until the reading
    /// ends. The default fills each here and hands it to onRow() or
    /// onProblem(), asking keepReading() after each.
    virtual void onSourceRows(std::int64_t first, std::int64_t count, const RowSource& source);
};

/// The longest CSV field or JSON text (string, key or number as written) of a
/// design; a longer one makes the design unusable ("longer than 1 MiB").
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

/// The most columns of a CSV design's header, and the most distinct keys
/// that a JSON design may give beyond those it reads (at the top level and
/// in its rows): a wider design is no design.
inline constexpr std::size_t kMaxColumns = 256;

/// One plain line of a CSV design (see DesignSink::onPlainLine) into `row`
/// (reset first). Its problems go to `problems` (out; emptied first) in the
/// order in which the reader reports them; true when the row is good.
TESSAREL_DESIGN_API bool readPlainCsvLine(const CsvColumns& columns, std::int64_t line,
                                          std::string_view text, BramRow& row,
                                          std::vector<std::string>& problems);

/// How the reading of a design ended.
struct ReadResult {
    bool usable = true;  ///< false: the design could not be read (see `error`)
    std::string error;   ///< why it could not be read, for people; "" when usable
};

/// Streaming CSV reader: feed the text in pieces of any size, then finish.
class TESSAREL_DESIGN_API CsvDesignReader {
public:
    /// Reads into `sink`, which must outlive the reader.
    explicit CsvDesignReader(DesignSink& sink);
    ~CsvDesignReader();
    CsvDesignReader(const CsvDesignReader&) = delete;
    CsvDesignReader& operator=(const CsvDesignReader&) = delete;

    /// False once the design has turned out unusable; feeding more is ignored.
    bool feed(const char* data, std::size_t size);
    /// Reads what is left (the last row needs no line end) and tells how
    /// the reading ended; call once, after the last feed().
    ReadResult finish();

private:
    bool consumeHead();                                ///< the held-back start of the text
    bool consume(const char* data, std::size_t size);  ///< what follows it
    struct State;
    std::unique_ptr<State> m_state;
};

/// Where a problem is, for people: "design.csv:12", "design.json: brams[3]",
/// or the design alone for kNoPosition and for a workbook (whose messages
/// name their cell, "Inventory!C7: ..."); control bytes replaced.
TESSAREL_DESIGN_API std::string positionLabel(std::string_view design, DesignFormat format,
                                              std::int64_t position);

/// Reads a whole design held in memory (the fuzz targets call this).
TESSAREL_DESIGN_API ReadResult readDesignText(std::string_view text, DesignFormat format,
                                              DesignSink& sink);

/// The format of a design: ".csv", ".json", ".xlsx", ".xlsm" and ".ods" by
/// name, else a zip archive is a workbook and the first non-blank character
/// tells JSON ('{' or '[') from CSV.
TESSAREL_DESIGN_API DesignFormat detectDesignFormat(std::string_view path,
                                                    std::string_view firstBytes);

/// Called now and then while a file is read, with the bytes read so far and
/// the file's size (0 when unknown).
using ReadProgress = std::function<void(std::uint64_t bytesRead, std::uint64_t bytesTotal)>;
/// Reads a design file ("-" for standard input) into `sink`, CSV, JSON or a
/// workbook's first design sheet as detectDesignFormat() decides. `progress`
/// may be empty. Standard input is read in one pass like a file; a pipe that
/// keeps the reading waiting is left once the sink's keepReading() says no.
TESSAREL_DESIGN_API ReadResult readDesignFile(const std::string& path, DesignSink& sink,
                                              const ReadProgress& progress = {});

/// How a design file is read besides its format.
struct DesignReadOptions {
    /// A workbook's sheet that holds the design, by name or by 1-based
    /// number; empty: the first sheet whose header row names at least two
    /// design columns. Other formats ignore it.
    std::string sheet;
};
/// The same, with `options`. A workbook file is mapped and its sheet
/// inflated a window at a time (a workbook on standard input is read into
/// memory first); one whose part would inflate past 1.5 GiB is refused. Its
/// sheet named `parts` (name, vccint) gives DesignInfo::partVccints.
TESSAREL_DESIGN_API ReadResult readDesignFile(const std::string& path, DesignSink& sink,
                                              const ReadProgress& progress,
                                              const DesignReadOptions& options);

}  // namespace TessarelDesign
