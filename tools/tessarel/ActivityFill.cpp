/*
 * Takes a design, reads the activity of its block instances from a simulation file and puts the
 * measured clocks, enables, rates and toggle into the design's rows. The design's format picks one
 * of three paths (JSON, CSV, workbook); each makes a list of DesignRow, and all meet in
 * fillAndReport(), which reads the simulation once, reports row by row and settles the exit
 * status. kExitUsage means that there is no filled design, while kExitProblems still comes with
 * one. FilledDesignCopy offers the result to a reader that wants a design file: a temporary file
 * for text designs, or the workbook itself with the fills laid over its rows as they are read.
 */
#include "ActivityFill.h"

#include <csv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Commands.h"
#include "Console.h"
#include "OutputFile.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelImpl::host {

namespace {

using TessarelActivity::ActivityRun;
using TessarelActivity::FieldFill;
using TessarelActivity::InstanceActivity;
using Json = nlohmann::ordered_json;

// The order here is the order in which fillCsv() adds missing columns. A field that fillRow() can
// fill has to be listed: fillCsv() makes columns from this list alone, then uses the column of
// each filled field without checking that there is one.
constexpr Field kActivityFields[] = {Field::ClockAMhz, Field::ClockBMhz,  Field::EnableA,
                                     Field::EnableB,   Field::WriteRateA, Field::WriteRateB,
                                     Field::Toggle};

// "-" stands for standard input, which can be read through just once. False means that the file
// did not open or that the stream went bad while reading; an empty file is a success with empty
// text.
bool readWhole(const std::string& path, std::string& text) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    // Binary mode keeps the bytes as they are, since the same text is used to detect the format.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One design row as the rewrite sees it.
struct DesignRow {
    std::int64_t position = 0;  // CSV line, JSON index
    // Used in messages and the report; the callers put "row" and a position here when the design
    // gives no name.
    std::string name;
    // Empty when the row names no instance; such a row is reported and left unfilled.
    std::string instance;
};

// A CSV design as records of cells.
struct CsvTable {
    // The header is a record like the others, at index 0. The entries of `lines` run parallel to
    // these.
    std::vector<std::vector<std::string>> records;
    std::vector<std::int64_t> lines;  // of each record, from 1
};

// State that the two libcsv callbacks share through their user pointer. Cells gather in `record`
// until the end of the row moves them into the table, which is borrowed and must outlive the
// parse.
struct CsvParse {
    CsvTable* table;
    std::vector<std::string> record;
    std::int64_t line = 1;
    std::int64_t recordLine = 1;
};

// Splits the text into records with libcsv and notes the line on which each begins. On failure
// `error` holds the reason and the table may hold the records read so far.
bool parseCsv(const std::string& text, CsvTable& table, std::string& error) {
    csv_parser parser;
    if (csv_init(&parser, CSV_APPEND_NULL) != 0) {
        error = "out of memory";
        return false;
    }
    // Cells as written: blanks are theirs (an escaped name ends with one).
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    CsvParse state{&table, {}, 1, 1};
    const auto onField = [](void* data, std::size_t size, void* user) {
        auto& s = *static_cast<CsvParse*>(user);
        s.record.emplace_back(static_cast<const char*>(data), size);
    };
    const auto onRecord = [](int, void* user) {
        auto& s = *static_cast<CsvParse*>(user);
        // A moved-from vector has no promised content, so the clear() below is needed: parseCsv()
        // takes an empty `record` to mean that no cell is pending.
        s.table->records.push_back(std::move(s.record));
        s.table->lines.push_back(s.recordLine);
        s.record.clear();
    };
    // Record lines: the parser is fed a line at a time.
    std::size_t start = 0;
    bool ok = true;
    while (start < text.size() && ok) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (state.record.empty())
            state.recordLine = state.line;
        const std::size_t records = table.records.size();
        // csv_parse() returns the number of bytes it took; fewer than it was given means an error,
        // and that ends the loop.
        ok = csv_parse(&parser, text.data() + start, end - start, onField, onRecord, &state) ==
             end - start;
        if (table.records.size() > records)
            state.recordLine = state.line + 1;
        ++state.line;
        start = end;
    }
    // csv_fini() hands on the last record when the text does not end with a newline, so without it
    // that row would be lost. It is skipped after an error so that the first error is the one
    // reported.
    if (ok)
        ok = csv_fini(&parser, onField, onRecord, &state) == 0;
    // The error has to be fetched before csv_free() releases the parser.
    if (!ok)
        error = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    return ok;
}

