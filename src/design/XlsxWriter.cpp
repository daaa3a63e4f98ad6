// The xlsx output of a batch run, through libxlsxwriter in its constant-
// memory mode: each row goes to the sheet's temporary file as it comes, so
// memory stays flat however long the design is. The workbook is made in a
// temporary file of its own and copied to the output at the end, so that
// the output target decides where it goes (and that a failed run leaves
// nothing behind).
//
// Sheets: Rows (the inputs as used, then the results, the columns named as
// the CSV output names them, so that the workbook reads back as a design),
// Summary (per part and mode, with a column chart of the power by mode per
// part; each part's current on its own rail, the board's power in W), Parts
// (each part's Vccint and where it and the part's numbers came from) and
// Messages.
//
// libxlsxwriter prints numbers with printf's "%.16G", in the thread's
// locale: every call into it runs in the C locale (a host's decimal comma
// would make cells no workbook reads), and an input that needs 17
// significant digits is written as its exact text, not rounded to 16.
//
// The Rows sheet's data rows, nearly all of a workbook's bytes, do not go
// through the library (its printing and its compression at zlib's default
// level would be most of a run's time): their XML is made by XlsxRowsXml,
// the numbers with std::to_chars to the same 16 digits, the cells styled
// with the library's own indexes of the formats, and deflated as they come
// (see XlsxSheetSplice.h); the library writes the rest of the workbook, the
// sheet's header, panes, filter and widths among it, and the rows are set
// into its sheet at the end.

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FormatWriters.h"
#include "XlsxRowsXml.h"
#include "XlsxSheetSplice.h"
#include "frame/CLocale.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Pipeline.h"

namespace TessarelDesign {

namespace {

constexpr lxw_row_t kMaxSheetRows = 1048576;
constexpr std::size_t kMaxCellCharacters = 32767;  // the library's bound of a cell's text
constexpr std::size_t kRowsBlockBytes = 1 << 18;   // of XML, deflated at a time
constexpr const char* kRowsEntry = "xl/worksheets/sheet1.xml";  // the first sheet

// The threads that deflate the rows: one beside the run's own, more when
// the process may use more CPUs (a few: the file is written by one).
int compressingThreads() { return std::clamp(availableCpus() - 1, 1, 4); }

struct Column {
    explicit Column(const char* named) : name(named) {}
    const char* name;
    double width = 10.0;  // characters, grown to fit
};

// An input column of the Rows sheet: its field, and the number format of its
// cells (null for text), looked up once for the run.
struct InputColumn {
    const FieldInfo* info;
    lxw_format* format;
};

// Whether `value`, written as libxlsxwriter writes numbers (16 significant
// digits), reads back as `value`.
bool keptInSixteenDigits(double value) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
    double back = 0.0;
    std::from_chars(text, written.ptr, back);
    return back == value;
}

class XlsxWriter final : public RowSink {
public:
    XlsxWriter(OutputTarget& out, bool withInputs) : m_out(out), m_withInputs(withInputs) {
        const char* dir = std::getenv("TMPDIR");
        m_tmpdir = dir != nullptr && *dir != '\0' ? dir : "/tmp";
        std::string error;
        for (std::string* path : {&m_path, &m_rowsPath, &m_splicedPath}) {
            *path = makeTemporaryFile(m_tmpdir, "tessarel-xlsx", error);
            if (path->empty()) {
                fail("cannot make the workbook's temporary file in " + m_tmpdir + ": " + error);
                return;
            }
        }
        if (!m_deflatedRows.open(m_rowsPath)) {
            fail("cannot write the workbook's temporary file " + m_rowsPath + ": " +
                 m_deflatedRows.error());
            return;
        }
        m_rowsXml.xml().reserve(2 * kRowsBlockBytes);
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();  // the sheets' files beside the workbook's own
        m_workbook = workbook_new_opt(m_path.c_str(), &options);
        if (m_workbook == nullptr) {
            fail("cannot make the workbook");
            return;
        }
        m_rows = workbook_add_worksheet(m_workbook, "Rows");
        m_summary = workbook_add_worksheet(m_workbook, "Summary");
        m_parts = workbook_add_worksheet(m_workbook, "Parts");
        m_messages = workbook_add_worksheet(m_workbook, "Messages");
        m_bold = workbook_add_format(m_workbook);
        format_set_bold(m_bold);
        const auto numberFormat = [&](const char* code) {
            lxw_format* format = workbook_add_format(m_workbook);
            format_set_num_format(format, code);
            return format;
        };
        m_integerFormat = numberFormat("0");
        m_realFormat = numberFormat("0.###");
        m_fractionFormat = numberFormat("0.0%");
        m_wattsFormat = numberFormat("0.000000");
    }

