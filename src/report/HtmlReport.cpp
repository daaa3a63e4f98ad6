/*
 * Writes a report page as a stream while the run goes on. begin opens the page and a JSON array,
 * row, rows and problem append items to it, and end closes the array and has Tail write everything
 * that depends on the final totals. Rows are not kept: only counters, the modes seen, the ten
 * largest rows and a table of error texts stay in memory. The browser script later builds the
 * tables from the array. Calls must follow that order, with end called at most once; complete
 * finishes a page that was not ended.
 */
#include "HtmlReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "tessarel/Tessarel.h"

#include "ChartScale.h"
#include "HtmlPageAssets.h"
#include "HtmlRowData.h"
#include "SvgChart.h"
#include "XmlText.h"

namespace TessarelImpl::report {

namespace {

using namespace TessarelDesign;

// For text placed in markup. Strings in the page-data block go through appendDataString instead,
// since browsers do not decode entities inside a script element.
std::string esc(std::string_view raw) { return xmlText(raw); }

// For data attributes: a value that is not finite leaves the attribute empty, so a reader finds
// either a number or nothing.
std::string number(double value) { return std::isfinite(value) ? shortestText(value) : ""; }

std::string power(double watts) { return std::isfinite(watts) ? withUnit(watts, "W") : "n/a"; }

// The label is escaped here but the value is inserted as it stands, so callers must escape any
// text in it.
void fact(std::string& out, const std::string& label, const std::string& valueHtml) {
    out += "<dt>" + esc(label) + "</dt><dd>" + valueHtml + "</dd>";
}

// Nothing is escaped here: the label, the attributes and the value must be ready markup. The
// attributes carry the class as well as the id, because some figures add a status class.
void figure(std::string& out, const char* label, const std::string& attributes,
            const std::string& valueHtml) {
    out += "<div class=\"figure\"><span class=\"label\">";
    out += label;
    out += "</span><span " + attributes + ">" + valueHtml + "</span></div>";
}

// The words bring their own leading space. Only exactly 1 takes the singular, so 0 gives "0 rows".
std::string counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// The line number, as in "fifo (12)", tells rows of the same name apart in the chart.
std::string topLabel(std::string_view name, std::int64_t line) {
    std::string label(name);
    label += " (";
    label += std::to_string(line);
    label += ')';
    return label;
}

// What the page says of each part of the design.
struct PagePart {
    std::string name;
    std::string family;
    double vccint = 0.0;  // V
    std::string source;   // where the Vccint came from; "" when not said
    // This part's own Vccint current; currents of different parts are listed side by side and not
    // added up.
    double currentA = 0.0;
    std::string deviceFile;
    std::string sha256;
};

}  // namespace

// SOURCE_DATE_EPOCH is the reproducible-builds convention: with it set, repeated runs print the
// same date. A value of 86400 gives "1970-01-02 00:00 UTC".
std::string reportDate() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The whole text must be a number that is not negative. Something like "12x" stops the
        // parse early, fails the test and leaves the current time in place.
        if (end != nullptr && *end == '\0' && seconds >= 0)
            now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    // The re-entrant form fills our own struct instead of the static one that gmtime shares
    // between callers.
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &utc);
    return buffer;
}

// What follows the rows' data: everything the run knows at its end.
class HtmlReport::Tail {
public:
    // Gathers the parts and settles both flags before anything is written, since several sections
    // depend on them. It reads the report's final summary and counters, so it may be built only
    // once those are complete.
    Tail(const HtmlReport& report, std::string& out) : m_report(report), m_out(out) {
        const BatchSummary& summary = report.m_summary;
        for (const PartTotal& part : summary.parts) {
            if (!part.name.empty()) {
                m_parts.push_back({part.name, part.family, part.vccint,
                                   vccintSourceName(part.vccintSource), part.total.vccintA,
                                   part.deviceFile, part.sha256});
            }
        }
        // A run whose summary names no part falls back on the header's, so the page has at least
        // one part to show. Its current is then 0, and the empty source leaves out the bracket
        // after the Vccint.
        if (m_parts.empty()) {
            const BatchHeader& header = report.m_header;
            m_parts.push_back({header.part, header.family, header.vccint, "", 0.0, "", ""});
        }
        // One part still counts as a board when a row named its part. This flag decides both the
        // Part column in the table head and the matching column in the script; they must agree, or
        // cells would slip under the wrong heading.
        m_board = report.m_namedPart || m_parts.size() > 1;
        m_clean = report.m_errorCount == 0 && report.m_rowsWithMessages == 0;
    }