// Writes the whole table anew instead of patching the source text, so each record ends with a
// plain "\n" whatever line ends the source had.
std::string joinCsv(const CsvTable& table) {
    std::string text;
    for (const std::vector<std::string>& record : table.records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i > 0)
                text += ',';
            appendCsvField(text, record[i]);
        }
        text += '\n';
    }
    return text;
}

std::string numberText(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

// The share sets unknown samples against all samples looked at. With 100 rising edges, 50 enabled
// edges, 300 bits compared and 50 bits unknown there are 500 samples; 10 unknown enables, 5
// unknown writes and the 50 bits make 65 unknown, so the share is 0.13. A port without samples
// gives 0 instead of dividing by zero.
Json countsJson(const TessarelActivity::PortCounts& c) {
    const std::uint64_t samples = c.risingEdges + c.enabledEdges + c.bitsCompared + c.bitsUnknown;
    const std::uint64_t unknown = c.enableUnknownEdges + c.writeUnknownEdges + c.bitsUnknown;
    return Json{{"risingEdges", c.risingEdges},
                {"enabledEdges", c.enabledEdges},
                {"disabledEdges", c.disabledEdges},
                {"enableUnknownEdges", c.enableUnknownEdges},
                {"writeEdges", c.writeEdges},
                {"readEdges", c.readEdges},
                {"writeUnknownEdges", c.writeUnknownEdges},
                {"bitsCompared", c.bitsCompared},
                {"bitsChanged", c.bitsChanged},
                {"bitsUnknown", c.bitsUnknown},
                {"unknownShare", samples ? static_cast<double>(unknown) / samples : 0.0}};
}

// Picks the largest unit in which the value is at least 1: 2.5e-6 fails against s and ms and is
// given as 2.5 us.
std::string secondsText(double seconds) {
    static const std::pair<double, const char*> kUnits[] = {
        {1.0, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}, {1e-12, "ps"}};
    for (const auto& [scale, unit] : kUnits) {
        if (seconds == 0.0)
            return "0 s";
        // Picoseconds take whatever is left, so 5e-13 becomes 0.5 ps. The exact comparison holds
        // because `scale` comes from the same literal in the table.
        if (seconds >= scale || scale == 1e-12) {
            // Nine digits: the window's length is a sum of ticks.
            std::string text = numberText(std::round(seconds / scale * 1e9) / 1e9);
            return text + " " + unit;
        }
    }
    return "0 s";
}

// Fills every row, reports, and gives the status.
int fillAndReport(const ActivityFillOptions& options, const std::vector<DesignRow>& rows,
                  DesignFormat format, std::vector<std::vector<FieldFill>>& fills,
                  std::vector<BramRow>& filledRows) {
    // Distinct instances in order of first use. Rows naming u_a, u_b, u_a ask the simulation for
    // [u_a, u_b], and the first and third row then share result 0. `indexOf` keeps that place,
    // which is also the index into run.instances.
    std::vector<std::string> instances;
    std::map<std::string, std::size_t> indexOf;
    for (const DesignRow& row : rows) {
        if (!row.instance.empty() && indexOf.emplace(row.instance, instances.size()).second)
            instances.push_back(row.instance);
    }
    ActivityRun run;
    try {
        run = TessarelActivity::readActivityFile(
            options.simulation, instances, options.ports, options.window,
            [](std::uint64_t read, std::uint64_t total) {
                Console::instance().progress(0, read, total);
            },
            options.threads);
    } catch (const TessarelActivity::ActivityError& e) {
        // Progress is ended before anything is printed, on this way out as well as on the normal
        // one.
        Console::instance().endProgress();
        Console::instance().error(e.what());
        return kExitUsage;
    }
    Console::instance().endProgress();

    Console& console = Console::instance();
    // The summary and the row lines go through console.error() even when all is well; a line
    // printed there does not change the status by itself.
    console.error("activity: " + options.simulation + " (" + run.format + ", time unit " +
                  (run.timeUnit.empty() ? std::string("none") : run.timeUnit) + ", window " +
                  secondsText(run.fromSeconds) + " to " + secondsText(run.toSeconds) + ", " +
                  secondsText(run.lengthSeconds) + " read)");
    for (const std::string& note : run.notes)
        console.error("activity: note: " + note);

    Json report{{"simulation", options.simulation},
                {"design", options.design},
                {"format", run.format},
                {"timeUnit", run.timeUnit},
                {"window",
                 {{"fromSeconds", run.fromSeconds},
                  {"toSeconds", run.toSeconds},
                  {"lengthSeconds", run.lengthSeconds}}},
                {"notes", run.notes}};
    Json rowReports = Json::array();
    // From here the status can only go from kExitOk to kExitProblems; the one later way to
    // kExitUsage is a report that cannot be written.
    int status = kExitOk;
    std::size_t matched = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DesignRow& row = rows[r];
        const std::string where =
            positionLabel(options.design, format, row.position) + " (" + row.name + ")";
        Json item{{"position", row.position}, {"name", row.name}, {"instance", row.instance}};
        // The row's entry in `fills` stays empty, so the callers' loops over it change nothing.
        // This and the indexing below need `fills` and `filledRows` to be as long as `rows` on
        // entry.
        if (row.instance.empty()) {
            console.error(where + ": no instance: left as it was");
            item["complete"] = false;
            item["scopeFound"] = false;
            rowReports.push_back(std::move(item));
            status = kExitProblems;
            continue;
        }
        const InstanceActivity& activity = run.instances[indexOf.at(row.instance)];
        // The values go into filledRows[r], while the returned list says for each field whether it
        // was filled and, if not, why.
        fills[r] = TessarelActivity::fillRow(activity, filledRows[r]);
        matched += activity.scopeFound;
        // A row is complete when its scope was found and each field was filled with no reason
        // attached. A filled field that still carries a reason therefore makes the row incomplete
        // although its value is used. A missing signal does not count here by itself.
        bool complete = activity.scopeFound;
        Json signals = Json::object();
        std::vector<std::string> missing;
        for (int role = 0; role < TessarelActivity::kRoleCount; ++role) {
            const auto& match = activity.signals[static_cast<std::size_t>(role)];
            const char* name =
                TessarelActivity::roleName(static_cast<TessarelActivity::Role>(role));
            if (match.found) {
                signals[name] = {{"name", match.name}, {"widthBits", match.widthBits}};
            } else {
                signals[name] = nullptr;
                missing.push_back(name);
            }
        }
        Json fieldReport = Json::object();
        std::string filledText;
        std::string unfilledText;
        for (const FieldFill& fill : fills[r]) {
            const char* name = fieldInfo(fill.field).name;
            complete = complete && fill.filled && fill.reason.empty();
            if (fill.filled) {
                // `real` is a pointer to an optional member of BramRow; reading through it relies
                // on fillRow() having set that member for a field it calls filled.
                const double value = *(filledRows[r].*fieldInfo(fill.field).real);
                fieldReport[name] = {{"value", value}};
                filledText +=
                    (filledText.empty() ? "" : ", ") + std::string(name) + " " + numberText(value);
            } else {
                fieldReport[name] = {{"value", nullptr}, {"reason", fill.reason}};
                unfilledText += (unfilledText.empty() ? "" : "; ") + std::string(name) + " (" +
                                fill.reason + ")";
            }
        }
        item["scopeFound"] = activity.scopeFound;
        item["complete"] = complete;
        item["signals"] = std::move(signals);
        item["missing"] = missing;
        item["fields"] = std::move(fieldReport);
        item["ports"] = {{"a", countsJson(activity.ports[0])},
                         {"b", countsJson(activity.ports[1])}};
        // The report entry has its signals, fields and counts in either case; on the console a
        // missing scope gets one line in place of the details.
        if (!activity.scopeFound) {
            console.error(where + ": instance '" + row.instance +
                          "' is not in the simulation: left as it was");
        } else {
            std::string line = where + ": " + (filledText.empty() ? "nothing filled" : filledText);
            if (!unfilledText.empty())
                line += "; not filled: " + unfilledText;
            if (!missing.empty()) {
                std::string list;
                for (const std::string& name : missing)
                    list += (list.empty() ? "" : ", ") + name;
                line += "; missing: " + list;
            }
            console.error(line);
            for (int port = 0; port < 2; ++port) {
                const Json& counts = item["ports"][port == 0 ? "a" : "b"];
                // Taken back from the report entry, so that the console and the JSON report give
                // the same figure: a share of 0.13 is printed as 13%.
                const double share = counts["unknownShare"].get<double>();
                if (share > 0.0)
                    console.error(where + ": port " + (port == 0 ? "A" : "B") + ": " +
                                  numberText(share * 100.0) +
                                  "% of the samples X or Z (left out of the rates)");
            }
        }
        if (!complete)
            status = kExitProblems;
        rowReports.push_back(std::move(item));
    }
    // This counts rows, not distinct instances: two rows that name the same found instance add 2.
    console.error("activity: " + std::to_string(matched) + " of " + std::to_string(rows.size()) +
                  " rows matched in the simulation");
    report["rowsMatched"] = matched;
    report["rows"] = std::move(rowReports);
    // A report that was asked for and cannot be written turns the run into kExitUsage, and the
    // callers then drop the fills.
    if (options.reportJson && !writeOutputFile(*options.reportJson, report.dump(2) + "\n"))
        return kExitUsage;
    return status;
}