    ~XlsxWriter() override {
        if (m_workbook != nullptr)
            workbook_close(m_workbook);  // an unfinished run: made only to be removed
        for (const std::string* path : {&m_path, &m_rowsPath, &m_splicedPath}) {
            if (!path->empty())
                std::remove(path->c_str());
        }
    }

    void begin(const BatchHeader&) override {
        if (m_failed)
            return;
        const TessarelImpl::ScopedCLocale numbersAsWritten;
        m_columns.emplace_back(kPositionKey.data());  // a literal: NUL-terminated
        if (m_withInputs) {
            for (const Field field : inputFields()) {
                const FieldInfo& info = fieldInfo(field);
                lxw_format* format = nullptr;
                switch (info.kind) {
                    case FieldKind::Count:
                    case FieldKind::Width:
                        format = m_integerFormat;
                        break;
                    case FieldKind::ClockMhz:
                    case FieldKind::Vccint:
                        format = m_realFormat;
                        break;
                    case FieldKind::Fraction:
                        format = m_fractionFormat;
                        break;
                    default:
                        break;
                }
                m_inputColumns.push_back({&info, format});
                m_columns.emplace_back(info.name);
            }
        } else {
            for (const char* name : {"name", "count", "mode"})
                m_columns.emplace_back(name);
        }
        for (const char* name : {"powerW", "portAW", "portBW", "routingW", "totalW", "vccintA"})
            m_columns.emplace_back(name);
        for (lxw_col_t c = 0; c < m_columns.size(); ++c) {
            m_columns[c].width =
                std::max(m_columns[c].width, 2.0 + std::string(m_columns[c].name).size());
            worksheet_write_string(m_rows, 0, c, m_columns[c].name, m_bold);
        }
        m_rowsXml.setColumns(m_columns.size());
        // The formats' indexes in the workbook's styles, in the order the
        // cells first use them (the header's first: the library gives it its
        // index only when it writes the row out).
        style(m_bold);
        style(m_integerFormat);
        for (const InputColumn& column : m_inputColumns)
            style(column.format);
        style(m_wattsFormat);
        worksheet_freeze_panes(m_rows, 1, 0);
        worksheet_write_string(m_messages, 0, 0, kPositionKey.data(), m_bold);
        worksheet_write_string(m_messages, 0, 1, "message", m_bold);
        worksheet_freeze_panes(m_messages, 1, 0);
        worksheet_set_column(m_messages, 1, 1, 100, nullptr);
    }

    void row(const RowResult& row, std::string_view) override {
        if (m_failed)
            return;
        if (m_nextRow >= kMaxSheetRows) {
            fail("a workbook's sheet holds at most " + std::to_string(kMaxSheetRows - 1) +
                 " rows: give --format csv or json for a design this long");
            return;
        }
        const lxw_row_t r = m_nextRow++;
        m_rowsXml.startRow(r);
        lxw_col_t c = 0;
        number(c++, static_cast<double>(row.position), m_integerFormat);
        m_position = row.position;
        if (m_withInputs) {
            if (row.inputs) {
                writeInputs(row, *row.inputs);
            } else {  // a row that was not estimated: what it names of itself
                BramRow named;
                named.name = row.name;
                named.count = row.count;
                named.mode = row.mode;
                writeInputs(row, named);
            }
            c += static_cast<lxw_col_t>(m_inputColumns.size());
        } else {
            text(c++, row.name);
            number(c++, static_cast<double>(row.count), m_integerFormat);
            text(c++, modeName(row.mode));
        }
        number(c++, row.power.totalW, m_wattsFormat);
        number(c++, row.power.portAW, m_wattsFormat);
        number(c++, row.power.portBW, m_wattsFormat);
        number(c++, row.power.routingW, m_wattsFormat);
        number(c++, row.totalW, m_wattsFormat);
        number(c++, row.vccintA(), m_wattsFormat);
        m_rowsXml.endRow();
        if (m_rowsXml.xml().size() >= kRowsBlockBytes)
            flushRows();
        if (row.messages.empty() && row.notes.empty())
            return;
        const TessarelImpl::ScopedCLocale numbersAsWritten;  // the Messages sheet's
        if (!row.messages.empty())
            message(row.position, row.messages);
        if (!row.notes.empty())
            message(row.position, row.notes);
    }