    // The page data and both tables must be in the page before the script, which looks them up as
    // it runs. That is why the script comes last in the body.
    void write() {
        writePageData();
        m_out += "<header>\n<h1>BRAM power of <span id=\"design\">" + esc(m_report.m_info.design) +
                 "</span></h1>\n";
        writeFacts();
        m_out += "</header>\n";
        writeTotals();
        writeByMode();
        writeTopRows();
        writeRowTable();
        writeProblems();
        m_out += "<footer>Made by tessarel " + esc(Tessarel::version()) + " from " +
                 esc(m_report.m_info.design) + " on " + esc(m_report.m_info.generated) +
                 ". Powers per BRAM and in total; the current is the total power over "
                 "Vccint.</footer>\n";
        m_out += kPageScript;
        m_out += "</body>\n</html>\n";
    }

private:
    // What the script needs besides the rows.
    void writePageData() {
        m_out += "<script type=\"application/json\" id=\"page-data\">{\"totalW\":";
        appendNumber(m_out, m_report.m_summary.totalW);
        m_out += ",\"part\":";
        appendDataString(m_out, m_report.m_header.part);
        m_out += m_board ? ",\"board\":true" : ",\"board\":false";
        m_out += ",\"pageRows\":";
        appendInteger(m_out, kRowsPerPage);
        // The script numbers the error texts itself as it reads them and stops at this limit, so
        // it has to be the one problem() uses.
        m_out += ",\"errorTexts\":";
        appendInteger(m_out, kErrorTexts);
        m_out += ",\"modes\":[";
        // Rows refer to a mode by number and the script uses that number as an index here, so all
        // modes are listed in order, used or not.
        for (int mode = 0; mode < kModeCount; ++mode) {
            if (mode > 0)
                m_out += ',';
            appendDataString(m_out, modeName(static_cast<Tessarel::BRAM_MODE>(mode)));
        }
        m_out += "]}</script>\n";
    }