// The JSON key of `object` that names `field` (letter case ignored), or none.
const std::string* jsonKey(const Json& object, Field field) {
    // The first matching key wins. The pointer leads into the object itself, and an ordered_json
    // object keeps its members in a vector, so it must not be used after a key has been added.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (findField(it.key()) == field)
            return &it.key();
    }
    return nullptr;
}

// Takes either a top-level array of rows or an object with a "brams" array. The parsed document is
// edited in place, so keys that are not touched keep their values and their order, but the text is
// laid out anew with an indent of 2.
int fillJson(const ActivityFillOptions& options, const std::string& text, std::string& filled) {
    Json design;
    try {
        design = Json::parse(text);
    } catch (const Json::exception& e) {
        Console::instance().error(options.design + ": not a JSON design: " + e.what());
        return kExitUsage;
    }
    // Points into `design`, so what is written through it appears in the dump at the end.
    Json* brams = design.is_array()                                ? &design
                  : design.is_object() && design.contains("brams") ? &design["brams"]
                                                                   : nullptr;
    if (brams == nullptr || !brams->is_array()) {
        Console::instance().error(options.design + ": not a JSON design: no \"brams\" array");
        return kExitUsage;
    }
    std::vector<DesignRow> rows;
    // Elements that are not objects get a row too, without an instance. That keeps rows[i],
    // fills[i] and element i in step.
    for (std::size_t i = 0; i < brams->size(); ++i) {
        const Json& bram = (*brams)[i];
        DesignRow row;
        row.position = static_cast<std::int64_t>(i);
        row.name = "row" + std::to_string(i);
        if (bram.is_object()) {
            const std::string* name = jsonKey(bram, Field::Name);
            if (name != nullptr && bram[*name].is_string())
                row.name = bram[*name].get<std::string>();
            const std::string* instance = jsonKey(bram, Field::Instance);
            if (instance != nullptr && bram[*instance].is_string()) {
                // The text passes through setFieldFromText(), as in fillCsv(), so that both kinds
                // of design give the same instance for the same text.
                BramRow scratch;
                std::string error;
                setFieldFromText(scratch, Field::Instance, bram[*instance].get<std::string>(),
                                 error);
                row.instance = scratch.instance;
            }
        }
        rows.push_back(std::move(row));
    }
    std::vector<std::vector<FieldFill>> fills(rows.size());
    std::vector<BramRow> filledRows(rows.size());
    const int status = fillAndReport(options, rows, DesignFormat::Json, fills, filledRows);
    // kExitProblems goes on from here: the rows that could be filled are still written.
    if (status == kExitUsage)
        return status;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Json& bram = (*brams)[i];
        for (const FieldFill& fill : fills[i]) {
            // Indexing an element that is not an object by a key would throw.
            if (!fill.filled || !bram.is_object())
                continue;
            const std::string* key = jsonKey(bram, fill.field);
            // A copy, because adding a key below can move the object's members. A key already
            // there keeps its own spelling and has its value replaced; otherwise the table's name
            // for the field is added at the end.
            const std::string name = key != nullptr ? *key : fieldInfo(fill.field).name;
            bram[name] = *(filledRows[i].*fieldInfo(fill.field).real);
        }
    }
    filled = design.dump(2) + "\n";
    return status;
}

