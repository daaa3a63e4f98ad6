#include "HtmlReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "tessarel/Tessarel.h"

#include "ChartScale.h"
#include "SvgChart.h"
#include "XmlText.h"

namespace TessarelImpl::report {

namespace {

using namespace TessarelDesign;

const char* const kStyle = R"(<style>
:root{--ink:#1a202c;--muted:#5a6478;--line:#d9dee7;--accent:#2b6cb0;--bad:#b42318;--warn:#8a5a00}
*{box-sizing:border-box}
body{font-family:system-ui,sans-serif;color:var(--ink);margin:0 auto;max-width:1100px;padding:24px;line-height:1.4}
h1{font-size:1.6em;margin:0 0 .2em}
h2{font-size:1.2em;margin:1.6em 0 .5em;border-bottom:1px solid var(--line);padding-bottom:.2em}
.facts{display:grid;grid-template-columns:max-content 1fr;gap:2px 16px;margin:.6em 0;color:var(--muted)}
.facts dt{font-weight:600}.facts dd{margin:0;overflow-wrap:anywhere}
.hash{font-family:monospace;font-size:.9em}
.totals{display:flex;flex-wrap:wrap;gap:12px;margin:1em 0}
.figure{border:1px solid var(--line);border-radius:6px;padding:10px 16px;min-width:150px}
.figure .label{display:block;color:var(--muted);font-size:.85em}
.figure .value{display:block;font-size:1.5em;font-weight:600}
.status-ok{color:#2f6f3e}.status-bad{color:var(--bad)}
svg.chart{max-width:100%;height:auto;display:block}
table{border-collapse:collapse;width:100%;font-size:.9em}
th,td{padding:3px 8px;border-bottom:1px solid var(--line);text-align:left;white-space:nowrap}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
td.name{white-space:normal;overflow-wrap:anywhere}
#rows td{text-align:right;font-variant-numeric:tabular-nums}#rows td.name,#rows td.text{text-align:left}
thead th{background:#f2f4f8;position:sticky;top:0}
th.sortable{cursor:pointer;user-select:none}
th.sortable::after{content:" \2195";color:#a0a8b8}
th[aria-sort=ascending]::after{content:" \25B2";color:var(--ink)}
th[aria-sort=descending]::after{content:" \25BC";color:var(--ink)}
tr.has-messages td{background:#fff8e6}
.error td.message{color:var(--bad)}.message-row td.message{color:var(--warn)}
footer{margin-top:2em;color:var(--muted);font-size:.85em}
@media print{
 body{max-width:none;padding:0;font-size:9pt}
 thead th{position:static}
 thead{display:table-header-group}
 tr,.figure,svg.chart{break-inside:avoid}
 section.chart{break-inside:avoid}
 th.sortable::after{content:""}
 a{color:inherit;text-decoration:none}
}
</style>
)";

// Sorts the row table by the clicked column: by a cell's data-sort, else by
// its text; numbers as numbers, text by locale-aware comparison; a second
// click reverses.
const char* const kScript = R"(<script>
function key(cell) { return cell.hasAttribute("data-sort") ? cell.getAttribute("data-sort") : cell.textContent; }
document.querySelectorAll("table.sortable").forEach(function (table) {
  var heads = table.tHead.rows[0].cells, sorts = {};
  Array.prototype.forEach.call(heads, function (head, column) {
    head.classList.add("sortable");
    head.tabIndex = 0;
    function sort() {
      var ascending = head.getAttribute("aria-sort") !== "ascending";
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
      head.setAttribute("aria-sort", ascending ? "ascending" : "descending");
      var numeric = head.classList.contains("num");
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a.cells[column]), y = key(b.cells[column]);
        if (numeric) {
          x = parseFloat(x); y = parseFloat(y);
          if (isNaN(x) || isNaN(y)) return isNaN(x) - isNaN(y);  /* cells without a number last */
          return ascending ? x - y : y - x;
        }
        return ascending ? x.localeCompare(y) : y.localeCompare(x);
      });
      rows.forEach(function (row) { body.appendChild(row); });
    }
    sorts[head.textContent.trim().toLowerCase().replace(/\s+/g, "-")] = sort;
    head.addEventListener("click", sort);
    head.addEventListener("keydown", function (e) { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sort(); } });
  });
  /* A link may ask for an order: report.html#sort=total:desc */
  var asked = /^#sort=([a-z-]+)(:desc)?$/.exec(location.hash);
  if (asked && sorts[asked[1]]) { sorts[asked[1]](); if (asked[2]) sorts[asked[1]](); }
});
</script>
)";

std::string esc(std::string_view raw) { return xmlText(raw); }

std::string number(double value) { return std::isfinite(value) ? shortestText(value) : ""; }

std::string power(double watts) { return std::isfinite(watts) ? withUnit(watts, "W") : "n/a"; }

// A cell that sorts by its text.
void textCell(std::string& out, std::string_view shown, const char* cls = nullptr) {
    out += "<td";
    if (cls != nullptr) {
        out += " class=\"";
        out += cls;
        out += '"';
    }
    out += '>';
    appendXmlText(out, shown);
    out += "</td>";
}

// A cell with the value it sorts by.
void cell(std::string& out, std::string_view shown, std::string_view sortKey,
          const char* cls = nullptr) {
    out += "<td";
    if (cls != nullptr) {
        out += " class=\"";
        out += cls;
        out += '"';
    }
    out += " data-sort=\"";
    appendXmlText(out, sortKey);
    out += "\">";
    appendXmlText(out, shown);
    out += "</td>";
}

// In the row table, cells are numbers unless their class says otherwise.
void powerCell(std::string& out, double watts) { cell(out, power(watts), number(watts)); }

void fact(std::string& out, const std::string& label, const std::string& valueHtml) {
    out += "<dt>" + esc(label) + "</dt><dd>" + valueHtml + "</dd>";
}

void figure(std::string& out, const char* label, const std::string& attributes,
            const std::string& valueHtml) {
    out += "<div class=\"figure\"><span class=\"label\">";
    out += label;
    out += "</span><span " + attributes + ">" + valueHtml + "</span></div>";
}

std::string counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// The part cell of a prepared row (the second cell), for a page without the
// part column.
void dropPartCell(std::string& row) {
    const std::size_t line = row.find("</td>");
    if (line == std::string::npos)
        return;
    const std::size_t part = row.find("</td>", line + 5);
    if (part != std::string::npos)
        row.erase(line + 5, part - line);
}

// What the page says of each part of the design.
struct PagePart {
    std::string name;
    std::string family;
    double vccint = 0.0;  // V
    std::string source;   // where the Vccint came from; "" when not said
    double currentA = 0.0;
    std::string deviceFile;
    std::string sha256;
};

}  // namespace

