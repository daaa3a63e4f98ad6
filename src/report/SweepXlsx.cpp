/*
 * Builds the workbook in a temporary file with libxlsxwriter and then copies its bytes to the
 * caller's stream. The sheet is filled row by row from the sweep, and each curve's chart line
 * refers to the cell range that its rows have just taken. Nothing reaches the stream before the
 * workbook has been closed without error, and the temporary file is removed on each way out of the
 * function.
 */
#include "SweepXlsx.h"

#include <xlsxwriter.h>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/CLocale.h"

namespace TessarelImpl::report {

namespace {

// A temporary file that is removed with its holder.
struct TemporaryPath {
    // Empty when the file could not be made; the caller tests this, and the destructor then has
    // nothing to remove.
    std::string path;
    TemporaryPath() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tessarel-sweep-XXXXXX";
        // mkstemp replaces the six X in place, so it needs a writable buffer with its own
        // terminating zero.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        // Just the name is needed: the library opens the file again by its path.
        if (fd >= 0) {
            ::close(fd);
            path = name.data();
        }
    }
    ~TemporaryPath() {
        if (!path.empty())
            std::remove(path.c_str());
    }
};

// The whole text must be a number: "600" gives 600, while "600x" or an empty text gives false.
// from_chars does not depend on the locale.
bool asNumber(const std::string& text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool writeSweepXlsx(const SweepResult& sweep, std::FILE* out, std::string& error) {
    // Has to stay alive until workbook_close has returned, since numbers are still printed there.
    const ScopedCLocale numbersAsWritten;  // libxlsxwriter prints its numbers with printf
    TemporaryPath file;
    if (file.path.empty()) {
        error =
            std::string("cannot make a temporary file for the workbook: ") + std::strerror(errno);
        return false;
    }
    lxw_workbook_options options{};
    // In this mode a row is flushed once a later row is begun, so cells must be written in
    // ascending row order; the header and the loop below keep to it.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file.path.c_str(), &options);
    if (workbook == nullptr) {
        error = "cannot make the workbook";
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sweep");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format* watts = workbook_add_format(workbook);
    format_set_num_format(watts, "0.000000");

    const bool several = sweep.curves.size() > 1;
    // The total stands at xCol + 1, followed by port A, port B and routing.
    const lxw_col_t xCol = several ? 1 : 0;
    std::vector<std::string> header;
    if (several)
        header.push_back(sweep.curveField);
    header.push_back(sweep.xField);
    for (const char* name : {"totalW", "portAW", "portBW", "routingW"})
        header.emplace_back(name);
    for (lxw_col_t c = 0; c < header.size(); ++c) {
        worksheet_write_string(sheet, 0, c, header[c].c_str(), bold);
        worksheet_set_column(sheet, c, c, c < xCol + 1 ? 16 : 12, nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_LINE);
    // Runs on across the curves; row 0 is the header. Two curves of three points take rows 1 to 3
    // and 4 to 6.
    lxw_row_t r = 1;
    for (const SweepCurve& curve : sweep.curves) {
        const lxw_row_t first = r;
        for (std::size_t i = 0; i < curve.points.size(); ++i, ++r) {
            const SweepPoint& point = curve.points[i];
            if (several) {
                const std::string& label = sweep.curveField == "part" ? curve.part : curve.value;
                worksheet_write_string(sheet, r, 0, label.c_str(), nullptr);
            }
            double x = 0.0;
            if (asNumber(sweep.xTexts[i], x))
                worksheet_write_number(sheet, r, xCol, x, nullptr);
            else
                worksheet_write_string(sheet, r, xCol, sweep.xTexts[i].c_str(), nullptr);
            // The row keeps its x and its watt cells stay empty; continue still advances r.
            if (!point.estimated)
                continue;
            lxw_col_t c = xCol + 1;
            for (const double value :
                 {point.power.totalW, point.power.portAW, point.power.portBW, point.power.routingW})
                worksheet_write_number(sheet, r, c++, value, watts);
        }
        // A curve without points has no rows, and its range would end before it begins.
        if (r == first)
            continue;
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(series, "Sweep", first, xCol, r - 1, xCol);
        chart_series_set_values(series, "Sweep", first, xCol + 1, r - 1, xCol + 1);
        // The line's name is read from the curve column in the first row of the range.
        if (several)
            chart_series_set_name_range(series, "Sweep", first, 0);
        else
            chart_series_set_name(series, "totalW");
    }
    chart_title_set_name(chart, ("BRAM power over " + sweep.xField).c_str());
    chart_axis_set_name(chart->x_axis, sweep.xField.c_str());
    chart_axis_set_name(chart->y_axis, "W");
    lxw_chart_options placement{};
    placement.x_scale = 1.5;
    placement.y_scale = 1.5;
    // Leaves one empty column between table and chart: five columns 0 to 4 put the chart at column
    // 6.
    worksheet_insert_chart_opt(sheet, 1, static_cast<lxw_col_t>(header.size() + 1), chart,
                               &placement);
    // Writes the file and frees the workbook with its sheet, formats and chart, so none of these
    // pointers may be used afterwards.
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        error = "cannot write the workbook";
        return false;
    }
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    if (in == nullptr) {
        error = std::string("cannot read the workbook back: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> block(1 << 16);
    std::size_t got = 0;
    bool written = true;
    // A short write ends the copy. The stream stays open, as it belongs to the caller.
    while (written && (got = std::fread(block.data(), 1, block.size(), in)) > 0)
        written = std::fwrite(block.data(), 1, got, out) == got;
    std::fclose(in);
    if (!written)
        error = std::strerror(errno);
    return written;
}

}  // namespace TessarelImpl::report