// Works on the cells as text: fills go into their columns, and the other cells and unknown columns
// are written back as they were read.
int fillCsv(const ActivityFillOptions& options, const std::string& text, std::string& filled) {
    CsvTable table;
    std::string error;
    if (!parseCsv(text, table, error) || table.records.empty()) {
        Console::instance().error(options.design +
                                  ": not a CSV design: " + (error.empty() ? "it is empty" : error));
        return kExitUsage;
    }
    std::vector<std::string>& header = table.records.front();
    // Where each field stands in the header, indexed by the field's number. A header that names a
    // field twice leaves the later column here.
    std::optional<std::size_t> columns[kFieldCount];
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (const std::optional<Field> field = findField(header[i]))
            columns[static_cast<int>(*field)] = i;
    }
    // Mode is the one column that is demanded; a table without it is not taken for a design.
    if (!columns[static_cast<int>(Field::Mode)]) {
        Console::instance().error(options.design +
                                  ": not a CSV design: its header has no 'mode' column");
        return kExitUsage;
    }
    // A column that the header lacks and a record too short to reach it both read as an empty
    // cell.
    const auto cell = [&](std::size_t record, Field field) -> std::string {
        const auto& column = columns[static_cast<int>(field)];
        const auto& cells = table.records[record];
        return column && *column < cells.size() ? cells[*column] : std::string();
    };
    std::vector<DesignRow> rows;
    // The record behind each row, needed because the header and blank records get no row. With
    // records header, data, blank, data it holds {1, 3}, so the fills of row 1 go to record 3.
    std::vector<std::size_t> recordOf;
    for (std::size_t r = 1; r < table.records.size(); ++r) {
        const auto& cells = table.records[r];
        if (cells.size() == 1 && cells[0].empty())
            continue;  // a blank line
        DesignRow row;
        row.position = table.lines[r];
        row.name = cell(r, Field::Name);
        if (row.name.empty())
            row.name = "row" + std::to_string(row.position);
        BramRow scratch;
        const std::string instance = cell(r, Field::Instance);
        if (!instance.empty())
            setFieldFromText(scratch, Field::Instance, instance, error);
        row.instance = scratch.instance;
        rows.push_back(std::move(row));
        recordOf.push_back(r);
    }
    std::vector<std::vector<FieldFill>> fills(rows.size());
    std::vector<BramRow> filledRows(rows.size());
    const int status = fillAndReport(options, rows, DesignFormat::Csv, fills, filledRows);
    if (status == kExitUsage)
        return status;
    // Columns that the design lacks and a row fills are added at the end,
    // and every row that had the header's cells gets theirs (empty unless
    // filled); a row of another width stays as bad as it was.
    const std::size_t headerCells = header.size();
    for (const Field field : kActivityFields) {
        bool used = false;
        for (const auto& rowFills : fills) {
            for (const FieldFill& fill : rowFills)
                used = used || (fill.filled && fill.field == field);
        }
        if (used && !columns[static_cast<int>(field)]) {
            // Takes the index before the name is appended. With a header of 3 cells, the first two
            // added fields get columns 3 and 4, and a row of 3 cells is then widened to 5.
            columns[static_cast<int>(field)] = header.size();
            header.emplace_back(fieldInfo(field).name);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& cells = table.records[recordOf[i]];
        if (cells.size() == headerCells)
            cells.resize(header.size());
        for (const FieldFill& fill : fills[i]) {
            if (!fill.filled)
                continue;
            const std::size_t column = *columns[static_cast<int>(fill.field)];
            // Grows a narrower row far enough for the write to stay inside it.
            if (cells.size() <= column)
                cells.resize(column + 1);
            cells[column] = numberText(*(filledRows[i].*fieldInfo(fill.field).real));
        }
    }
    filled = joinCsv(table);
    return status;
}