std::string reportDate() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (end != nullptr && *end == '\0' && seconds >= 0)
            now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &utc);
    return buffer;
}

// Where a report keeps what it shows after the totals: a temporary file.
struct HtmlReport::Spool {
    Spool() : file(std::tmpfile()), error(file == nullptr ? errno : 0) {}
    ~Spool() {
        if (file != nullptr)
            std::fclose(file);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void write(const void* data, std::size_t size) {
        if (file != nullptr && error == 0 && std::fwrite(data, 1, size, file) != size)
            error = errno != 0 ? errno : EIO;
    }
    void write(std::string_view text) { write(text.data(), text.size()); }
    // From the start again; false with the reason in `why` when the file
    // could not be made or written.
    bool rewind(std::string& why) {
        if (error == 0 && file != nullptr && std::fflush(file) != 0)
            error = errno != 0 ? errno : EIO;
        if (error != 0) {
            why = std::string("cannot keep the report's rows in a temporary file: ") +
                  std::strerror(error);
            return false;
        }
        std::rewind(file);
        return true;
    }
    bool read(void* data, std::size_t size) { return std::fread(data, 1, size, file) == size; }

    std::FILE* file;
    int error;
};

namespace {
// A row in the row spool: its power, then its cells.
struct SpooledRow {
    double w = 0.0;
    std::uint32_t size = 0;
};
}  // namespace

// The page, written in large blocks from its parts in order.
class HtmlReport::Page {
public:
    Page(const HtmlReport& report, std::FILE* file) : m_report(report), m_file(file) {
        const BatchSummary& summary = report.m_summary;
        for (const PartTotal& part : summary.parts) {
            if (!part.name.empty()) {
                m_parts.push_back({part.name, part.family, part.vccint,
                                   vccintSourceName(part.vccintSource), part.total.vccintA,
                                   part.deviceFile, part.sha256});
            }
        }
        if (m_parts.empty()) {
            const BatchHeader& header = report.m_header;
            m_parts.push_back({header.part, header.family, header.vccint, "", 0.0, "", ""});
        }
        m_board = report.m_namedPart || m_parts.size() > 1;
        m_clean = report.m_errorCount == 0 && report.m_rowsWithMessages == 0;
    }

