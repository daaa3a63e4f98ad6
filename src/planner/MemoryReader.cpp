// Logical memories from CSV or JSON: the planner's own columns, and the
// design fields for the rates of the ports.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <csv.h>
#include <nlohmann/json.hpp>

#include "tessarel/design/Formatting.h"
#include "tessarel/design/Memories.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelDesign {

namespace {

// Turns CSV or JSON text into LogicalMemory records, with one complaint kept for each entry that
// cannot be used. Both formats meet in the same three steps: findColumn resolves a column name or
// JSON key, setCell checks and stores one value given as text, and finishMemory tests what the
// entry as a whole must give. A fault in the text as a whole, such as an unknown CSV column, marks
// the input unusable and ends the reading, while a bad row or array entry goes to the problems and
// the next one is read. The byte order mark is removed before the format's reader runs, so neither
// reader has to handle it.
enum class Column { Name, Depth, Width, Kind, Port };

// What a column name resolves to. The field counts only when the column is Port; for the planner's
// own columns it stays at Name and setCell does not read it.
struct ColumnOf {
    Column column = Column::Port;
    Field field = Field::Name;  // for Column::Port
};

// The order must match enum Column, because findColumn casts an index in this array straight to a
// Column: "depth" at index 1 becomes Column::Depth.
constexpr const char* kOwnColumns[] = {"name", "depth", "width", "kind"};

// Returns a view into the caller's text, so the result is good only as long as that text lives.
// Text of nothing but blanks comes back empty, which is how both readers recognise a cell that was
// not filled in.
std::string_view trimmedText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Builds the list of accepted names for error messages. The test in the loop has to stay in step
// with the one in findColumn, or the messages would offer a column that is then refused.
std::string columnList() {
    std::string list = "name, depth, width, kind";
    for (int f = 0; f < kFieldCount; ++f) {
        const Field field = static_cast<Field>(f);
        // Field::Name is skipped because the opening text already lists "name"; the others are the
        // fields that findColumn turns down.
        if (field == Field::Name || field == Field::Count || field == Field::Mode ||
            fieldInfo(field).bits != nullptr)
            continue;
        list += ", ";
        list += fieldInfo(field).name;
    }
    return list;
}

// The column named `name`; none with `error` (out) set.
std::optional<ColumnOf> findColumn(std::string_view name, std::string& error) {
    const std::string key = lowerCase(trimmedText(name));
    // The planner's own names are tried before the design fields, so "name" gives the memory's
    // name and not the design field Field::Name.
    for (std::size_t i = 0; i < std::size(kOwnColumns); ++i) {
        if (key == kOwnColumns[i])
            return ColumnOf{static_cast<Column>(i), Field::Name};
    }
    // A design field is accepted only if it leaves the block count, the mode and the port widths
    // alone, since those are results of the planning. A refused field gets its own message,
    // different from that for a name nobody knows.
    const std::optional<Field> field = findField(key);
    if (field && *field != Field::Count && *field != Field::Mode &&
        fieldInfo(*field).bits == nullptr)
        return ColumnOf{Column::Port, *field};
    if (field) {
        error = "column '" + key + "' is the planner's to choose; leave it out";
        return std::nullopt;
    }
    error = "unknown column " + quoteForMessage(name) + " (columns: " + columnList() + ")";
    return std::nullopt;
}

// A whole number, with an optional binary suffix K, Ki, M or Mi.
bool wholeNumber(std::string_view text, std::int64_t& value) {
    text = trimmedText(text);
    std::int64_t scale = 1;
    // Strips the suffix from `text` itself, along with blanks before it, so "4 K" leaves "4". A
    // text that is nothing but the suffix is left whole, and the number parse then rejects it.
    const auto endsWith = [&](std::string_view suffix) {
        if (text.size() <= suffix.size() || !TessarelText::endsWithIgnoringCase(text, suffix))
            return false;
        text.remove_suffix(suffix.size());
        text = trimmedText(text);
        return true;
    };
    // Each || stops at the first suffix that matches, so at most one is removed: "16Ki" becomes 16
    // with scale 1024, giving 16384, while "1kk" leaves "1k" and fails below.
    if (endsWith("ki") || endsWith("k"))
        scale = 1024;
    else if (endsWith("mi") || endsWith("m"))
        scale = 1024 * 1024;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end pointer must be
    // compared too; otherwise "12abc" would pass as 12. The upper limit is divided by the scale
    // and tested before the multiplication.
    if (ec != std::errc() || end != text.data() + text.size() || value > (INT64_MAX / scale))
        return false;
    value *= scale;
    return true;
}

// One cell into `memory`; false with `error` (out).
bool setCell(LogicalMemory& memory, const ColumnOf& column, std::string_view text,
             std::string& error) {
    // A depth, width or kind that fails its check leaves the memory's value as it was. If the same
    // column comes twice in a header, the later cell that is filled in replaces the earlier one.
    switch (column.column) {
        case Column::Name:
            // As in a design: a NUL byte is binary data, never part of a name.
            if (text.find('\0') != std::string_view::npos) {
                error = "name " + quoteForMessage(text) + " holds a NUL byte";
                return false;
            }
            memory.name.assign(text.data(), text.size());
            return true;
        case Column::Depth: {
            std::int64_t depth = 0;
            if (!wholeNumber(text, depth) || depth < 1 || depth > kMaxMemoryDepthWords) {
                error = "depth " + quoteForMessage(text) +
                        " is not a whole number of words from 1 to " +
                        std::to_string(kMaxMemoryDepthWords);
                return false;
            }
            memory.depthWords = depth;
            return true;
        }
        case Column::Width: {
            std::int64_t width = 0;
            if (!wholeNumber(text, width) || width < 1 || width > kMaxMemoryWidthBits) {
                error = "width " + quoteForMessage(text) +
                        " is not a whole number of bits from 1 to " +
                        std::to_string(kMaxMemoryWidthBits);
                return false;
            }
            // The range check above comes first, so the narrowing cast works on a width already
            // known to be from 1 to kMaxMemoryWidthBits.
            memory.widthBits = static_cast<std::int32_t>(width);
            return true;
        }
        case Column::Kind: {
            const std::optional<MemoryKind> kind = parseMemoryKind(text);
            if (!kind) {
                error = "kind " + quoteForMessage(text) +
                        " is none of single-port, simple dual-port, true dual-port, FIFO";
                return false;
            }
            memory.kind = *kind;
            return true;
        }
        case Column::Port:
            return setFieldFromText(memory.ports, column.field, text, error);
    }
    return false;
}

// Checks what a row must give; names it when it gave no name.
bool finishMemory(LogicalMemory& memory, std::int64_t position, std::string& error) {
    // setCell stores no depth or width below 1, so 0 here means that the entry gave none. If both
    // are absent, only the depth is reported.
    if (memory.depthWords == 0 || memory.widthBits == 0) {
        error = memory.depthWords == 0 ? "no depth" : "no width";
        return false;
    }
    // The position differs by format: the first CSV row after the header is named "memory2", the
    // first JSON entry "memory0".
    if (memory.name.empty())
        memory.name = "memory" + std::to_string(position);
    memory.position = position;
    return true;
}

// Collects what libcsv reports through its callbacks: cells gather in `cells` until the end of the
// row moves them into `rows`. The callbacks are static because the C library takes plain function
// pointers, and the object reaches them through the void pointer.
struct CsvState {
    std::vector<std::string> cells;
    std::vector<std::vector<std::string>> rows;
    static void onField(void* data, std::size_t size, void* self) {
        // CSV_EMPTY_IS_NULL makes libcsv pass a null pointer for an empty unquoted cell. It is
        // stored as an empty string, so later cells keep their column index.
        static_cast<CsvState*>(self)->cells.emplace_back(
            data != nullptr ? static_cast<const char*>(data) : "", data != nullptr ? size : 0);
    }
    static void onRow(int, void* self) {
        CsvState& state = *static_cast<CsvState*>(self);
        state.rows.push_back(std::move(state.cells));
        state.cells.clear();
    }
};

// Guesses the delimiter from the header line alone, by which candidate occurs most.
// "name;depth;width" has two semicolons and no comma, so it gives ';'. A tie between commas and
// another character goes to the comma, and so does a header with a single column.
unsigned char delimiterOf(std::string_view text) {
    const std::string_view header = text.substr(0, text.find('\n'));
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    for (const char c : header) {
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    return semicolons > commas ? ';' : ',';
}

void readCsv(std::string_view text, std::string_view label, MemoriesInput& input) {
    CsvState state;
    csv_parser parser{};
    // CSV_STRICT_FINI makes a quoted cell that is still open at the end an error, and
    // CSV_REPALL_NL also reports empty rows, which then take up a row number.
    csv_init(&parser, CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL);
    csv_set_delim(&parser, delimiterOf(text));
    const std::size_t parsed =
        csv_parse(&parser, text.data(), text.size(), &CsvState::onField, &CsvState::onRow, &state);
    // csv_fini delivers the last row when the text does not end in a newline, so it has to run
    // before the rows are used. It is skipped when csv_parse stopped early, which keeps that first
    // error for the message.
    const bool good = parsed == text.size() &&
                      csv_fini(&parser, &CsvState::onField, &CsvState::onRow, &state) == 0;
    if (!good) {
        input.usable = false;
        input.error =
            std::string(label) + ": cannot read the CSV text: " + csv_strerror(csv_error(&parser));
    }
    // The error text is taken from the parser before it is freed, and the free comes before the
    // return so that both outcomes release it.
    csv_free(&parser);
    if (!good)
        return;
    if (state.rows.empty()) {
        input.usable = false;
        input.error = std::string(label) + ": no header row (columns: " + columnList() + ")";
        return;
    }
    std::vector<ColumnOf> columns;
    // All header names must resolve before a row is read, since the cells are matched to `columns`
    // by index only.
    for (const std::string& name : state.rows[0]) {
        std::string error;
        const std::optional<ColumnOf> column = findColumn(name, error);
        if (!column) {
            input.usable = false;
            input.error = positionLabel(label, DesignFormat::Csv, 1) + ": " + error;
            return;
        }
        columns.push_back(*column);
    }
    for (std::size_t r = 1; r < state.rows.size(); ++r) {
        // The header is row 1, so rows[1] gets number 2. Blank rows are passed over below but
        // still count.
        const std::int64_t line = static_cast<std::int64_t>(r) + 1;
        const std::vector<std::string>& cells = state.rows[r];
        bool blank = true;
        for (const std::string& cell : cells)
            blank = blank && trimmedText(cell).empty();
        if (blank)
            continue;
        LogicalMemory memory;
        std::string error;
        // A row may be shorter than the header, its last columns then counting as not given. A
        // longer one is refused, because the extra cells would index past `columns`.
        bool good = cells.size() <= columns.size();
        if (!good)
            error = "more cells than columns";
        for (std::size_t c = 0; good && c < cells.size(); ++c) {
            if (!trimmedText(cells[c]).empty())
                good = setCell(memory, columns[c], cells[c], error);
        }
        if (good)
            good = finishMemory(memory, line, error);
        if (good)
            input.memories.push_back(std::move(memory));
        else
            input.problems.push_back(positionLabel(label, DesignFormat::Csv, line) + ": " + error);
    }
}

void readJson(std::string_view text, std::string_view label, MemoriesInput& input) {
    // The arguments ask for no callback and no exceptions, so bad text comes back as a discarded
    // value that is tested next.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        input.usable = false;
        input.error = std::string(label) + ": not valid JSON";
        return;
    }
    // A bare array is taken as the list of memories itself, while an object must hold it under
    // "memories". The pointer refers into `document`, which has to outlive the loop below.
    const nlohmann::json* list = &document;
    if (document.is_object()) {
        for (auto it = document.begin(); it != document.end(); ++it) {
            // A "part" that is not a string falls through to the second branch and is reported as
            // ignored, without ending the reading.
            if (it.key() == "part" && it->is_string())
                input.part = it->get<std::string>();
            else if (it.key() != "memories")
                input.problems.push_back(std::string(label) + ": key '" + it.key() +
                                         "' ignored (keys: part, memories)");
        }
        const auto memories = document.find("memories");
        if (memories == document.end()) {
            input.usable = false;
            input.error = std::string(label) + ": no \"memories\" array";
            return;
        }
        list = &*memories;
    }
    if (!list->is_array()) {
        input.usable = false;
        input.error = std::string(label) + ": \"memories\" is not an array";
        return;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::int64_t index = static_cast<std::int64_t>(i);
        const nlohmann::json& entry = (*list)[i];
        LogicalMemory memory;
        std::string error;
        bool good = entry.is_object();
        if (!good)
            error = "a memory is an object";
        for (auto it = good ? entry.begin() : entry.end(); good && it != entry.end(); ++it) {
            // The key is resolved before its value is looked at, so an unknown key spoils the
            // entry even when its value is null.
            const std::optional<ColumnOf> column = findColumn(it.key(), error);
            if (!column) {
                good = false;
                break;
            }
            if (it->is_null())
                continue;
            // Numbers are turned back into text so that setCell applies the same checks as for
            // CSV. The spelling therefore matters: 1024 passes as a depth, but 1024.0 becomes
            // "1024.0" and is refused.
            const std::string cell = it->is_string() ? it->get<std::string>() : it->dump();
            if (!it->is_string() && !it->is_number()) {
                error = std::string("'") + it.key() + "' is neither a number nor a string";
                good = false;
            } else if (!trimmedText(cell).empty()) {
                good = setCell(memory, *column, cell, error);
            }
        }
        if (good)
            good = finishMemory(memory, index, error);
        if (good)
            input.memories.push_back(std::move(memory));
        else
            input.problems.push_back(std::string(label) + ": memories[" + std::to_string(index) +
                                     "]: " + error);
    }
}

}  // namespace

// Every format other than Json is read as CSV. Failures are reported in the returned input,
// through usable, error and problems.
MemoriesInput readMemoriesText(std::string_view text, DesignFormat format, std::string_view label) {
    MemoriesInput input;
    // A spreadsheet's UTF-8 byte order mark is no part of the first column.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (format == DesignFormat::Json)
        readJson(text, label, input);
    else
        readCsv(text, label, input);
    return input;
}

MemoriesInput readMemoriesFile(const std::string& path) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // Binary mode hands the bytes over unchanged on every platform, with no newline
        // translation before the parser sees them.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            MemoriesInput input;
            input.usable = false;
            input.error = "cannot open '" + printable(path) + "'";
            return input;
        }
        std::ostringstream buffer;
        buffer << file.rdbuf();
        text = buffer.str();
    }
    const std::string label = path == "-" ? "<stdin>" : path;
    // The format is judged from the path and the first 64 characters at most; substr accepts a
    // shorter text, even an empty one.
    return readMemoriesText(text, detectDesignFormat(path, text.substr(0, 64)), label);
}

}  // namespace TessarelDesign