// A workbook's rows and problems as the design library reads its sheet.
struct SheetRows final : DesignSink {
    DesignInfo info;
    // positions[i] belongs to rows[i]; onRow() appends to both.
    std::vector<std::int64_t> positions;
    std::vector<BramRow> rows;
    std::vector<std::pair<std::int64_t, std::string>> problems;

    bool onDesignInfo(const DesignInfo& given) override {
        info = given;
        return true;
    }
    void onRow(std::int64_t position, const BramRow& row) override {
        positions.push_back(position);
        rows.push_back(row);
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        // Copied into a string, since a string_view does not own its text.
        problems.emplace_back(position, std::string(message));
    }
};

// Reads the workbook's sheet and fills its rows (sheet.rows); the status of
// fillDesignActivity().
int fillWorkbook(const ActivityFillOptions& options, SheetRows& sheet,
                 std::vector<std::vector<FieldFill>>& fills) {
    // fillDesignActivity() has already read standard input to its end by now, and the workbook is
    // opened again by its path below.
    if (options.design == "-") {
        Console::instance().error(
            "<stdin>: a workbook on standard input is not filled from a simulation: give its file");
        return kExitUsage;
    }
    const ReadResult result =
        readDesignFile(options.design, sheet, {}, DesignReadOptions{options.sheet});
    if (!result.usable) {
        Console::instance().error(options.design + ": " + result.error);
        return kExitUsage;
    }
    std::vector<DesignRow> rows;
    // Names and instances are copied, so fillAndReport() can write into sheet.rows while it reads
    // this list.
    for (std::size_t i = 0; i < sheet.rows.size(); ++i)
        rows.push_back({sheet.positions[i], sheet.rows[i].name, sheet.rows[i].instance});
    fills.assign(rows.size(), {});
    // The sheet's own rows are passed as the rows to fill, so the simulation's values land on top
    // of what the workbook gave. The JSON and CSV paths pass blank rows and carry the values over
    // afterwards.
    return fillAndReport(options, rows, DesignFormat::Workbook, fills, sheet.rows);
}