    bool write(std::string& error) {
        writeHead();
        writeTotals();
        writeByMode();
        writeTopRows();
        if (!writeRows(error) || !writeProblems(error))
            return false;
        writeFooter();
        flush();
        // The reason is the failed write's: what ran since may have cleared errno.
        if (m_failed || std::fflush(m_file) != 0) {
            const int reason = m_failed ? m_error : errno;
            error = std::strerror(reason != 0 ? reason : EIO);
            return false;
        }
        return true;
    }

private:
    void writeHead() {
        const std::string design = esc(m_report.m_info.design);
        m_out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        m_out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
        m_out += "<title>BRAM power of " + design + "</title>\n";
        m_out += kStyle;
        m_out += "</head>\n<body>\n<header>\n<h1>BRAM power of <span id=\"design\">" + design +
                 "</span></h1>\n";
        writeFacts();
        m_out += "</header>\n";
    }

    void writeFacts() {
        const bool several = m_parts.size() > 1;
        std::string names;
        std::string families;
        std::string vccints;
        std::string data;
        for (const PagePart& part : m_parts) {
            const std::string prefix = several ? part.name + ": " : std::string();
            names += (names.empty() ? "" : ", ") + part.name;
            if (families.find(part.family) == std::string::npos)
                families += (families.empty() ? "" : ", ") + part.family;
            vccints += (vccints.empty() ? "" : "<br>") +
                       esc(prefix + shortestText(part.vccint) + " V" +
                           (part.source.empty() ? std::string() : " (" + part.source + ")"));
            if (part.deviceFile.empty())
                continue;
            data += (data.empty() ? "" : "<br>") + esc(m_board ? part.name + ": " : "") +
                    esc(part.deviceFile) +
                    " <span class=\"hash\" title=\"SHA-256 of the device file\">sha256 " +
                    esc(part.sha256.empty() ? "unknown" : part.sha256) + "</span>";
        }
        m_out += "<dl class=\"facts\">";
        fact(m_out, several ? "Parts" : "Part", "<span id=\"part\">" + esc(names) + "</span>");
        fact(m_out, "Family", esc(families));
        fact(m_out, "Vccint", vccints);
        if (!data.empty())
            fact(m_out, "Device data", data);
        fact(m_out, "Date", esc(m_report.m_info.generated));
        fact(m_out, "Tessarel", esc(Tessarel::version()));
        m_out += "</dl>\n";
    }

    void writeTotals() {
        const BatchSummary& summary = m_report.m_summary;
        m_out += "<section class=\"totals\">";
        figure(m_out, "Total power",
               "class=\"value\" id=\"total-w\" data-w=\"" + number(summary.totalW) + "\"",
               esc(power(summary.totalW)));
        // One rail's current; a board's parts have rails of their own.
        std::string currents;
        for (const PagePart& part : m_parts) {
            currents += (currents.empty() ? "" : "<br>") +
                        esc((m_parts.size() > 1 ? part.name + ": " : std::string()) +
                            withUnit(part.currentA, "A"));
        }
        const double currentA = m_parts.size() == 1 ? m_parts.front().currentA : std::nan("");
        figure(m_out, "Current from Vccint",
               "class=\"value\" id=\"total-a\" data-a=\"" + number(currentA) + "\"", currents);
        figure(m_out, "BRAMs", "class=\"value\" id=\"brams\"", std::to_string(m_report.m_brams));
        figure(m_out, "Rows estimated", "class=\"value\" id=\"row-count\"",
               std::to_string(m_report.m_rowCount));
        figure(m_out, "Problems",
               std::string("class=\"value ") + (m_clean ? "status-ok" : "status-bad") +
                   "\" id=\"problems\"",
               m_clean
                   ? std::string("none")
                   : counted(m_report.m_errorCount, " error, ", " errors, ") +
                         counted(m_report.m_rowsWithMessages, " row", " rows") + " with messages");
        m_out += "</section>\n";
    }

