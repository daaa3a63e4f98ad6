#pragma once

// The HTML report of a design: one self-contained page (inline CSS and SVG,
// a few lines of script to sort the row table, nothing fetched) made from the
// run's rows and its summary, as a sink on the run beside its other outputs.
// It shows the part(s), family, Vccint and where it came from, each part's
// device file and its SHA-256, date and version; the total in W and the
// current of each part's rail; a bar chart per mode (per part and mode for a
// board); the ten rows drawing most; every row; the messages and errors with
// their lines.
//
// What the page shows of every row (the row table, the messages and errors)
// waits in temporary files until the run ends, because the page shows the
// totals first; memory stays flat in the number of rows.
//
// Elements that scripts and tests read: #total-w (data-w: the total in W),
// #total-a (data-a), .bar (data-label, data-value) in #by-mode and #top-rows,
// and #rows tbody tr (data-line) with one td per column (data-sort on the
// cells of powers and shares: the value sorted by; the others sort by their
// text).

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tessarel/design/Writers.h"

namespace TessarelImpl::report {

struct HtmlReportInfo {
    std::string design;     // the design file as the user named it
    std::string generated;  // "2026-12-24 05:30 UTC"
};

class HtmlReport final : public TessarelDesign::RowSink {
public:
    explicit HtmlReport(HtmlReportInfo info);
    ~HtmlReport() override;
    HtmlReport(const HtmlReport&) = delete;
    HtmlReport& operator=(const HtmlReport&) = delete;

    void begin(const TessarelDesign::BatchHeader& header) override;
    // The row's cells, made on the estimating thread: reads nothing but the row.
    void prepare(const TessarelDesign::RowResult& row, std::string& out) const override;
    void row(const TessarelDesign::RowResult& row, std::string_view prepared) override;
    void problem(std::int64_t position, std::string_view message) override;
    void end(const TessarelDesign::BatchSummary& summary) override;

    // The page, once the run has ended, to `out`; false with the reason in
    // `error` (out).
    bool write(std::FILE* out, std::string& error);
    // The page as a text (tests, small designs).
    std::string page();

    // A row of the chart of the rows drawing most.
    struct TopRow {
        double w = 0.0;  // -1: not a finite power
        std::int64_t order = 0;
        std::string label;
    };

private:
    struct Spool;
    class Page;

    HtmlReportInfo m_info;
    TessarelDesign::BatchHeader m_header;
    TessarelDesign::BatchSummary m_summary;
    std::unique_ptr<Spool> m_rows;           // each row's cells, after its power and sizes
    std::unique_ptr<Spool> m_errors;         // the design's problems, as table rows
    std::unique_ptr<Spool> m_messages;       // the rows' messages, as table rows
    std::vector<TopRow> m_top;               // largest first, at most ten
    std::vector<std::uint32_t> m_modesSeen;  // by part index: a bit per mode
    std::string m_text;                      // reused for each row
    std::int64_t m_rowCount = 0;
    std::int64_t m_brams = 0;
    std::int64_t m_rowsWithMessages = 0;
    std::int64_t m_errorCount = 0;
    bool m_namedPart = false;  // a row named its part
};

// Now in UTC as "YYYY-MM-DD HH:MM UTC", or the time of SOURCE_DATE_EPOCH
// when that is set (reproducible reports).
std::string reportDate();

}  // namespace TessarelImpl::report