// True when `row` gives `field`; name, count and mode are always given.
bool givesField(const BramRow& row, Field field) {
    const FieldInfo& info = fieldInfo(field);
    // There is no default case, so a new FieldKind needs its own case here and in appendCell();
    // without one it counts as not given and its column is dropped.
    switch (info.kind) {
        case FieldKind::Text:
        case FieldKind::Count:
        case FieldKind::Mode:
            return true;
        case FieldKind::Width:
            return (row.*info.bits).has_value();
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            return (row.*info.real).has_value();
        case FieldKind::WriteMode:
            return (row.*info.writeMode).has_value();
        case FieldKind::Ecc:
            return row.ecc.has_value();
        case FieldKind::Part:
            return !row.part.empty();
        case FieldKind::Vccint:
            return row.vccint.has_value();
        case FieldKind::Instance:
            return !row.instance.empty();
    }
    return false;
}

// The cell of `field` for a CSV design; empty when the row does not give it.
void appendCell(std::string& out, const BramRow& row, Field field) {
    // This check has to come first: the cases below read optional members without testing them.
    if (!givesField(row, field))
        return;
    const FieldInfo& info = fieldInfo(field);
    switch (info.kind) {
        case FieldKind::Text:
            appendCsvField(out, row.name);
            return;
        case FieldKind::Count:
            appendInteger(out, row.count);
            return;
        case FieldKind::Mode:
            out += modeName(row.mode);
            return;
        case FieldKind::Width:
            appendInteger(out, *(row.*info.bits));
            return;
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            appendNumber(out, *(row.*info.real));
            return;
        case FieldKind::WriteMode:
            out += writeModeName(*(row.*info.writeMode));
            return;
        case FieldKind::Ecc:
            out += eccName(*row.ecc);
            return;
        case FieldKind::Part:
            appendCsvField(out, row.part);
            return;
        case FieldKind::Vccint:
            // A Vccint is written either as its voltage or as the word for the choice made.
            switch (row.vccint->kind) {
                case VccintChoice::Kind::Volts:
                    appendNumber(out, row.vccint->volts);
                    return;
                case VccintChoice::Kind::Min:
                    out += "min";
                    return;
                case VccintChoice::Kind::Max:
                    out += "max";
                    return;
                case VccintChoice::Kind::Default:
                    out += "default";
                    return;
            }
            return;
        case FieldKind::Instance:
            appendCsvField(out, row.instance);
            return;
    }
}