    // Power per mode (per part and mode for a board), in the order of their names.
    void writeByMode() {
        const BatchSummary& summary = m_report.m_summary;
        std::map<std::pair<std::string, std::string>, double> bars;
        for (int index = 0; index < static_cast<int>(summary.parts.size()); ++index) {
            const PartTotal& part = summary.parts[index];
            const std::uint32_t seen = index < static_cast<int>(m_report.m_modesSeen.size())
                                           ? m_report.m_modesSeen[index]
                                           : 0u;
            for (int mode = 0; mode < kModeCount; ++mode) {
                const ModeTotal& total = part.byMode[mode];
                if (total.count == 0 && total.totalW == 0.0 && (seen & (1u << mode)) == 0)
                    continue;
                const std::string name = modeName(static_cast<Tessarel::BRAM_MODE>(mode));
                if (m_board) {
                    bars[{part.name, name}] += total.totalW;
                } else {
                    bars[{"", name}] = summary.byMode[mode].totalW;
                }
            }
        }
        BarChart chart;
        chart.value = {"Power", "W", true};
        for (const auto& [key, w] : bars)
            chart.bars.push_back({m_board ? key.first + " " + key.second : key.second, w});
        chart.horizontal = chart.bars.size() > 8;
        m_out += "<section class=\"chart\" id=\"by-mode\"><h2>";
        m_out += m_board ? "Power per part and mode" : "Power per mode";
        m_out += "</h2>\n" + renderBarChart(chart) + "</section>\n";
    }

    void writeTopRows() {
        BarChart chart;
        chart.value = {"Power", "W", true};
        chart.horizontal = true;
        for (const TopRow& row : m_report.m_top)
            chart.bars.push_back({row.label, row.w < 0.0 ? std::nan("") : row.w});
        m_out += "<section class=\"chart\" id=\"top-rows\"><h2>The " +
                 counted(static_cast<std::int64_t>(m_report.m_top.size()), " row", " rows") +
                 " drawing most</h2>\n" + renderBarChart(chart) + "</section>\n";
    }

    // Every row, from the spool, with its share of the total.
    bool writeRows(std::string& error) {
        m_out +=
            "<section id=\"row-table\"><h2>Rows</h2>\n<table id=\"rows\" "
            "class=\"sortable\"><thead><tr><th class=\"num\">Line</th>";
        if (m_board)
            m_out += "<th>Part</th>";
        m_out +=
            "<th>Name</th><th class=\"num\">Count</th><th>Mode</th><th class=\"num\">Per "
            "BRAM</th><th class=\"num\">Port A</th><th class=\"num\">Port B</th><th "
            "class=\"num\">Routing</th><th class=\"num\">Total</th><th "
            "class=\"num\">Share</th></tr></thead>\n<tbody>\n";
        Spool& spool = *m_report.m_rows;
        if (!spool.rewind(error))
            return false;
        const double totalW = m_report.m_summary.totalW;
        std::string cells;
        SpooledRow row;
        for (std::int64_t i = 0; i < m_report.m_rowCount; ++i) {
            bool read = spool.read(&row, sizeof row);
            if (read) {
                cells.resize(row.size);
                read = spool.read(cells.data(), row.size);
            }
            if (!read) {
                error = "the report's rows could not be read back from their temporary file";
                return false;
            }
            if (!m_board)
                dropPartCell(cells);
            m_out += cells;
            const double share =
                totalW > 0.0 && std::isfinite(row.w) ? row.w / totalW * 100.0 : std::nan("");
            cell(m_out, std::isfinite(share) ? fixedText(share, 1) + " %" : "", number(share));
            m_out += "</tr>\n";
            maybeFlush();
        }
        m_out += "</tbody></table>\n";
        if (m_report.m_rowCount == 0)
            m_out += "<p>No BRAM rows were estimated.</p>\n";
        m_out += "</section>\n";
        return true;
    }

    // The design's problems, then the rows' messages.
    bool writeProblems(std::string& error) {
        m_out += "<section id=\"problems-list\"><h2>Messages and errors</h2>\n";
        if (m_clean) {
            m_out += "<p>None: every row was estimated as given.</p>\n";
        } else {
            m_out +=
                "<table id=\"messages\"><thead><tr><th class=\"num\">Line</th><th>Row</th><th>"
                "Message</th></tr></thead>\n<tbody>\n";
            if (!copy(*m_report.m_errors, error) || !copy(*m_report.m_messages, error))
                return false;
            m_out += "</tbody></table>\n";
        }
        m_out += "</section>\n";
        return true;
    }

    void writeFooter() {
        m_out += "<footer>Made by tessarel " + esc(Tessarel::version()) + " from " +
                 esc(m_report.m_info.design) + " on " + esc(m_report.m_info.generated) +
                 ". Powers per BRAM and in total; the current is the total power over "
                 "Vccint.</footer>\n";
        m_out += kScript;
        m_out += "</body>\n</html>\n";
    }