    // Names and families are joined raw and escaped once at the end. The Vccint and device data
    // texts hold line breaks as markup, so their pieces are escaped one by one.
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
            // A part without a device file adds no line, and when no part has one the "Device
            // data" entry is left out.
            if (part.deviceFile.empty())
                continue;
            // The name is put in front for any board, even one with a single part, whereas the
            // Vccint line carries it only when there are several parts.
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
        // With several parts there is no single current, so NaN is used, which number() turns into
        // an empty data-a attribute.
        const double currentA = m_parts.size() == 1 ? m_parts.front().currentA : std::nan("");
        figure(m_out, "Current from Vccint",
               "class=\"value\" id=\"total-a\" data-a=\"" + number(currentA) + "\"", currents);
        figure(m_out, "BRAMs", "class=\"value\" id=\"brams\"", std::to_string(m_report.m_brams));
        figure(m_out, "Rows estimated", "class=\"value\" id=\"row-count\"",
               std::to_string(m_report.m_rowCount));
        // One error and three rows with messages read "1 error, 3 rows with messages".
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
        // The map sorts by part name, then mode name, and gives parts that share a name and mode a
        // single bar.
        std::map<std::pair<std::string, std::string>, double> bars;
        for (int index = 0; index < static_cast<int>(summary.parts.size()); ++index) {
            const PartTotal& part = summary.parts[index];
            // The list of seen modes grows only as far as the highest part index counted, so later
            // parts have no entry and read as no modes seen. Both lists are indexed by the same
            // part number.
            const std::uint32_t seen = index < static_cast<int>(m_report.m_modesSeen.size())
                                           ? m_report.m_modesSeen[index]
                                           : 0u;
            for (int mode = 0; mode < kModeCount; ++mode) {
                const ModeTotal& total = part.byMode[mode];
                // A mode is skipped only when it has no count, no power and no row. One whose rows
                // draw 0 W thus keeps its bar.
                if (total.count == 0 && total.totalW == 0.0 && (seen & (1u << mode)) == 0)
                    continue;
                const std::string name = modeName(static_cast<Tessarel::BRAM_MODE>(mode));
                if (m_board) {
                    bars[{part.name, name}] += total.totalW;
                } else {
                    // The summary's mode total already covers the whole run, so it is assigned;
                    // adding it would count it again for a second entry in the summary.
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
        // consider() stores -1 for a power that is not finite; negative values are handed to the
        // chart as NaN, so they do not appear as real powers.
        for (const TopRow& row : m_report.m_top)
            chart.bars.push_back({row.label, row.w < 0.0 ? std::nan("") : row.w});
        // The heading gives the number of rows held, which is below ten for a small design.
        m_out += "<section class=\"chart\" id=\"top-rows\"><h2>The " +
                 counted(static_cast<std::int64_t>(m_report.m_top.size()), " row", " rows") +
                 " drawing most</h2>\n" + renderBarChart(chart) + "</section>\n";
    }

    // The table's head; the script fills its body from the data.
    void writeRowTable() {
        // The columns must stay in the order of the script's column list. The class "num" makes
        // the script compare a column as numbers, and the heading's text, in lower case with
        // hyphens, is the name a link uses to ask for a sort, so "Per BRAM" becomes "per-bram".
        m_out +=
            "<section id=\"row-table\"><h2>Rows</h2>\n<table id=\"rows\" "
            "class=\"sortable\"><thead><tr><th class=\"num\">Line</th>";
        if (m_board)
            m_out += "<th>Part</th>";
        m_out +=
            "<th>Name</th><th class=\"num\">Count</th><th>Mode</th><th class=\"num\">Per "
            "BRAM</th><th class=\"num\">Port A</th><th class=\"num\">Port B</th><th "
            "class=\"num\">Routing</th><th class=\"num\">Total</th><th "
            "class=\"num\">Share</th></tr></thead>\n<tbody></tbody></table>\n";
        if (m_report.m_rowCount == 0)
            m_out += "<p>No BRAM rows were estimated.</p>\n";
        else
            m_out +=
                "<noscript><p>The page's script shows the rows: allow scripts for this "
                "page to see them.</p></noscript>\n";
        m_out += "</section>\n";
    }

    // The design's problems, then the rows' messages.
    void writeProblems() {
        m_out += "<section id=\"problems-list\"><h2>Messages and errors</h2>\n";
        // With no problems there is no messages table at all, and the script looks for one before
        // filling it.
        if (m_clean) {
            m_out += "<p>None: every row was estimated as given.</p>\n";
        } else {
            m_out +=
                "<table id=\"messages\"><thead><tr><th class=\"num\">Line</th><th>Row</th><th>"
                "Message</th></tr></thead>\n<tbody></tbody></table>\n";
        }
        m_out += "</section>\n";
    }

    const HtmlReport& m_report;
    // The output target's own buffer, not a copy: what is appended here follows directly on the
    // row data.
    std::string& m_out;
    std::vector<PagePart> m_parts;
    bool m_board = false;
    bool m_clean = true;
};

// The target is held by reference and must outlive the report.
HtmlReport::HtmlReport(HtmlReportInfo info, OutputTarget& out)
    : m_info(std::move(info)), m_out(out) {}

// Writes nothing: a report destroyed without end() or complete() leaves its page unfinished.
HtmlReport::~HtmlReport() = default;

// The header is copied because Tail needs it after the last row, for the page data and as the
// fallback part.
void HtmlReport::begin(const BatchHeader& header) {
    m_header = header;
    m_begun = true;
    const std::string design = esc(m_info.design);
    std::string& out = m_out.buffer();
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>BRAM power of " + design + "</title>\n";
    out += kPageStyle;
    out += "</head>\n<body>\n<script type=\"application/json\" id=\"row-data\">[";
    // The field list is the array's first item, which the script skips. Later items each start
    // with a comma, so one has to stand before them for the JSON to be valid.
    out += kRowDataFields;
    m_out.maybeFlush();
}

// Changes no member, so a row's text can be made ahead and handed to row() or rows() later.
void HtmlReport::prepare(const RowResult& row, std::string& out) const { appendRowItem(out, row); }

// Keeps one bit per mode for each part: mode 3 sets the bit of value 8. writeByMode uses it to
// tell a mode that draws nothing from one that is absent.
void HtmlReport::countMode(int partIndex, Tessarel::BRAM_MODE mode) {
    // Out-of-range values are dropped before they can be used as an index or a shift.
    if (partIndex < 0 || mode < 0 || mode >= kModeCount)
        return;
    // Grows on demand, with zeros for parts not met yet: index 2 on an empty list gives three
    // entries.
    if (m_modesSeen.size() <= static_cast<std::size_t>(partIndex))
        m_modesSeen.resize(static_cast<std::size_t>(partIndex) + 1, 0u);
    m_modesSeen[static_cast<std::size_t>(partIndex)] |= 1u << mode;
}

// The ten rows drawing most; of equal powers, the first.
template <typename Label>
void HtmlReport::consider(double totalW, Label&& label) {
    constexpr std::size_t kTop = 10;
    // A power that is not finite ranks below all real ones but can still fill a free place.
    const double w = std::isfinite(totalW) ? totalW : -1.0;
    // The list is sorted downwards, so one look at its last entry rejects most rows of a long run
    // before a label is built.
    if (m_top.size() == kTop && !(w > m_top.back().w))
        return;
    // The strict comparison places a row after those of equal power: a new 3 in 5, 3, 1 goes
    // between 3 and 1.
    const auto at =
        std::find_if(m_top.begin(), m_top.end(), [&](const TopRow& top) { return w > top.w; });
    m_top.insert(at, {w, label()});
    // The list holds eleven entries for a moment, then the smallest is dropped.
    if (m_top.size() > kTop)
        m_top.pop_back();
}

void HtmlReport::row(const RowResult& row, std::string_view prepared) {
    // Without prepared text the row is formatted here into `m_text`, a scratch buffer shared with
    // problem(). `prepared` then points into it, so the buffer must stay unchanged until the
    // write.
    if (prepared.empty()) {
        m_text.clear();
        prepare(row, m_text);
        prepared = m_text;
    }
    m_out.write(prepared);
    ++m_rowCount;
    m_brams += row.count;
    m_namedPart = m_namedPart || row.namedPart;
    countMode(row.partIndex, row.mode);
    // Rows are counted, not messages: a row with three messages adds one.
    bool hasMessages = false;
    forEachMessageLine(row.messages, [&](std::string_view) { hasMessages = true; });
    m_rowsWithMessages += hasMessages ? 1 : 0;
    consider(row.totalW, [&] { return topLabel(row.name, row.position); });
}

// Takes a block of rows already formatted; totals[i] must describe the i-th item of the text. It
// leaves `m_namedPart` and the count of rows with messages as they are, unlike row().
void HtmlReport::rows(const RowTotals* totals, std::size_t count, std::string_view prepared) {
    m_out.write(prepared);
    // Each item starts with ",\n": the next line end ends it.
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The search starts behind the item's own ",\n", and the size test keeps the length from
        // wrapping below zero. In ",\n[1],\n[2]" the first search finds the line end at 6, so the
        // second item starts at its comma, 5; the next search finds none, so that item runs to the
        // end at 10.
        const void* found =
            start + 2 < prepared.size()
                ? std::memchr(prepared.data() + start + 2, '\n', prepared.size() - start - 2)
                : nullptr;
        const std::size_t next =
            found != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(found) - prepared.data()) - 1
                : prepared.size();
        const RowTotals& row = totals[i];
        ++m_rowCount;
        m_brams += row.count;
        countMode(row.partIndex, row.mode);
        // The name and line are read back from the item's text only when the row enters the top
        // list, which spares parsing the others.
        consider(row.totalW, [&] {
            std::int64_t line = 0;
            std::string name;
            readRowItem(prepared.substr(start, next - start), line, name);
            return topLabel(name, line);
        });
        start = next;
    }
}