// The rows as a CSV design: the columns that some row gives, in the order
// of the column table.
std::string rowsCsv(const std::vector<BramRow>& rows) {
    std::vector<Field> columns;
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        bool given = false;
        for (const BramRow& row : rows)
            given = given || givesField(row, field);
        // The three named fields matter when there are no rows at all: nothing is given then, and
        // the header still has its name, count and mode columns.
        if (given || field == Field::Name || field == Field::Count || field == Field::Mode)
            columns.push_back(field);
    }
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c)
        (text += c > 0 ? "," : "") += fieldInfo(columns[c]).name;
    text += '\n';
    for (const BramRow& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                text += ',';
            // A field that the row does not give adds nothing, but its comma is already written,
            // so later cells stay under their headers.
            appendCell(text, row, columns[c]);
        }
        text += '\n';
    }
    return text;
}

// A workbook's sheet filled and written as a CSV design. Its bad rows are
// left out (and said); the Vccint that its parts sheet gives a part goes to
// the rows of that part that give none.
int fillWorkbookAsCsv(const ActivityFillOptions& options, std::string& filled) {
    SheetRows sheet;
    std::vector<std::vector<FieldFill>> fills;
    int status = fillWorkbook(options, sheet, fills);
    if (status == kExitUsage)
        return status;
    for (const auto& [position, message] : sheet.problems) {
        Console::instance().error(positionLabel(options.design, DesignFormat::Workbook, position) +
                                  ": " + message);
        // A row that could not be read makes the result kExitProblems even if the rest were filled
        // completely.
        status = kExitProblems;
    }
    if (!sheet.problems.empty())
        Console::instance().error(
            "activity: a row with a problem above is left out of the filled design");
    // A CSV design is a single table, so the voltage per part has to move into the rows. A row's
    // own Vccint wins, and of two entries for the same part the first wins, because the row has a
    // Vccint by the time the second is tried.
    for (BramRow& row : sheet.rows) {
        for (const auto& [part, volts] : sheet.info.partVccints) {
            if (!row.vccint && !row.part.empty() &&
                TessarelText::equalsIgnoringCase(row.part, part))
                row.vccint = VccintChoice{VccintChoice::Kind::Volts, volts};
        }
    }
    filled = rowsCsv(sheet.rows);
    return status;
}

// Hands a workbook's rows on with the fields that the simulation filled.
class FillingSink final : public DesignSink {
public:
    // Keeps references only: the wrapped sink and the map must outlive this object.
    FillingSink(DesignSink& sink, const std::map<std::int64_t, FilledDesignCopy::RowFill>& fills)
        : m_sink(sink), m_fills(fills) {}
    bool onDesignInfo(const DesignInfo& info) override { return m_sink.onDesignInfo(info); }
    void onRow(std::int64_t position, const BramRow& row) override {
        // Fills are found by position, so this reading has to number the rows as the one that made
        // the map did.
        const auto found = m_fills.find(position);
        if (found == m_fills.end()) {
            m_sink.onRow(position, row);
            return;
        }
        // Works on a copy because the row given is const. Only the listed fields are laid over it;
        // the rest stays as this reading found it.
        m_row = row;
        for (const Field field : found->second.fields)
            copyField(found->second.row, m_row, field);
        m_sink.onRow(position, m_row);
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        m_sink.onProblem(position, message);
    }
    // Passed on so that the wrapped sink can still stop the reading.
    bool keepReading() override { return m_sink.keepReading(); }

private:
    DesignSink& m_sink;
    const std::map<std::int64_t, FilledDesignCopy::RowFill>& m_fills;
    BramRow m_row;
};

}  // namespace

