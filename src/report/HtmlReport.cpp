#include "HtmlReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "ChartScale.h"
#include "SvgChart.h"
#include "XmlText.h"

namespace TessarelImpl::report {

namespace {

using Json = nlohmann::json;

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

// Sorts the row table by the clicked column: numbers by data-sort, text by
// locale-aware comparison; a second click reverses.
const char* const kScript = R"(<script>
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
        var x = a.cells[column].getAttribute("data-sort"), y = b.cells[column].getAttribute("data-sort");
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

const Json& at(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object())
        return kNull;
    const auto found = object.find(key);
    return found == object.end() ? kNull : *found;
}

std::string text(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    if (value.is_number())
        return shortestText(value.get<double>());
    return "";
}

double number(const Json& value) { return value.is_number() ? value.get<double>() : std::nan(""); }

std::string esc(const std::string& raw) { return xmlText(raw); }

std::string power(const Json& value) {
    return value.is_number() ? withUnit(value.get<double>(), "W") : "n/a";
}

// A cell with the value it sorts by.
void cell(std::string& out, const std::string& shown, const std::string& sortKey,
          const char* cls = nullptr) {
    out += "<td";
    if (cls != nullptr)
        out += std::string(" class=\"") + cls + "\"";
    out += " data-sort=\"" + esc(sortKey) + "\">" + esc(shown) + "</td>";
}

void numberCell(std::string& out, const std::string& shown, const Json& value) {
    cell(out, shown, value.is_number() ? text(value) : "", "num");
}

void fact(std::string& out, const std::string& label, const std::string& valueHtml) {
    out += "<dt>" + esc(label) + "</dt><dd>" + valueHtml + "</dd>";
}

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

namespace {

// Where the page goes: a string, or a file in large blocks.
class PageSink {
public:
    explicit PageSink(std::FILE* file) : m_file(file) {}
    explicit PageSink(std::string& text) : m_text(&text) {}
    ~PageSink() { flush(); }
    PageSink(const PageSink&) = delete;
    PageSink& operator=(const PageSink&) = delete;