// A repeated message is written as a number to keep the data short. The first use is written in
// full and takes the next number, so "a", "b", "a" refers back to 0 at the third.
void HtmlReport::problem(std::int64_t position, std::string_view message) {
    ++m_errorCount;
    int text = -1;
    if (const auto known = m_errorTexts.find(message); known != m_errorTexts.end())
        text = known->second;
    else if (m_errorTexts.size() < static_cast<std::size_t>(kErrorTexts))
        m_errorTexts.emplace(message, static_cast<int>(m_errorTexts.size()));
    m_text.clear();
    appendErrorItem(m_text, position, message, text);
    m_out.write(m_text);
}

void HtmlReport::end(const BatchSummary& summary) {
    // A run that stopped before its header still gets a whole page, built from the header as it
    // stands.
    if (!m_begun)
        begin(m_header);
    // Must be set before Tail is built, since Tail reads the totals from the member.
    m_summary = summary;
    m_ended = true;
    std::string& out = m_out.buffer();
    // Closes the array that begin() opened; no item may be written after this.
    out += "]</script>\n";
    Tail(*this, out).write();
    m_out.flush();
}

// Ends the page if nobody has, using the summary as it stands. end() sets `m_ended`, so a second
// call only reports whether the output has failed.
bool HtmlReport::complete() {
    if (!m_ended)
        end(m_summary);
    return !m_out.failed();
}

}  // namespace TessarelImpl::report