// `filled` ends up empty when the status is kExitUsage. For a workbook it receives CSV text, which
// `asCsv`, if given, tells the caller.
int fillDesignActivity(const ActivityFillOptions& options, std::string& filled, bool* asCsv) {
    filled.clear();
    std::string text;
    if (!readWhole(options.design, text)) {
        Console::instance().error("cannot read the design " + options.design);
        return kExitUsage;
    }
    // Name and first 4096 bytes decide, the same as in FilledDesignCopy::make(), so both take a
    // file for the same format. Standard input has no name and is judged by content alone.
    const DesignFormat format =
        detectDesignFormat(options.design == "-" ? "" : options.design, text.substr(0, 4096));
    // Set before the filling starts, so it is known even if the filling fails, but it is left
    // untouched when the design cannot be read.
    if (asCsv != nullptr)
        *asCsv = format == DesignFormat::Workbook;
    const int status = format == DesignFormat::Workbook ? fillWorkbookAsCsv(options, filled)
                       : format == DesignFormat::Json   ? fillJson(options, text, filled)
                                                        : fillCsv(options, text, filled);
    if (status == kExitUsage)
        filled.clear();
    return status;
}

// For a text design m_path is the filled temporary file, and reading it is enough. For a workbook
// it is the user's own file, and the fills are put into the rows on their way to the sink.
ReadResult FilledDesignCopy::read(DesignSink& sink, const ReadProgress& progress,
                                  const DesignReadOptions& options) const {
    if (!m_workbook)
        return readDesignFile(m_path, sink, progress, options);
    FillingSink filling(sink, m_fills);
    return readDesignFile(m_path, filling, progress, options);
}

// With a workbook m_path names the user's own design, so the m_workbook test is what keeps that
// file from being deleted. The file goes before its directory, because rmdir() removes empty
// directories only.
FilledDesignCopy::~FilledDesignCopy() {
    if (!m_workbook && !m_path.empty())
        std::remove(m_path.c_str());
    if (!m_directory.empty())
        rmdir(m_directory.c_str());
}

int FilledDesignCopy::make(const ActivityFillOptions& options) {
    // Standard input is not looked at here: bytes taken now would be missing when
    // fillDesignActivity() reads the design.
    if (options.design != "-") {
        std::string head(4096, '\0');
        std::ifstream in(options.design, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // A file shorter than 4096 bytes ends the read early, so the head is cut to what arrived.
        // A file that did not open gives an empty head, and the error is reported by the reading
        // further down.
        head.resize(static_cast<std::size_t>(in.gcount()));
        m_workbook = detectDesignFormat(options.design, head) == DesignFormat::Workbook;
    }
    if (m_workbook) {
        // The batch reads the workbook itself, and reports its bad rows.
        SheetRows sheet;
        std::vector<std::vector<FieldFill>> fills;
        const int status = fillWorkbook(options, sheet, fills);
        if (status == kExitUsage)
            return status;
        for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
            RowFill fill{std::move(sheet.rows[i]), {}};
            for (const FieldFill& field : fills[i]) {
                if (field.filled)
                    fill.fields.push_back(field.field);
            }
            // Rows with nothing filled stay out of the map, and FillingSink hands them on
            // unchanged.
            if (!fill.fields.empty())
                m_fills.emplace(sheet.positions[i], std::move(fill));
        }
        m_path = options.design;
        return status;
    }
    std::string filled;
    const int status = fillDesignActivity(options, filled);
    if (status == kExitUsage)
        return status;
    // An empty TMPDIR counts as unset, since it would put the directory at the root.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessarel-activity-XXXXXX";
    // mkdtemp() replaces the X's in `pattern` itself, so the string holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        Console::instance().error("cannot make a temporary directory for the filled design: " +
                                  std::string(std::strerror(errno)));
        return kExitUsage;
    }
    // Recorded at once, as is m_path before the file is opened, so that the destructor cleans up
    // after the failures below too.
    m_directory = pattern;
    // The copy keeps the design's file name, extension included, since the name takes part in
    // detecting the format: designs/top.csv becomes top.csv in the new directory.
    std::string name = options.design;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name == "-" || name.empty())
        name = !filled.empty() && filled.front() == '{' ? "design.json" : "design.csv";
    m_path = m_directory + "/" + name;
    std::FILE* file = std::fopen(m_path.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(filled.data(), 1, filled.size(), file) == filled.size();
    // The file is closed even after a short write, so the handle is not leaked, and fclose() also
    // tells of buffered data that could not be written out.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        Console::instance().error("cannot write the filled design " + m_path);
        return kExitUsage;
    }
    // May be kExitProblems: the copy is complete and readable, but some row was not fully filled.
    return status;
}

}  // namespace TessarelImpl::host