    void problem(std::int64_t position, std::string_view text) override {
        const TessarelImpl::ScopedCLocale numbersAsWritten;
        message(position, text);
    }

    void end(const BatchSummary& summary) override {
        if (m_failed)
            return;
        flushRows();
        if (!m_failed && !m_deflatedRows.finish())
            fail("cannot write the workbook's temporary file " + m_rowsPath + ": " +
                 m_deflatedRows.error());
        if (m_failed)
            return;
        const TessarelImpl::ScopedCLocale numbersAsWritten;
        for (lxw_col_t c = 0; c < m_columns.size(); ++c) {
            worksheet_set_column(m_rows, c, c, m_columns[c].width, nullptr);
        }
        if (m_nextRow > 1)
            worksheet_autofilter(m_rows, 0, 0, m_nextRow - 1,
                                 static_cast<lxw_col_t>(m_columns.size() - 1));
        writeSummary(summary);
        writeParts(summary);
        const lxw_error closed = workbook_close(m_workbook);
        m_workbook = nullptr;
        if (closed != LXW_NO_ERROR) {
            fail(std::string("cannot write the workbook: ") + lxw_strerror(closed));
            return;
        }
        std::string dimension;
        if (m_nextRow > 1)
            dimension = "A1:" + m_rowsXml.lastColumn() + std::to_string(m_nextRow);
        const std::string spliced =
            spliceRows(m_path, m_splicedPath, kRowsEntry, m_deflatedRows, dimension);
        if (!spliced.empty()) {
            fail(spliced);
            return;
        }
        copyToOutput();
    }

    bool ok() const override { return !m_failed && !m_outFailed; }
    std::string failure() const override { return m_failure; }

private:
    void fail(std::string reason) {
        m_failed = true;
        m_failure = std::move(reason);
    }
    // The inputs of a row as used, in the columns of the column table: each
    // as a design cell that reads back to the same value.
    void writeInputs(const RowResult& row, const BramRow& in) {
        lxw_col_t c = 1;
        for (const InputColumn& column : m_inputColumns) {
            const FieldInfo& info = *column.info;
            const lxw_col_t col = c++;
            switch (info.kind) {
                case FieldKind::Text:
                    text(col, in.name);
                    break;
                case FieldKind::Part:
                    text(col, in.part.empty() ? row.part : in.part);
                    break;
                case FieldKind::Vccint:
                    if (in.vccint && in.vccint->kind == VccintChoice::Kind::Volts)
                        exactNumber(col, in.vccint->volts, column.format);
                    break;
                case FieldKind::Count:
                    number(col, static_cast<double>(in.count), column.format);
                    break;
                case FieldKind::Mode:
                    text(col, modeName(in.mode));
                    break;
                case FieldKind::Width:
                    if (const auto& bits = in.*info.bits)
                        number(col, *bits, column.format);
                    break;
                case FieldKind::ClockMhz:
                case FieldKind::Fraction:
                    if (const auto& value = in.*info.real)
                        exactNumber(col, *value, column.format);
                    break;
                case FieldKind::WriteMode:
                    if (const auto& mode = in.*info.writeMode)
                        text(col, writeModeName(*mode));
                    break;
                case FieldKind::Ecc:
                    if (in.ecc)
                        text(col, eccName(*in.ecc));
                    break;
                case FieldKind::Instance:
                    break;
            }
        }
    }