    bool copy(Spool& spool, std::string& error) {
        if (!spool.rewind(error))
            return false;
        flush();
        char block[1 << 16];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, spool.file)) > 0) {
            m_out.append(block, got);
            flush();
        }
        return true;
    }

    void maybeFlush() {
        if (m_out.size() >= (1u << 16))
            flush();
    }
    void flush() {
        if (!m_failed && !m_out.empty() &&
            std::fwrite(m_out.data(), 1, m_out.size(), m_file) != m_out.size()) {
            m_failed = true;
            m_error = errno != 0 ? errno : EIO;
        }
        m_out.clear();
    }

    const HtmlReport& m_report;
    std::FILE* m_file;
    std::vector<PagePart> m_parts;
    bool m_board = false;
    bool m_clean = true;
    std::string m_out;
    bool m_failed = false;
    int m_error = 0;
};

HtmlReport::HtmlReport(HtmlReportInfo info)
    : m_info(std::move(info)),
      m_rows(std::make_unique<Spool>()),
      m_errors(std::make_unique<Spool>()),
      m_messages(std::make_unique<Spool>()) {}

HtmlReport::~HtmlReport() = default;

void HtmlReport::begin(const BatchHeader& header) { m_header = header; }

void HtmlReport::prepare(const RowResult& row, std::string& out) const {
    const std::string line = std::to_string(row.position);
    out += "<tr data-line=\"" + line + "\"";
    if (!row.messages.empty())
        out += " class=\"has-messages\"";
    out += ">";
    textCell(out, line);
    // Dropped for a page without the part column.
    textCell(out, row.part, "text");
    textCell(out, row.name, "name");
    textCell(out, std::to_string(row.count));
    textCell(out, modeName(row.mode), "text");
    powerCell(out, row.power.totalW);
    powerCell(out, row.power.portAW);
    powerCell(out, row.power.portBW);
    powerCell(out, row.power.routingW);
    powerCell(out, row.totalW);
}

void HtmlReport::row(const RowResult& row, std::string_view prepared) {
    if (prepared.empty()) {
        m_text.clear();
        prepare(row, m_text);
        prepared = m_text;
    }
    const SpooledRow spooled{row.totalW, static_cast<std::uint32_t>(prepared.size())};
    m_rows->write(&spooled, sizeof spooled);
    m_rows->write(prepared);

    const std::int64_t order = m_rowCount++;
    m_brams += row.count;
    m_namedPart = m_namedPart || row.namedPart;
    if (row.partIndex >= 0 && row.mode >= 0 && row.mode < kModeCount) {
        if (m_modesSeen.size() <= static_cast<std::size_t>(row.partIndex))
            m_modesSeen.resize(static_cast<std::size_t>(row.partIndex) + 1, 0u);
        m_modesSeen[static_cast<std::size_t>(row.partIndex)] |= 1u << row.mode;
    }
    bool hasMessages = false;
    forEachMessageLine(row.messages, [&](std::string_view message) {
        hasMessages = true;
        m_text = "<tr class=\"message-row\"><td class=\"num\">" + std::to_string(row.position) +
                 "</td><td class=\"name\">";
        appendXmlText(m_text, row.name);
        m_text += "</td><td class=\"message\">";
        appendXmlText(m_text, message);
        m_text += "</td></tr>\n";
        m_messages->write(m_text);
    });
    m_rowsWithMessages += hasMessages ? 1 : 0;

    // The ten rows drawing most; of equal powers, the first.
    constexpr std::size_t kTop = 10;
    const double w = std::isfinite(row.totalW) ? row.totalW : -1.0;
    if (m_top.size() == kTop && !(w > m_top.back().w))
        return;
    const auto at =
        std::find_if(m_top.begin(), m_top.end(), [&](const TopRow& top) { return w > top.w; });
    m_top.insert(at, {w, order, row.name + " (" + std::to_string(row.position) + ")"});
    if (m_top.size() > kTop)
        m_top.pop_back();
}

void HtmlReport::problem(std::int64_t position, std::string_view message) {
    ++m_errorCount;
    m_text = "<tr class=\"error\"><td class=\"num\">";
    if (position != kNoPosition)
        m_text += std::to_string(position);
    m_text += "</td><td></td><td class=\"message\">";
    appendXmlText(m_text, message);
    m_text += "</td></tr>\n";
    m_errors->write(m_text);
}

void HtmlReport::end(const BatchSummary& summary) { m_summary = summary; }

bool HtmlReport::write(std::FILE* out, std::string& error) {
    Page page(*this, out);
    return page.write(error);
}

std::string HtmlReport::page() {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    std::string error;
    if (!file || !write(file.get(), error))
        return "";
    std::rewind(file.get());
    std::string text;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
        text.append(block, got);
    return text;
}

}  // namespace TessarelImpl::report
