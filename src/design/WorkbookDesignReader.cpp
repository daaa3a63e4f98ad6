// Workbooks through the spreadsheet import library's streaming interfaces:
// the parts of the workbook, inflated a window at a time and parsed as they
// come (XlsxParts, OdsParts), reach the sheet objects below cell by cell, in
// the order of the file, formulas by their kept values at their place.
// Nothing builds a document: a sheet keeps the cells of its present row,
// hands the row on when the next one starts, and forgets it. A sheet named
// `parts` is read first, for the Vccint of each part it names.

#include "WorkbookDesignReader.h"

#include <orcus/spreadsheet/import_interface.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OdsParts.h"
#include "WorkbookStyles.h"
#include "XlsxParts.h"
#include "ZipDirectory.h"
#include "ZipPart.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/OutputKeys.h"

namespace TessarelDesign {

namespace {

namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::row_t;

// The rows and columns of a sheet, as the spreadsheet programs have them.
constexpr row_t kMaxRows = 1048576;
constexpr col_t kMaxColumns = 16384;
// A header row names at least this many design columns.
constexpr int kHeaderColumns = 2;

// Ends the reading from inside a callback: a design that cannot be read.
struct Unreadable {
    std::string message;
};
// Ends the reading from inside a callback: the sink asked to stop.
struct StopReading {};
// Ends the reading: the sink refused the design's info (and said why).
struct Refused {};
// Ends an ods workbook's first pass: its parts sheet has ended.
struct EndOfParts {};

// "A", ..., "Z", "AA", ... for the 0-based column `col`.
void appendColumnName(std::string& text, col_t col) {
    char letters[4];
    int size = 0;
    for (long value = col + 1; value > 0 && size < 4; value = (value - 1) / 26)
        letters[size++] = static_cast<char>('A' + (value - 1) % 26);
    while (size > 0)
        text += letters[--size];
}

// A sheet's name as a cell reference writes it: quoted when it holds more
// than letters, digits and '_'.
std::string sheetReference(std::string_view name) {
    bool plain = !name.empty();
    for (const char c : name) {
        plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || (c & 0x80) != 0);
    }
    if (plain)
        return printable(name);
    std::string quoted = "'";
    for (const char c : printable(name)) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

// The columns of the Parts sheet that tessarel's workbooks hold besides the
// part and its Vccint: a parts sheet passes over them without a word.
bool isPartsOutputName(std::string_view name) {
    using namespace keys;
    for (const std::string_view output :
         {kFamily, kVccintSource, std::string_view("vccintFrom"), kDeviceFile, kSha256}) {
        if (lowerCase(name) == lowerCase(output))
            return true;
    }
    return isResultName(name);
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

enum class CellKind { Number, Text, Bool, Date, FormulaWithoutValue };

struct Cell {
    col_t col = 0;
    CellKind kind = CellKind::Number;
    double number = 0.0;
    std::string text;
    std::size_t xf = 0;  // the cell's format (xlsx), 0 for the default
};

class WorkbookReader;

class Sheet;

// A formula cell: its result, when the workbook keeps one, is its value.
class FormulaCell final : public iface::import_formula {
public:
    explicit FormulaCell(Sheet& sheet) : m_sheet(sheet) {}
    void set_position(row_t row, col_t col) override {
        m_row = row;
        m_col = col;
        m_kind = CellKind::FormulaWithoutValue;
        m_text.clear();
    }
    void set_formula(orcus::spreadsheet::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(std::size_t) override {}
    void set_result_string(std::string_view value) override {
        m_kind = CellKind::Text;
        m_text.assign(value.data(), value.size());
    }
    void set_result_value(double value) override {
        m_kind = CellKind::Number;
        m_number = value;
    }
    void set_result_bool(bool value) override {
        m_kind = CellKind::Bool;
        m_number = value ? 1.0 : 0.0;
    }
    void set_result_empty() override { m_kind = CellKind::FormulaWithoutValue; }
    void commit() override;

private:
    Sheet& m_sheet;
    row_t m_row = 0;
    col_t m_col = 0;
    CellKind m_kind = CellKind::FormulaWithoutValue;
    double m_number = 0.0;
    std::string m_text;
};

class SheetProperties final : public iface::import_sheet_properties {
public:
    void set_column_width(col_t, double, orcus::length_unit_t) override {}
    void set_column_hidden(col_t, bool) override {}
    void set_row_height(row_t, double, orcus::length_unit_t) override {}
    void set_row_hidden(row_t, bool) override {}
    // A merged range reads as its top-left cell, which holds the value; its
    // other cells are blank.
    void set_merge_cell_range(const orcus::spreadsheet::range_t&) override {}
};

// The strings of the workbook. Those of xlsx's shared-strings part stay for
// the whole reading, one after another in one buffer (the memory grows with
// the distinct texts of the workbook, not with its rows); a string added for
// one cell only (ods) is dropped once its cell has it.
class SharedStrings final : public iface::import_shared_strings {
public:
    static constexpr std::size_t kTransient = std::size_t{1} << 62;

    std::size_t append(std::string_view s) override {
        const bool overlong = s.size() > kMaxTextBytes;
        if (!overlong)
            m_bytes.append(s.data(), s.size());
        m_ends.push_back(m_bytes.size() | (overlong ? kOverlong : 0));
        return m_ends.size() - 1;
    }
    std::size_t add(std::string_view s) override {
        m_transientOverlong = s.size() > kMaxTextBytes;
        m_transient.assign(s.data(), m_transientOverlong ? 0 : s.size());
        return kTransient + m_transientCount++;
    }
    void set_segment_font(std::size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t) override {}
    void append_segment(std::string_view s) override {
        if (m_segments.size() + s.size() <= kMaxTextBytes + 1)
            m_segments.append(s.data(), s.size());
        else
            m_segments.resize(kMaxTextBytes + 1);
    }
    std::size_t commit_segments() override {
        const std::size_t index = append(m_segments);
        m_segments.clear();
        return index;
    }

    // The string `index` into `text`; false when there is none, `overlong`
    // (out) when it was longer than kMaxTextBytes.
    bool find(std::size_t index, std::string& text, bool& overlong) const {
        overlong = false;
        if (index >= kTransient) {
            if (index + 1 != kTransient + m_transientCount)
                return false;
            overlong = m_transientOverlong;
            text = m_transient;
            return true;
        }
        if (index >= m_ends.size())
            return false;
        const std::uint64_t begin = index == 0 ? 0 : m_ends[index - 1] & ~kOverlong;
        const std::uint64_t end = m_ends[index] & ~kOverlong;
        overlong = (m_ends[index] & kOverlong) != 0;
        text.assign(m_bytes.data() + begin, static_cast<std::size_t>(end - begin));
        return true;
    }

private:
    // Marks an end whose string was longer than kMaxTextBytes (and is not kept).
    static constexpr std::uint64_t kOverlong = std::uint64_t{1} << 63;

    std::string m_bytes;                // the strings, one after another
    std::vector<std::uint64_t> m_ends;  // where each ends in m_bytes (| kOverlong)
    std::string m_segments;
    std::string m_transient;
    bool m_transientOverlong = false;
    std::size_t m_transientCount = 0;
};

// What a sheet is to the reading: a candidate for the design's sheet, or
// the workbook's `parts` sheet (each part's Vccint), read before the design.
enum class SheetRole { Design, Parts };

class Sheet final : public iface::import_sheet {
public:
    Sheet(WorkbookReader& reader, int number, std::string name, SheetRole role)
        : m_reader(reader),
          m_number(number),
          m_name(std::move(name)),
          m_reference(sheetReference(m_name)),
          m_role(role),
          m_formula(*this) {}

    const std::string& name() const { return m_name; }
    SheetRole role() const { return m_role; }
    int number() const { return m_number; }
    bool hasHeader() const { return m_haveHeader; }

    iface::import_sheet_properties* get_sheet_properties() override { return &m_properties; }
    iface::import_formula* get_formula() override { return &m_formula; }

    void set_auto(row_t row, col_t col, std::string_view s) override {
        Cell* cell = take(row, col);
        if (cell == nullptr)
            return;
        checkLength(row, col, s.size());
        cell->kind = CellKind::Text;
        cell->text.assign(s.data(), s.size());
    }
    void set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t index) override;
    void set_value(row_t row, col_t col, double value) override {
        if (Cell* cell = take(row, col)) {
            cell->kind = CellKind::Number;
            cell->number = value;
        }
    }
    void set_bool(row_t row, col_t col, bool value) override {
        if (Cell* cell = take(row, col)) {
            cell->kind = CellKind::Bool;
            cell->number = value ? 1.0 : 0.0;
        }
    }
    void set_date_time(row_t row, col_t col, int, int, int, int, int, double) override {
        if (Cell* cell = take(row, col))
            cell->kind = CellKind::Date;
    }
    void set_format(row_t row, col_t col, std::size_t xf) override {
        if (Cell* cell = find(row, col))
            cell->xf = xf;
    }
    void set_format(row_t, col_t, row_t, col_t, std::size_t) override {}
    void fill_down_cells(row_t, col_t, row_t) override {}
    orcus::spreadsheet::range_size_t get_sheet_size() const override {
        return {kMaxRows, kMaxColumns};
    }

    // A formula cell, with its result as its kind and value.
    void formulaCell(row_t row, col_t col, CellKind kind, double number, const std::string& text) {
        if (Cell* cell = take(row, col)) {
            cell->kind = kind;
            cell->number = number;
            cell->text = text;
        }
    }

    // The sheet has ended: its last row is read.
    void finish() {
        if (m_rowOpen)
            endRow();
        m_rowOpen = false;
    }
    // The parts sheet has ended: its last row is read, and a sheet without
    // the header is a problem.
    void finishParts();

    std::string cellName(row_t row, col_t col) const {
        std::string text = m_reference + "!";
        appendColumnName(text, col);
        appendInteger(text, static_cast<std::int64_t>(row) + 1);
        return text;
    }

private:
    // The cell at (row, col), the rows before it read; none when this sheet
    // is not the one being read.
    Cell* take(row_t row, col_t col);
    Cell* find(row_t row, col_t col) {
        if (!m_rowOpen || row != m_row)
            return nullptr;
        for (std::size_t i = m_cellCount; i-- > 0;) {
            if (m_cells[i].col == col)
                return &m_cells[i];
        }
        return nullptr;
    }
    void checkLength(row_t row, col_t col, std::size_t size) const {
        if (size > kMaxTextBytes)
            throw Unreadable{"cell " + cellName(row, col) + " holds more than 1 MiB: not a design"};
    }
    void endRow();
    void takeHeader();
    void takePartsHeader();
    void readRow();
    void readPartsRow();
    // The cell's value into m_bram's `field`; false (with the problem
    // reported) when it is none of the field's.
    bool readCell(const Cell& cell, Field field, const std::function<void(std::string)>& problem);
    bool cellText(const Cell& cell, std::string& text) const;

    WorkbookReader& m_reader;
    const int m_number;
    const std::string m_name;
    const std::string m_reference;
    const SheetRole m_role;
    FormulaCell m_formula;
    SheetProperties m_properties;

    bool m_rowOpen = false;
    row_t m_row = 0;
    std::vector<Cell> m_cells;  // of the present row; the first m_cellCount are its cells
    std::size_t m_cellCount = 0;

    bool m_haveHeader = false;
    row_t m_headerRow = 0;
    std::vector<std::optional<Field>> m_columns;  // by column
    col_t m_modeColumn = 0;
    col_t m_problemColumn = 0;  // of the cell being read
    col_t m_nameColumn = 0;     // of the parts sheet
    Field m_nameField = Field::Name;
    col_t m_vccintColumn = 0;
    BramRow m_bram;
    std::string m_text;
    std::string m_error;
};

class WorkbookReader final : public iface::import_factory {
public:
    WorkbookReader(std::string_view sheet, DesignSink& sink) : m_wanted(sheet), m_sink(sink) {}

    iface::import_shared_strings* get_shared_strings() override { return &m_strings; }
    iface::import_styles* get_styles() override { return &m_styles; }

    iface::import_sheet* append_sheet(orcus::spreadsheet::sheet_t index,
                                      std::string_view name) override {
        (void)index;
        const bool parts = isPartsSheet(name);
        if (m_firstPass) {
            // An ods workbook's first pass: the parts sheet only, and no
            // further than its end.
            if (m_partsHolder != nullptr)
                throw EndOfParts{};
            if (!parts)
                return nullptr;
            m_partsHolder = std::make_unique<Sheet>(*this, 0, std::string(name), SheetRole::Parts);
            m_partsSheet = m_partsHolder.get();
            return m_partsSheet;
        }
        m_sheets.push_back(std::make_unique<Sheet>(*this, static_cast<int>(m_sheets.size()) + 1,
                                                   std::string(name),
                                                   parts ? SheetRole::Parts : SheetRole::Design));
        if (parts && m_partsSheet == nullptr)
            m_partsSheet = m_sheets.back().get();
        return m_sheets.back().get();
    }

    // Whether the sheet `name` is the workbook's parts sheet: named `parts`
    // (in any letter case), the first such, and not the design's own sheet
    // by --sheet.
    bool isPartsSheet(std::string_view name) const {
        if (lowerCase(name) != kPartsSheet || (!m_wanted.empty() && name == m_wanted))
            return false;
        for (const auto& sheet : m_sheets) {
            if (sheet->role() == SheetRole::Parts)
                return false;
        }
        return true;
    }

    // The xlsx order: the parts sheet is read first (by the Sheet that
    // stands for it in the parts pass), then the design's.
    bool readsFirst(const iface::import_sheet* sheet) const {
        return sheet != nullptr && sheet == m_partsSheet;
    }
    // The parts sheet is read now; `firstPass`: in a pass over an ods
    // workbook's sheets that reads no other.
    void setPartsPass(bool firstPass) {
        m_partsPass = true;
        m_firstPass = firstPass;
    }

    // The parts sheet is read (or there is none): the design's info goes to
    // the sink, then the problems held back till then.
    void beginDesign() {
        m_partsPass = false;
        m_firstPass = false;
        if (m_partsSheet != nullptr)
            m_partsSheet->finishParts();
        DesignInfo info;
        info.format = DesignFormat::Workbook;
        info.partVccints = std::move(m_partVccints);
        info.partVccintPlaces = std::move(m_partPlaces);
        m_infoSent = true;
        if (!m_sink.onDesignInfo(info))
            throw Refused{};
        for (const auto& [line, message] : m_heldProblems)
            m_sink.onProblem(line, message);
        m_heldProblems.clear();
    }

    // A problem of the design (held back while the parts sheet is read).
    void problem(std::int64_t line, std::string message) {
        if (m_infoSent)
            m_sink.onProblem(line, message);
        else
            m_heldProblems.emplace_back(line, std::move(message));
    }

    // A part's Vccint from the parts sheet, at `place` (its name's cell);
    // false when the sheet named the part before (at `first`, out).
    bool addPartVccint(const std::string& part, double volts, const std::string& place,
                       std::string& first) {
        for (std::size_t i = 0; i < m_partVccints.size(); ++i) {
            if (lowerCase(m_partVccints[i].first) == lowerCase(part)) {
                first = m_partPlaces[i];
                return false;
            }
        }
        m_partVccints.emplace_back(part, volts);
        m_partPlaces.push_back(place);
        return true;
    }
    iface::import_sheet* get_sheet(std::string_view name) override {
        for (const auto& sheet : m_sheets) {
            if (sheet->name() == name)
                return sheet.get();
        }
        return nullptr;
    }
    iface::import_sheet* get_sheet(orcus::spreadsheet::sheet_t index) override {
        return index >= 0 && static_cast<std::size_t>(index) < m_sheets.size()
                   ? m_sheets[static_cast<std::size_t>(index)].get()
                   : nullptr;
    }
    void finalize() override {}

    // Whether cells of `sheet` are read now: it is the wanted sheet, or no
    // sheet is wanted by name and none before it had a header. A sheet
    // whose cells arrive ends the one read before it.
    bool reads(Sheet& sheet) {
        if (sheet.role() == SheetRole::Parts)
            return m_partsPass && &sheet == m_partsSheet;
        if (m_current == &sheet && !m_done)
            return m_currentWanted;
        if (m_done)
            return false;
        if (m_current != nullptr) {
            m_current->finish();
            if (m_current->hasHeader()) {
                m_done = true;
                return false;
            }
        }
        m_current = &sheet;
        m_currentWanted = wanted(sheet);
        return m_currentWanted;
    }

    bool wanted(const Sheet& sheet) const {
        if (sheet.role() == SheetRole::Parts)
            return false;
        if (m_wanted.empty())
            return true;
        if (sheet.name() == m_wanted)
            return true;
        int number = 0;
        const auto [end, ec] =
            std::from_chars(m_wanted.data(), m_wanted.data() + m_wanted.size(), number);
        return ec == std::errc() && end == m_wanted.data() + m_wanted.size() &&
               number == sheet.number() && !hasSheetNamed(m_wanted);
    }

    // After the parser: the last sheet's last row, and a design was found.
    ReadResult finish() {
        if (m_current != nullptr && !m_done)
            m_current->finish();
        for (const auto& sheet : m_sheets) {
            if (sheet->role() == SheetRole::Design && sheet->hasHeader())
                return {};
        }
        std::string names;
        for (const auto& sheet : m_sheets)
            names += (names.empty() ? "" : ", ") + sheetReference(sheet->name());
        ReadResult result;
        result.usable = false;
        if (m_wanted.empty()) {
            result.error =
                "no sheet of the workbook has a header row that names at least two "
                "design columns (sheets: " +
                names + "); give the sheet with --sheet";
        } else if (!anyWanted()) {
            result.error = "the workbook has no sheet " + quoteForMessage(m_wanted) +
                           " (sheets: " + names + ")";
        } else {
            result.error = "sheet " + quoteForMessage(m_wanted) +
                           " has no header row that names at least two design columns (columns: " +
                           fieldNameList() + ")";
        }
        return result;
    }

    const SharedStrings& strings() const { return m_strings; }
    const WorkbookStyles& styles() const { return m_styles; }
    DesignSink& sink() { return m_sink; }

private:
    bool hasSheetNamed(std::string_view name) const {
        for (const auto& sheet : m_sheets) {
            if (sheet->name() == name)
                return true;
        }
        return false;
    }
    bool anyWanted() const {
        for (const auto& sheet : m_sheets) {
            if (wanted(*sheet))
                return true;
        }
        return false;
    }

    static constexpr std::string_view kPartsSheet = "parts";

    std::string m_wanted;
    DesignSink& m_sink;
    Sheet* m_partsSheet = nullptr;         // reads the parts sheet's cells
    std::unique_ptr<Sheet> m_partsHolder;  // that sheet, in an ods workbook's first pass
    bool m_partsPass = false;              // the parts sheet is being read
    bool m_firstPass = false;              // by a pass of its own (ods)
    bool m_infoSent = false;
    std::vector<std::pair<std::string, double>> m_partVccints;
    std::vector<std::string> m_partPlaces;
    std::vector<std::pair<std::int64_t, std::string>> m_heldProblems;
    SharedStrings m_strings;
    WorkbookStyles m_styles;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    Sheet* m_current = nullptr;
    bool m_currentWanted = false;  // whether m_current is read
    bool m_done = false;           // the design's sheet has ended
};

void FormulaCell::commit() { m_sheet.formulaCell(m_row, m_col, m_kind, m_number, m_text); }

Cell* Sheet::take(row_t row, col_t col) {
    if (!m_reader.reads(*this))
        return nullptr;
    if (row < 0 || col < 0 || row >= kMaxRows || col >= kMaxColumns) {
        throw Unreadable{"cell " + cellName(row, col) + " lies outside the " +
                         std::to_string(kMaxRows) + " rows and " + std::to_string(kMaxColumns) +
                         " columns of a sheet: not a design"};
    }
    if (m_rowOpen && row != m_row) {
        if (row < m_row) {
            throw Unreadable{"the cells of sheet " + sheetReference(m_name) +
                             " are out of order: " + cellName(row, col) + " comes after " +
                             cellName(m_row, m_cells[m_cellCount - 1].col)};
        }
        endRow();
    }
    if (!m_rowOpen) {
        m_rowOpen = true;
        m_row = row;
        m_cellCount = 0;
    }
    // Cells come in the order of their columns: only one that does not
    // may be one already given.
    if (m_cellCount > 0 && m_cells[m_cellCount - 1].col >= col) {
        if (Cell* same = find(row, col))
            return same;
    }
    if (m_cellCount == m_cells.size())
        m_cells.emplace_back();
    Cell& cell = m_cells[m_cellCount++];
    cell.col = col;
    cell.xf = 0;
    cell.text.clear();
    return &cell;
}

void Sheet::set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t index) {
    Cell* cell = take(row, col);
    if (cell == nullptr)
        return;
    bool overlong = false;
    if (!m_reader.strings().find(index, cell->text, overlong)) {
        throw Unreadable{"cell " + cellName(row, col) + " names text " + std::to_string(index) +
                         " that the workbook does not hold (its shared strings are missing or "
                         "short): not a design"};
    }
    if (overlong)
        checkLength(row, col, kMaxTextBytes + 1);
    cell->kind = CellKind::Text;
}

// The text of a text or number cell (a number as the shortest text that
// reads back to it); false for other cells.
bool Sheet::cellText(const Cell& cell, std::string& text) const {
    if (cell.kind == CellKind::Text) {
        text = cell.text;
        return true;
    }
    if (cell.kind != CellKind::Number)
        return false;
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cell.number);
    text.assign(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    return true;
}

void Sheet::endRow() {
    m_rowOpen = false;
    if (m_role == SheetRole::Parts) {
        if (m_haveHeader)
            readPartsRow();
        else
            takePartsHeader();
        return;
    }
    if (m_haveHeader)
        readRow();
    else
        takeHeader();
    if (!m_reader.sink().keepReading())
        throw StopReading{};
}

// The first row that names at least two design columns is the header; the
// rows before it (titles, notes, blank rows) are passed over.
void Sheet::takeHeader() {
    int named = 0;
    for (std::size_t i = 0; i < m_cellCount; ++i) {
        if (m_cells[i].kind == CellKind::Text && findColumn(m_cells[i].text))
            ++named;
    }
    if (named < kHeaderColumns)
        return;
    const std::int64_t line = static_cast<std::int64_t>(m_row) + 1;
    bool seen[kFieldCount] = {};
    bool hasMode = false;
    m_columns.clear();
    for (std::size_t i = 0; i < m_cellCount; ++i) {
        const Cell& cell = m_cells[i];
        std::string name;
        if (!cellText(cell, name))
            continue;
        const std::optional<Field> field = findColumn(name);
        if (field && seen[static_cast<int>(*field)]) {
            throw Unreadable{"column " + quoteForMessage(name) + " appears twice in the header (" +
                             cellName(m_row, cell.col) + ")"};
        }
        if (field) {
            seen[static_cast<int>(*field)] = true;
            if (static_cast<std::size_t>(cell.col) >= m_columns.size())
                m_columns.resize(static_cast<std::size_t>(cell.col) + 1);
            m_columns[static_cast<std::size_t>(cell.col)] = field;
            if (*field == Field::Mode) {
                hasMode = true;
                m_modeColumn = cell.col;
            }
        } else if (!isResultName(name) && !isBlank(name)) {
            m_reader.problem(line, cellName(m_row, cell.col) + ": " +
                                       unknownFieldMessage("column", name) +
                                       "; its cells are ignored");
        }
    }
    if (!hasMode) {
        throw Unreadable{"sheet " + sheetReference(m_name) + ": its header (row " +
                         std::to_string(line) +
                         ") has no 'mode' column (columns: " + fieldNameList() + ")"};
    }
    m_haveHeader = true;
    m_headerRow = m_row;
}

void Sheet::readRow() {
    const std::int64_t line = static_cast<std::int64_t>(m_row) + 1;
    m_bram.reset();
    bool bad = false;
    bool hasMode = false;
    bool hasValue = false;
    const auto problem = [&](col_t col, std::string_view message) {
        m_reader.problem(line, cellName(m_row, col) + ": " + std::string(message));
        bad = true;
    };
    const std::function<void(std::string)> report = [&](std::string message) {
        problem(m_problemColumn, message);
    };
    for (std::size_t i = 0; i < m_cellCount; ++i) {
        const Cell& cell = m_cells[i];
        if (cell.kind == CellKind::Text && isBlank(cell.text))
            continue;  // a blank cell is no value
        hasValue = true;
        const std::size_t col = static_cast<std::size_t>(cell.col);
        if (col >= m_columns.size() || !m_columns[col])
            continue;
        const Field field = *m_columns[col];
        m_problemColumn = cell.col;
        if (readCell(cell, field, report) && field == Field::Mode)
            hasMode = true;
    }
    if (!hasValue)
        return;  // an empty row
    if (!hasMode && !bad) {
        problem(m_modeColumn, "mode is required");
    }
    if (bad)
        return;
    if (m_bram.name.empty())
        m_bram.name = "row" + std::to_string(line);
    m_reader.sink().onRow(line, m_bram);
}

bool Sheet::readCell(const Cell& cell, Field field,
                     const std::function<void(std::string)>& problem) {
    const FieldInfo& info = fieldInfo(field);
    switch (cell.kind) {
        case CellKind::FormulaWithoutValue:
            problem(std::string(info.name) +
                    " is a formula without a value kept in the workbook; "
                    "recalculate and save it, then read it again");
            return false;
        case CellKind::Bool:
            problem(std::string(info.name) + " is TRUE or FALSE: not a value of " + info.name);
            return false;
        case CellKind::Date:
            problem(std::string(info.name) + " is a date or time: not a value of " + info.name);
            return false;
        case CellKind::Number:
            if (m_reader.styles().isDateFormat(cell.xf)) {
                problem(std::string(info.name) + " is a date or time: not a value of " + info.name);
                return false;
            }
            if (info.kind == FieldKind::Count || info.kind == FieldKind::Width ||
                info.kind == FieldKind::ClockMhz || info.kind == FieldKind::Fraction) {
                if (!setFieldFromNumber(m_bram, field, cell.number, false, m_error)) {
                    problem(m_error);
                    return false;
                }
                return true;
            }
            break;
        case CellKind::Text:
            break;
    }
    cellText(cell, m_text);
    if (!setFieldFromText(m_bram, field, m_text, m_error)) {
        problem(m_error);
        return false;
    }
    return true;
}

// The parts sheet's header: the first row that names its two columns,
// name and vccint (as the design's columns are named). Other columns are
// reported once and passed over.
void Sheet::takePartsHeader() {
    bool hasName = false;
    bool hasVccint = false;
    // The part's name is `name`, or `part` as the Parts sheet of the
    // workbooks that tessarel writes has it.
    const auto namesPart = [](std::optional<Field> field) {
        return field == Field::Name || field == Field::Part;
    };
    for (std::size_t i = 0; i < m_cellCount; ++i) {
        if (m_cells[i].kind != CellKind::Text)
            continue;
        const std::optional<Field> field = findColumn(m_cells[i].text);
        hasName = hasName || namesPart(field);
        hasVccint = hasVccint || field == Field::Vccint;
    }
    if (!hasName || !hasVccint)
        return;
    const std::int64_t line = static_cast<std::int64_t>(m_row) + 1;
    m_columns.clear();
    bool seenName = false;
    bool seenVccint = false;
    for (std::size_t i = 0; i < m_cellCount; ++i) {
        const Cell& cell = m_cells[i];
        std::string name;
        if (!cellText(cell, name) || isBlank(name))
            continue;
        const std::optional<Field> field = findColumn(name);
        bool& seen = namesPart(field) ? seenName : seenVccint;
        if ((namesPart(field) || field == Field::Vccint) && seen) {
            throw Unreadable{"column " + quoteForMessage(name) + " appears twice in the header (" +
                             cellName(m_row, cell.col) + ")"};
        }
        if (namesPart(field) || field == Field::Vccint) {
            seen = true;
            if (static_cast<std::size_t>(cell.col) >= m_columns.size())
                m_columns.resize(static_cast<std::size_t>(cell.col) + 1);
            m_columns[static_cast<std::size_t>(cell.col)] = field;
            if (field == Field::Vccint) {
                m_vccintColumn = cell.col;
            } else {
                m_nameColumn = cell.col;
                m_nameField = *field;
            }
        } else if (!isPartsOutputName(name)) {
            m_reader.problem(line, cellName(m_row, cell.col) + ": column " + quoteForMessage(name) +
                                       " is none of the parts sheet's (name, vccint); its cells "
                                       "are ignored");
        }
    }
    m_haveHeader = true;
    m_headerRow = m_row;
}

// A row of the parts sheet: a part's name and its Vccint in V.
void Sheet::readPartsRow() {
    const std::int64_t line = static_cast<std::int64_t>(m_row) + 1;
    m_bram.reset();
    bool bad = false;
    bool hasValue = false;
    const Cell* nameCell = nullptr;
    const Cell* vccintCell = nullptr;
    const std::function<void(std::string)> report = [&](std::string message) {
        m_reader.problem(line, cellName(m_row, m_problemColumn) + ": " + message);
        bad = true;
    };
    for (std::size_t i = 0; i < m_cellCount; ++i) {
        const Cell& cell = m_cells[i];
        if (cell.kind == CellKind::Text && isBlank(cell.text))
            continue;
        hasValue = true;
        const std::size_t col = static_cast<std::size_t>(cell.col);
        if (col >= m_columns.size() || !m_columns[col])
            continue;
        m_problemColumn = cell.col;
        (*m_columns[col] == Field::Vccint ? vccintCell : nameCell) = &cell;
        readCell(cell, *m_columns[col], report);
    }
    if (!hasValue || bad)
        return;
    const std::string part = m_nameField == Field::Part ? m_bram.part : m_bram.name;
    if (nameCell == nullptr || part.empty()) {
        m_problemColumn = m_nameColumn;
        report("the part's name is missing (the parts sheet gives a name and a vccint per row)");
        return;
    }
    m_problemColumn = m_vccintColumn;
    if (vccintCell == nullptr || !m_bram.vccint) {
        report("part " + quoteForMessage(part) + " has no vccint (in V)");
        return;
    }
    if (m_bram.vccint->kind != VccintChoice::Kind::Volts || !(m_bram.vccint->volts > 0.0)) {
        std::string shown;
        cellText(*vccintCell, shown);
        report("vccint " + quoteForMessage(shown) + " of part " + quoteForMessage(part) +
               " is no voltage: the parts sheet gives each part's Vccint in V");
        return;
    }
    const std::string place = cellName(m_row, m_nameColumn);
    std::string first;
    if (!m_reader.addPartVccint(part, m_bram.vccint->volts, place, first)) {
        m_problemColumn = m_nameColumn;
        report("part " + quoteForMessage(part) + " is named twice in the parts sheet (first at " +
               first + "); this row is ignored");
    }
}

void Sheet::finishParts() {
    finish();
    if (!m_haveHeader) {
        m_reader.problem(kNoPosition, "sheet " + sheetReference(m_name) +
                                          " has no header row that names its columns name and "
                                          "vccint: its parts' Vccint are not read");
    }
}

}  // namespace

ReadResult readWorkbookDesign(std::string_view bytes, std::string_view sheet, DesignSink& sink,
                              bool mapped) {
    ReadResult result;
    const auto unreadable = [&](std::string message) {
        result.usable = false;
        result.error = std::move(message);
        return result;
    };
    WorkbookArchive archive;
    archive.bytes = bytes;
    archive.mapped = mapped;
    std::string error;
    if (!readZipDirectory(bytes, archive.entries, error))
        return unreadable(error);
    bool xlsx = false;
    bool ods = false;
    for (const ZipEntry& entry : archive.entries) {
        xlsx = xlsx || entry.name == "xl/workbook.xml";
        ods = ods || entry.name == "content.xml";
    }
    if (!xlsx && !ods)
        return unreadable("not a workbook: a zip archive without a workbook or content part");

    // The parts sheet is read before the design's sheet, whose rows need
    // its Vccints: an xlsx workbook reads it first, an ods one (whose
    // sheets are all in one part) in a first pass.
    WorkbookReader reader(sheet, sink);
    try {
        reader.setPartsPass(!xlsx);
        if (xlsx) {
            SheetOrder order;
            order.first = [&](const iface::import_sheet* part) { return reader.readsFirst(part); };
            order.between = [&] { reader.beginDesign(); };
            readXlsxParts(archive, reader, order);
        } else {
            if (odsHasSheet(archive, "parts")) {
                try {
                    readOdsParts(archive, reader);
                } catch (const EndOfParts&) {
                }
            }
            reader.beginDesign();
            readOdsParts(archive, reader);
        }
    } catch (const Refused&) {
        return unreadable("");
    } catch (const StopReading&) {
        return result;
    } catch (const Unreadable& e) {
        return unreadable(e.message);
    } catch (const std::exception& e) {
        return unreadable(std::string("cannot read the workbook: ") + printable(e.what()));
    }
    try {
        return reader.finish();
    } catch (const StopReading&) {
        return result;
    } catch (const Unreadable& e) {
        return unreadable(e.message);
    }
}

}  // namespace TessarelDesign