    // A number cell; a blank one for a number that is not finite, which a
    // workbook cannot hold.
    // A result: its 16 significant digits, as the library writes numbers.
    void number(lxw_col_t c, double value, lxw_format* format) {
        if (std::isfinite(value))
            m_rowsXml.number(c, value, style(format));
    }
    // A format's index in the workbook's styles (0 for none), as the library
    // gives it to the cells that it writes itself.
    std::int32_t style(lxw_format* format) {
        if (format == nullptr)
            return 0;
        for (const auto& [known, index] : m_styles) {
            if (known == format)
                return index;
        }
        m_styles.emplace_back(format, lxw_format_get_xf_index(format));
        return m_styles.back().second;
    }
    void flushRows() {
        if (!m_failed && !m_deflatedRows.add(m_rowsXml.xml()))
            fail("cannot write the workbook's temporary file " + m_rowsPath + ": " +
                 m_deflatedRows.error());
        m_rowsXml.xml().clear();
    }
    // An input's number: a number cell when the workbook's 16 significant
    // digits keep it, else (a value such as 0.1 + 0.2, that needs 17) a text
    // cell of its shortest exact text, which reads back as the same number.
    // (Its shortest text, when of 16 digits or fewer, is the same number as
    // its 16 digits, and quicker to make.)
    void exactNumber(lxw_col_t c, double value, lxw_format* format) {
        if (!std::isfinite(value))
            return;
        char shortest[32];
        const auto written = std::to_chars(shortest, shortest + sizeof shortest - 1, value);
        if (significantDigits(shortest, written.ptr) <= 16) {
            m_rowsXml.digits(c, shortest, written.ptr, style(format));
        } else if (keptInSixteenDigits(value)) {
            number(c, value, format);
        } else {
            *written.ptr = '\0';
            textCell(c, shortest, static_cast<std::size_t>(written.ptr - shortest));
        }
    }
    void text(lxw_col_t c, const std::string& value) {
        if (std::all_of(value.begin(), value.end(), [](char b) { return b >= 0x20 && b < 0x7f; })) {
            textCell(c, value.c_str(), value.size());
            return;
        }
        m_shown.clear();
        appendPrintable(m_shown, value);
        textCell(c, m_shown.c_str(), m_shown.size());
    }
    void text(lxw_col_t c, const char* name) {  // a name of the vocabulary
        textCell(c, name, std::strlen(name));
    }
    void textCell(lxw_col_t c, const char* value, std::size_t size) {
        const std::string_view text(value, size);
        const auto characters =
            static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char b) {
                return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
            }));
        if (characters > kMaxCellCharacters) {
            fail("line " + std::to_string(m_position) + ": a text of " + std::to_string(size) +
                 " bytes is longer than a workbook's cell holds " +
                 "(32767 characters): give --format csv or json");
            return;
        }
        m_rowsXml.text(c, text);
        Column& column = m_columns[c];
        column.width = std::min(60.0, std::max(column.width, 2.0 + static_cast<double>(size)));
    }
    void message(std::int64_t position, std::string_view text) {
        if (m_nextMessage >= kMaxSheetRows)
            return;
        const lxw_row_t r = m_nextMessage++;
        if (position != kNoPosition)
            worksheet_write_number(m_messages, r, 0, static_cast<double>(position),
                                   m_integerFormat);
        std::string shown = printable(text);
        while (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        worksheet_write_string(m_messages, r, 1, shown.c_str(), nullptr);
    }

    // Parts that rows were estimated on, as the summary lists them.
    static bool listed(const PartTotal& part) {
        return !part.name.empty() && (part.total.count > 0 || part.total.totalW != 0.0);
    }

    // Per part and mode, as `batch --summary` writes it, with each part's
    // Vccint beside its current (each part is a rail of its own: the board
    // line has its power in W and no current), above a table of the power by
    // mode (a column per part) that the chart shows.
    void writeSummary(const BatchSummary& summary) {
        const char* header[] = {"part",           "mode",   "count",  "sites",
                                "sitesAvailable", "vccint", "totalW", "vccintA"};
        constexpr lxw_col_t kColumns = sizeof header / sizeof header[0];
        for (lxw_col_t c = 0; c < kColumns; ++c)
            worksheet_write_string(m_summary, 0, c, header[c], m_bold);
        worksheet_freeze_panes(m_summary, 1, 0);
        worksheet_set_column(m_summary, 0, 0, 18, nullptr);  // "power by mode (W)"
        worksheet_set_column(m_summary, 1, kColumns - 1, 14, nullptr);
        std::vector<const PartTotal*> parts;
        for (const PartTotal& part : summary.parts) {
            if (listed(part))
                parts.push_back(&part);
        }
        std::vector<int> modes;
        for (int m = 0; m < kModeCount; ++m) {
            for (const PartTotal* part : parts) {
                if (part->byMode[m].count > 0 &&
                    std::find(modes.begin(), modes.end(), m) == modes.end())
                    modes.push_back(m);
            }
        }
        lxw_row_t r = 1;
        const auto line = [&](const std::string& part, const char* mode, const ModeTotal& total,
                              std::int64_t available, double vccint) {
            worksheet_write_string(m_summary, r, 0, printable(part).c_str(), nullptr);
            worksheet_write_string(m_summary, r, 1, mode, nullptr);
            worksheet_write_number(m_summary, r, 2, static_cast<double>(total.count),
                                   m_integerFormat);
            worksheet_write_number(m_summary, r, 3, total.sites, m_realFormat);
            if (available >= 0)
                worksheet_write_number(m_summary, r, 4, static_cast<double>(available),
                                       m_integerFormat);
            if (vccint > 0.0)
                worksheet_write_number(m_summary, r, 5, vccint, m_realFormat);
            worksheet_write_number(m_summary, r, 6, total.totalW, m_wattsFormat);
            if (std::isfinite(total.vccintA))
                worksheet_write_number(m_summary, r, 7, total.vccintA, m_wattsFormat);
            ++r;
        };
        std::int64_t available = 0;
        for (const PartTotal* part : parts) {
            for (const int m : modes) {
                if (part->byMode[m].count > 0)
                    line(part->name, modeName(static_cast<Tessarel::BRAM_MODE>(m)), part->byMode[m],
                         -1, part->vccint);
            }
            line(part->name, "all", part->total, part->sitesAvailable, part->vccint);
            available =
                available >= 0 && part->sitesAvailable >= 0 ? available + part->sitesAvailable : -1;
        }
        ModeTotal board;
        board.count = summary.count;
        board.totalW = summary.totalW;
        board.vccintA = summary.singlePartVccintA();  // NaN for a board: its rails differ
        for (const PartTotal* part : parts)
            board.sites += part->total.sites;
        line("all", "all", board, parts.empty() ? -1 : available,
             parts.size() == 1 ? parts.front()->vccint : 0.0);

        // The chart's table: a row per mode, a column of watts per part.
        ++r;
        const lxw_row_t top = r;
        worksheet_write_string(m_summary, top, 0, "power by mode (W)", m_bold);
        for (std::size_t p = 0; p < parts.size(); ++p)
            worksheet_write_string(m_summary, top, static_cast<lxw_col_t>(p + 1),
                                   printable(parts[p]->name).c_str(), m_bold);
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const lxw_row_t row = top + 1 + static_cast<lxw_row_t>(i);
            worksheet_write_string(m_summary, row, 0,
                                   modeName(static_cast<Tessarel::BRAM_MODE>(modes[i])), nullptr);
            for (std::size_t p = 0; p < parts.size(); ++p)
                worksheet_write_number(m_summary, row, static_cast<lxw_col_t>(p + 1),
                                       parts[p]->byMode[modes[i]].totalW, m_wattsFormat);
        }
        if (modes.empty() || parts.empty())
            return;
        lxw_chart* chart = workbook_add_chart(m_workbook, LXW_CHART_COLUMN);
        const lxw_row_t first = top + 1;
        const lxw_row_t last = top + static_cast<lxw_row_t>(modes.size());
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const lxw_col_t col = static_cast<lxw_col_t>(p + 1);
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(series, "Summary", first, 0, last, 0);
            chart_series_set_values(series, "Summary", first, col, last, col);
            chart_series_set_name_range(series, "Summary", top, col);
        }
        chart_title_set_name(chart, "BRAM power by mode");
        chart_axis_set_name(chart->y_axis, "W");
        chart_axis_set_name(chart->x_axis, "mode");
        lxw_chart_options placement{};
        placement.x_scale = 1.5;
        placement.y_scale = 1.5;
        worksheet_insert_chart_opt(m_summary, 0, kColumns + 1, chart, &placement);
    }

    // Each part: its family, its Vccint and where that came from, its power
    // and current on its own rail, and the device file and SHA-256 that its
    // numbers came from.
    void writeParts(const BatchSummary& summary) {
        const char* header[] = {"part",   "family",  "vccint",     "vccintFrom",
                                "totalW", "vccintA", "deviceFile", "sha256"};
        constexpr lxw_col_t kColumns = sizeof header / sizeof header[0];
        for (lxw_col_t c = 0; c < kColumns; ++c)
            worksheet_write_string(m_parts, 0, c, header[c], m_bold);
        worksheet_set_column(m_parts, 0, 5, 14, nullptr);
        worksheet_set_column(m_parts, 6, 6, 40, nullptr);
        worksheet_set_column(m_parts, 7, 7, 66, nullptr);
        lxw_row_t r = 1;
        for (const PartTotal& part : summary.parts) {
            if (!listed(part))
                continue;
            worksheet_write_string(m_parts, r, 0, printable(part.name).c_str(), nullptr);
            worksheet_write_string(m_parts, r, 1, printable(part.family).c_str(), nullptr);
            if (keptInSixteenDigits(part.vccint)) {
                worksheet_write_number(m_parts, r, 2, part.vccint, m_realFormat);
            } else {  // as the rows' vccint cells, so that the two read back alike
                char exact[32] = {};
                std::to_chars(exact, exact + sizeof exact - 1, part.vccint);
                worksheet_write_string(m_parts, r, 2, exact, nullptr);
            }
            worksheet_write_string(m_parts, r, 3, vccintSourceName(part.vccintSource), nullptr);
            worksheet_write_number(m_parts, r, 4, part.total.totalW, m_wattsFormat);
            worksheet_write_number(m_parts, r, 5, part.total.vccintA, m_wattsFormat);
            if (!part.deviceFile.empty())
                worksheet_write_string(m_parts, r, 6, printable(part.deviceFile).c_str(), nullptr);
            if (!part.sha256.empty())
                worksheet_write_string(m_parts, r, 7, part.sha256.c_str(), nullptr);
            ++r;
        }
    }

    void copyToOutput() {
        std::FILE* file = std::fopen(m_splicedPath.c_str(), "rb");
        if (file == nullptr) {
            fail("cannot read the workbook's temporary file " + m_path + ": " +
                 std::strerror(errno));
            return;
        }
        std::vector<char> block(1 << 16);
        std::size_t got = 0;
        while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
            if (!m_out.write(std::string_view(block.data(), got))) {
                m_outFailed = true;
                break;
            }
        }
        std::fclose(file);
    }

    OutputTarget& m_out;
    bool m_withInputs;
    std::string m_tmpdir;
    std::string m_path;         // the library's workbook
    std::string m_rowsPath;     // the Rows sheet's data, deflated
    std::string m_splicedPath;  // the workbook with its rows
    DeflatedRows m_deflatedRows{compressingThreads()};
    XlsxRowsXml m_rowsXml;  // the rows not yet deflated
    std::vector<std::pair<lxw_format*, std::int32_t>> m_styles;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_rows = nullptr;
    lxw_worksheet* m_summary = nullptr;
    lxw_worksheet* m_parts = nullptr;
    lxw_worksheet* m_messages = nullptr;
    lxw_format* m_bold = nullptr;
    lxw_format* m_integerFormat = nullptr;
    lxw_format* m_realFormat = nullptr;
    lxw_format* m_fractionFormat = nullptr;
    lxw_format* m_wattsFormat = nullptr;
    std::vector<Column> m_columns;
    std::vector<InputColumn> m_inputColumns;
    std::string m_shown;                    // a text made printable
    std::int64_t m_position = kNoPosition;  // of the row being written
    lxw_row_t m_nextRow = 1;
    lxw_row_t m_nextMessage = 1;
    bool m_failed = false;
    bool m_outFailed = false;
    std::string m_failure;  // why m_failed
};

}  // namespace

std::unique_ptr<RowSink> makeXlsxWriter(OutputTarget& out, bool withInputs) {
    return std::make_unique<XlsxWriter>(out, withInputs);
}

}  // namespace TessarelDesign