    std::string& buffer() { return m_text != nullptr ? *m_text : m_buffer; }
    void maybeFlush() {
        if (m_file != nullptr && m_buffer.size() >= (1u << 16))
            flush();
    }
    void flush() {
        if (m_file == nullptr || m_buffer.empty())
            return;
        m_failed =
            m_failed || std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size();
        m_buffer.clear();
    }
    bool failed() const { return m_failed; }

private:
    std::FILE* m_file = nullptr;
    std::string* m_text = nullptr;
    std::string m_buffer;
    bool m_failed = false;
};

// Calls `row` for each row of the document, in order; can be called again.
using RowWalk = std::function<void(const std::function<void(const Json&)>& row)>;

struct RowStats {
    bool board = false;  // the rows name their parts
    std::size_t rows = 0;
    std::size_t rowsWithMessages = 0;
    std::int64_t brams = 0;
    std::map<std::string, double> wattsByPart;
    std::map<std::pair<std::string, std::string>, double> wattsByPartAndMode;
    // The ten rows drawing most: (W, order, label), largest first.
    std::vector<std::tuple<double, std::size_t, std::string>> top;
};

// A row's part: its own, or for a row that names none the run's part.
std::string rowPart(const Json& row, const std::string& runPart) {
    const std::string part = text(at(row, "part"));
    return part.empty() ? runPart : part;
}

RowStats rowStats(const RowWalk& walk, const std::string& runPart) {
    RowStats stats;
    walk([&](const Json& row) {
        const std::size_t index = stats.rows++;
        stats.board = stats.board || at(row, "part").is_string();
        const Json& count = at(row, "count");
        stats.brams += count.is_number_integer() ? count.get<std::int64_t>() : 0;
        const Json& messages = at(row, "messages");
        stats.rowsWithMessages += messages.is_array() && !messages.empty() ? 1 : 0;
        const double w = number(at(row, "totalW"));
        const double finite = std::isfinite(w) ? w : 0.0;
        stats.wattsByPart[rowPart(row, runPart)] += finite;
        stats.wattsByPartAndMode[{rowPart(row, runPart), text(at(row, "mode"))}] += finite;
        const double key = std::isfinite(w) ? w : -1.0;
        const auto later = [](const std::tuple<double, std::size_t, std::string>& a,
                              const std::tuple<double, std::size_t, std::string>& b) {
            return std::get<0>(a) > std::get<0>(b) ||
                   (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
        };
        if (stats.top.size() < 10 || key > std::get<0>(stats.top.back())) {
            if (stats.top.size() == 10)
                stats.top.pop_back();
            stats.top.emplace_back(key, index,
                                   text(at(row, "name")) + " (" + text(at(row, "line")) + ")");
            std::sort(stats.top.begin(), stats.top.end(), later);
        }
    });
    return stats;
}

// What the page says of each part of the design.
struct PagePart {
    std::string name;
    std::string family;
    double vccint = 0.0;  // V
    std::string source;   // where the Vccint came from; "" when not said
    double currentA = 0.0;
};

// The parts as the output lists them ("parts"); for an output without the
// list, the run's part, or for a board each part of "source" with its power
// over its own Vccint.
std::vector<PagePart> pageParts(const Json& batch, const RowStats& stats) {
    std::vector<PagePart> parts;
    const Json& listed = at(batch, "parts");
    if (listed.is_array() && !listed.empty()) {
        for (const Json& part : listed) {
            parts.push_back({text(at(part, "name")), text(at(part, "family")),
                             number(at(part, "vccint")), text(at(part, "vccintSource")),
                             number(at(part, "vccintA"))});
        }
        return parts;
    }
    const Json& devices = at(at(batch, "source"), "devices");
    if (stats.board && devices.is_array()) {
        for (const Json& device : devices) {
            PagePart part{text(at(device, "part")), text(at(batch, "family")),
                          number(at(device, "vccint")), "", 0.0};
            const auto found = stats.wattsByPart.find(part.name);
            if (found != stats.wattsByPart.end() && part.vccint > 0.0)
                part.currentA = found->second / part.vccint;
            parts.push_back(std::move(part));
        }
        return parts;
    }
    PagePart part{text(at(batch, "part")), text(at(batch, "family")), number(at(batch, "vccint")),
                  "", 0.0};
    for (const auto& [name, watts] : stats.wattsByPart)
        part.currentA += part.vccint > 0.0 ? watts / part.vccint : 0.0;
    parts.push_back(std::move(part));
    return parts;
}

void renderPage(const Json& batch, const RowWalk& walk, const HtmlReportInfo& info,
                PageSink& sink) {
    std::string& out = sink.buffer();
    const Json& errors = at(batch, "errors");
    const Json& source = at(batch, "source");
    const Json& devices = at(source, "devices");
    const Json& total = at(batch, "totalW");
    const RowStats stats = rowStats(walk, text(at(batch, "part")));
    const std::vector<PagePart> parts = pageParts(batch, stats);
    const bool board = stats.board || parts.size() > 1;
    const double currentA = parts.size() == 1 ? parts.front().currentA : std::nan("");

    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>BRAM power of " + esc(info.design) + "</title>\n";
    out += kStyle;
    out += "</head>\n<body>\n<header>\n<h1>BRAM power of <span id=\"design\">" + esc(info.design) +
           "</span></h1>\n";

    out += "<dl class=\"facts\">";
    std::string names;
    std::string families;
    std::string vccints;
    for (const PagePart& part : parts) {
        names += (names.empty() ? "" : ", ") + part.name;
        if (families.find(part.family) == std::string::npos)
            families += (families.empty() ? "" : ", ") + part.family;
        vccints +=
            (vccints.empty() ? "" : "<br>") +
            esc((parts.size() > 1 ? part.name + ": " : std::string()) + shortestText(part.vccint) +
                " V" + (part.source.empty() ? std::string() : " (" + part.source + ")"));
    }
    fact(out, parts.size() > 1 ? "Parts" : "Part", "<span id=\"part\">" + esc(names) + "</span>");
    fact(out, "Family", esc(families));
    fact(out, "Vccint", vccints);
    if (devices.is_array() && !devices.empty()) {
        std::string data;
        for (const Json& device : devices) {
            if (!data.empty())
                data += "<br>";
            if (board)
                data += esc(text(at(device, "part"))) + ": ";
            data += esc(text(at(device, "file")));
            const std::string sha = text(at(device, "sha256"));
            data += " <span class=\"hash\" title=\"SHA-256 of the device file\">sha256 " +
                    esc(sha.empty() ? "unknown" : sha) + "</span>";
        }
        fact(out, "Device data", data);
    }
    fact(out, "Date", esc(info.generated));
    fact(out, "Tessarel", esc(text(at(source, "tessarel"))));
    out += "</dl>\n</header>\n";

    // Totals.
    const std::size_t errorCount = errors.is_array() ? errors.size() : 0;
    out += "<section class=\"totals\">";
    out +=
        "<div class=\"figure\"><span class=\"label\">Total power</span><span class=\"value\" "
        "id=\"total-w\" data-w=\"" +
        esc(text(total)) + "\">" + esc(power(total)) + "</span></div>";
    // One rail's current; a board's parts have rails of their own.
    std::string currents;
    for (const PagePart& part : parts) {
        currents += (currents.empty() ? "" : "<br>") +
                    esc((parts.size() > 1 ? part.name + ": " : std::string()) +
                        withUnit(part.currentA, "A"));
    }
    out +=
        "<div class=\"figure\"><span class=\"label\">Current from Vccint</span><span "
        "class=\"value\" id=\"total-a\" data-a=\"" +
        (std::isnan(currentA) ? std::string() : shortestText(currentA)) + "\">" + currents +
        "</span></div>";
    out +=
        "<div class=\"figure\"><span class=\"label\">BRAMs</span><span class=\"value\" "
        "id=\"brams\">" +
        std::to_string(stats.brams) + "</span></div>";
    out +=
        "<div class=\"figure\"><span class=\"label\">Rows estimated</span><span class=\"value\" "
        "id=\"row-count\">" +
        std::to_string(stats.rows) + "</span></div>";
    const bool clean = errorCount == 0 && stats.rowsWithMessages == 0;
    out += std::string(
               "<div class=\"figure\"><span class=\"label\">Problems</span><span "
               "class=\"value ") +
           (clean ? "status-ok" : "status-bad") + "\" id=\"problems\">" +
           (clean ? std::string("none")
                  : std::to_string(errorCount) + (errorCount == 1 ? " error, " : " errors, ") +
                        std::to_string(stats.rowsWithMessages) +
                        (stats.rowsWithMessages == 1 ? " row" : " rows") + " with messages") +
           "</span></div>";
    out += "</section>\n";

    // Power per mode (per part and mode for a board).
    BarChart byMode;
    const std::string byModeTitle = board ? "Power per part and mode" : "Power per mode";
    byMode.value = {"Power", "W", true};
    if (board) {
        for (const auto& [key, w] : stats.wattsByPartAndMode)
            byMode.bars.push_back({key.first + " " + key.second, w});
    } else if (at(batch, "byMode").is_object()) {
        for (const auto& [mode, value] : at(batch, "byMode").items()) {
            byMode.bars.push_back({mode, number(at(value, "totalW"))});
        }
    }
    byMode.horizontal = byMode.bars.size() > 8;
    out += "<section class=\"chart\" id=\"by-mode\"><h2>" + esc(byModeTitle) + "</h2>\n";
    out += renderBarChart(byMode) + "</section>\n";

    // The ten rows that draw most.
    BarChart topRows;
    const std::size_t top = stats.top.size();
    const std::string topTitle =
        "The " + std::to_string(top) + (top == 1 ? " row" : " rows") + " drawing most";
    topRows.value = {"Power", "W", true};
    topRows.horizontal = true;
    for (const auto& [w, index, label] : stats.top)
        topRows.bars.push_back({label, w < 0.0 ? std::nan("") : w});
    out += "<section class=\"chart\" id=\"top-rows\"><h2>" + esc(topTitle) + "</h2>\n";
    out += renderBarChart(topRows) + "</section>\n";

    // Every row.
    const double totalW = number(total);
    out +=
        "<section id=\"row-table\"><h2>Rows</h2>\n<table id=\"rows\" "
        "class=\"sortable\"><thead><tr>"
        "<th class=\"num\">Line</th>";
    if (board)
        out += "<th>Part</th>";
    out +=
        "<th>Name</th><th class=\"num\">Count</th><th>Mode</th><th class=\"num\">Per BRAM</th>"
        "<th class=\"num\">Port A</th><th class=\"num\">Port B</th><th "
        "class=\"num\">Routing</th>"
        "<th class=\"num\">Total</th><th class=\"num\">Share</th></tr></thead>\n<tbody>\n";
    walk([&](const Json& row) {
        const Json& messages = at(row, "messages");
        out += "<tr data-line=\"" + esc(text(at(row, "line"))) + "\"";
        if (messages.is_array() && !messages.empty())
            out += " class=\"has-messages\"";
        out += ">";
        numberCell(out, text(at(row, "line")), at(row, "line"));
        if (board) {
            const std::string part = rowPart(row, text(at(batch, "part")));
            cell(out, part, part);
        }
        cell(out, text(at(row, "name")), text(at(row, "name")), "name");
        numberCell(out, text(at(row, "count")), at(row, "count"));
        cell(out, text(at(row, "mode")), text(at(row, "mode")));
        for (const char* key : {"powerW", "portAW", "portBW", "routingW", "totalW"}) {
            numberCell(out, power(at(row, key)), at(row, key));
        }
        const double w = number(at(row, "totalW"));
        const double share = totalW > 0.0 && std::isfinite(w) ? w / totalW * 100.0 : std::nan("");
        cell(out, std::isfinite(share) ? fixedText(share, 1) + " %" : "",
             std::isfinite(share) ? shortestText(share) : "", "num");
        out += "</tr>\n";
        sink.maybeFlush();
    });
    out += "</tbody></table>\n";
    if (stats.rows == 0)
        out += "<p>No BRAM rows were estimated.</p>\n";
    out += "</section>\n";

    // Messages and errors.
    out += "<section id=\"problems-list\"><h2>Messages and errors</h2>\n";
    if (clean) {
        out += "<p>None: every row was estimated as given.</p>\n";
    } else {
        out +=
            "<table id=\"messages\"><thead><tr><th "
            "class=\"num\">Line</th><th>Row</th><th>Message</th></tr>"
            "</thead>\n<tbody>\n";
        for (const Json& error : errors) {
            out += "<tr class=\"error\"><td class=\"num\">" + esc(text(at(error, "line"))) +
                   "</td><td></td><td class=\"message\">" + esc(text(at(error, "message"))) +
                   "</td></tr>\n";
            sink.maybeFlush();
        }
        if (stats.rowsWithMessages > 0) {
            walk([&](const Json& row) {
                const Json& messages = at(row, "messages");
                if (!messages.is_array())
                    return;
                for (const Json& message : messages) {
                    out += "<tr class=\"message-row\"><td class=\"num\">" +
                           esc(text(at(row, "line"))) + "</td><td class=\"name\">" +
                           esc(text(at(row, "name"))) + "</td><td class=\"message\">" +
                           esc(text(message)) + "</td></tr>\n";
                }
                sink.maybeFlush();
            });
        }
        out += "</tbody></table>\n";
    }
    out += "</section>\n";
    out += "<footer>Made by tessarel " + esc(text(at(source, "tessarel"))) + " from " +
           esc(info.design) + " on " + esc(info.generated) +
           ". Powers per BRAM and in total; the current is the total power over Vccint.</footer>\n";
    out += kScript;
    out += "</body>\n</html>\n";
    sink.flush();
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string renderHtmlReport(const Json& batch, const HtmlReportInfo& info) {
    std::string page;
    const Json& rows = at(batch, "rows");
    const RowWalk walk = [&](const std::function<void(const Json&)>& row) {
        if (!rows.is_array())
            return;
        for (const Json& item : rows)
            row(item);
    };
    PageSink sink(page);
    renderPage(batch, walk, info, sink);
    return page;
}

bool writeHtmlReport(std::FILE* json, std::FILE* out, const HtmlReportInfo& info,
                     std::string& error) {
    // The rows go one per line into a spool as they are read; the document
    // keeps the rest.
    const std::unique_ptr<std::FILE, FileCloser> spool(std::tmpfile());
    if (!spool) {
        error = std::string("no temporary file: ") + std::strerror(errno);
        return false;
    }
    std::string key;  // of the top-level member being read
    bool spoolFailed = false;
    const Json::parser_callback_t keepAllButRows = [&](int depth, Json::parse_event_t event,
                                                       Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key)
            key = parsed.get<std::string>();
        if (depth == 2 && event == Json::parse_event_t::object_end && key == "rows") {
            const std::string line = parsed.dump() + "\n";
            spoolFailed =
                spoolFailed || std::fwrite(line.data(), 1, line.size(), spool.get()) != line.size();
            return false;
        }
        return true;
    };
    std::rewind(json);
    const Json batch = Json::parse(json, keepAllButRows, false);
    if (batch.is_discarded() || !batch.is_object() || spoolFailed) {
        error = spoolFailed ? std::string("cannot write a temporary file: ") + std::strerror(errno)
                            : "the run's JSON document could not be read back";
        return false;
    }
    const RowWalk walk = [&](const std::function<void(const Json&)>& row) {
        std::rewind(spool.get());
        std::string line;
        char block[1 << 16];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, spool.get())) > 0) {
            line.append(block, got);
            std::size_t start = 0;
            for (std::size_t end; (end = line.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                row(Json::parse(line.begin() + static_cast<std::ptrdiff_t>(start),
                                line.begin() + static_cast<std::ptrdiff_t>(end)));
            }
            line.erase(0, start);
        }
    };
    PageSink sink(out);
    renderPage(batch, walk, info, sink);
    if (sink.failed() || std::fflush(out) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace TessarelImpl::report
