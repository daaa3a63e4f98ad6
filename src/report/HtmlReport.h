#pragma once

// The HTML report of a design: one self-contained page (inline CSS and SVG,
// a script that shows the rows, nothing fetched) made from the run's rows and
// its summary, as a sink on the run beside its other outputs. It shows the
// part(s), family, Vccint and where it came from, each part's device file and
// its SHA-256, date and version; the total in W and the current of each
// part's rail; a bar chart per mode (per part and mode for a board); the ten
// rows drawing most; every row; the messages and errors with their lines.
//
// The page is written once, as the run goes: the rows and errors go straight
// into it as data (HtmlRowData.h), each row's text made on the thread that
// estimated it; what the run knows at its end (the facts, totals and charts,
// the tables' heads) follows them, and the page's script builds the tables
// from the data. Memory stays flat in the number of rows.
//
// Elements that scripts and tests read: #total-w (data-w: the total in W),
// #total-a (data-a), .bar (data-label, data-value) in #by-mode and #top-rows;
// once the script has run, #rows tbody tr (data-line) with one td per column
// (data-sort on the cells of powers and shares: the value sorted by), a page
// of rows at a time.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tessarel/design/Formatting.h"
#include "tessarel/design/Writers.h"

namespace TessarelImpl::report {

struct HtmlReportInfo {
    std::string design;     // the design file as the user named it
    std::string generated;  // "2026-12-24 05:30 UTC"
};

class HtmlReport final : public TessarelDesign::RowSink {
public:
    // Writes the page to `out`, which must outlive the report.
    HtmlReport(HtmlReportInfo info, TessarelDesign::OutputTarget& out);
    ~HtmlReport() override;
    HtmlReport(const HtmlReport&) = delete;
    HtmlReport& operator=(const HtmlReport&) = delete;

    void begin(const TessarelDesign::BatchHeader& header) override;
    // The row's data, made on the estimating thread: reads nothing but the row.
    void prepare(const TessarelDesign::RowResult& row, std::string& out) const override;
    void row(const TessarelDesign::RowResult& row, std::string_view prepared) override;
    bool textsSuffice() const override { return true; }
    void rows(const TessarelDesign::RowTotals* totals, std::size_t count,
              std::string_view prepared) override;
    void problem(std::int64_t position, std::string_view message) override;
    void end(const TessarelDesign::BatchSummary& summary) override;
    bool ok() const override { return !m_out.failed(); }

    // Makes the page whole when the run ended without begin() or end() (a
    // design that could not be read); false once a write has failed.
    bool complete();

    // A row of the chart of the rows drawing most.
    struct TopRow {
        double w = 0.0;  // -1: not a finite power
        std::string label;
    };

private:
    class Tail;

    // Keeps the row if it is among the ten drawing most; `label` makes its
    // label, called only then.
    template <typename Label>
    void consider(double totalW, Label&& label);
    void countMode(int partIndex, Tessarel::BRAM_MODE mode);

    HtmlReportInfo m_info;
    TessarelDesign::OutputSink m_out;
    TessarelDesign::BatchHeader m_header;
    TessarelDesign::BatchSummary m_summary;
    std::vector<TopRow> m_top;                             // largest first, at most ten
    std::vector<std::uint32_t> m_modesSeen;                // by part index: a bit per mode
    std::map<std::string, int, std::less<>> m_errorTexts;  // the numbers of error texts
    std::string m_text;                                    // reused for each row
    std::int64_t m_rowCount = 0;
    std::int64_t m_brams = 0;
    std::int64_t m_rowsWithMessages = 0;
    std::int64_t m_errorCount = 0;
    bool m_namedPart = false;  // a row named its part
    bool m_begun = false;
    bool m_ended = false;
};

// Now in UTC as "YYYY-MM-DD HH:MM UTC", or the time of SOURCE_DATE_EPOCH
// when that is set (reproducible reports).
std::string reportDate();

}  // namespace TessarelImpl::report
