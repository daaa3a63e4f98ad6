/*
 * Turns one finished SweepResult into a text table, CSV, JSON or an SVG chart; the append
 * functions add to the end of the caller's string, while the chart and the note lines are
 * returned. The outputs walk the curves and, within a curve, its points. The table, the CSV and
 * the note lines take x from xTexts, one list that the curves share by point index, whereas JSON
 * and the chart use the numeric x of the point. A point without an estimate keeps its place in
 * each output, with a mark instead of watts.
 */
#include "SweepOutput.h"

#include <cmath>

#include "ChartScale.h"
#include "SvgChart.h"
#include "tessarel/design/OutputKeys.h"

namespace TessarelImpl::report {

using namespace TessarelDesign;

// Splits the help text at its first comma and cuts the unit before the bracket: "Port A clock, MHz
// (default 0)" gives "Port A clock" and "MHz". A field that the table does not know is returned
// under its own name with an empty unit.
std::pair<std::string, std::string> fieldAxis(const std::string& field) {
    if (field == kVccintField)
        return {"Vccint", "V"};
    const std::optional<Field> found = findField(field);
    if (!found)
        return {field, ""};
    // The help reads "Port A clock, MHz (default 0)": name, unit, remark.
    const std::string help = fieldHelp(*found);
    const std::size_t comma = help.find(", ");
    // Without a comma the whole help text becomes the name, a bracketed remark included.
    if (comma == std::string::npos)
        return {help, ""};
    std::string unit = help.substr(comma + 2);
    // When no remark follows, find gives npos and substr keeps the whole rest as the unit.
    unit = unit.substr(0, unit.find(" ("));
    if (unit == "fraction")
        unit.clear();
    return {help.substr(0, comma), unit};
}

namespace {

std::size_t columns(const std::string& text) { return displayWidth(text); }

// With one curve per part no single part fits the heading, so the mode stands alone; otherwise the
// first source names the part.
std::string curveHeading(const SweepResult& sweep) {
    std::string text = sweep.mode;
    if (sweep.curveField != "part" && !sweep.sources.empty())
        text += " on " + sweep.sources[0].part;
    return text;
}

}  // namespace

// A note's points are pairs of curve index and point index. Points of one curve must stand next to
// each other in the note, because each unbroken run becomes one entry; a curve that came back
// later in the list would be named twice.
std::vector<std::string> sweepNoteLines(const SweepResult& sweep) {
    constexpr std::size_t kShown = 12;  // values named per curve
    std::vector<std::string> lines;
    const std::size_t all = sweep.pointCount();
    for (const SweepNote& note : sweep.notes) {
        std::string line = note.message + " (at ";
        // Comparing the counts is enough as long as a note lists a point no more than once.
        if (note.points.size() == all) {
            line += all == 1 ? "the point)" : "every point)";
            lines.push_back(std::move(line));
            continue;
        }
        std::size_t k = 0;
        bool firstCurve = true;
        while (k < note.points.size()) {
            const std::size_t curve = note.points[k].first;
            std::size_t end = k;
            // Afterwards the run is k to end - 1, and end - k is the number of this curve's points
            // in the note.
            while (end < note.points.size() && note.points[end].first == curve)
                ++end;
            if (!firstCurve)
                line += "; ";
            firstCurve = false;
            const SweepCurve& c = sweep.curves[curve];
            if (sweep.curves.size() > 1)
                line += c.label + ": ";
            if (end - k == c.points.size()) {
                line += "every point";
            } else {
                line += sweep.xField + "=";
                // With 15 points in the run, the loop stops after 12 values and the entry ends in
                // "and 3 more".
                for (std::size_t j = k; j < end && j < k + kShown; ++j) {
                    if (j > k)
                        line += ", ";
                    line += sweep.xTexts[note.points[j].second];
                }
                if (end - k > kShown)
                    line += " and " + std::to_string(end - k - kShown) + " more";
            }
            k = end;
        }
        lines.push_back(line + ")");
    }
    return lines;
}

void appendSweepText(std::string& out, const SweepResult& sweep) {
    const bool several = sweep.curves.size() > 1;
    out += "Sweep of " + sweep.xField + ": " + curveHeading(sweep);
    if (!sweep.family.empty())
        out += " (" + printable(sweep.family) + ")";
    // vccintV is a single voltage for the sweep, so it is left out of the heading when Vccint
    // itself varies along x or from curve to curve.
    if (sweep.xField != kVccintField && sweep.curveField != kVccintField) {
        out += ", Vccint ";
        appendReadable(out, sweep.vccintV);
        out += " V";
    }
    out += "\n\n";
    // The cells are collected as text first, because a column's width is known only after its last
    // row. The header is row 0 and is measured like the others.
    std::vector<std::vector<std::string>> table;
    std::vector<std::string> head;
    if (several)
        head.push_back(sweep.curveField);
    head.insert(head.end(), {sweep.xField, "Total", "Port A", "Port B", "Routing"});
    table.push_back(head);
    for (const SweepCurve& curve : sweep.curves) {
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            const SweepPoint& point = curve.points[i];
            std::vector<std::string> cells;
            // Must follow the same condition as the header cell: widths has one entry per header
            // cell, so a longer row would index past its end.
            if (several)
                cells.push_back(printable(sweep.curveField == "part" ? curve.part : curve.value));
            cells.push_back(sweep.xTexts[i]);
            for (const double watts : {point.power.totalW, point.power.portAW, point.power.portBW,
                                       point.power.routingW}) {
                cells.push_back(point.estimated ? powerCell(watts) : "-");
            }
            table.push_back(std::move(cells));
        }
    }
    std::vector<std::size_t> widths(head.size(), 0);
    for (const auto& row : table) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], columns(row[i]));
    }
    for (const auto& row : table) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                line += "  ";
            // Cannot wrap below zero, since widths holds the maximum over these same cells.
            const std::size_t pad = widths[i] - columns(row[i]);
            // Curve names are padded on the right; the other columns are padded on the left, so
            // that their last characters line up.
            const bool left = several && i == 0;
            if (!left)
                line.append(pad, ' ');
            line += row[i];
            if (left)
                line.append(pad, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + '\n';
    }
    const std::vector<std::string> notes = sweepNoteLines(sweep);
    if (!notes.empty()) {
        out += "\nMessages:\n";
        for (const std::string& line : notes)
            out += "  " + line + '\n';
    }
}

void appendSweepCsv(std::string& out, const SweepResult& sweep) {
    const bool several = sweep.curves.size() > 1;
    if (several)
        out += sweep.curveField + ",";
    out += sweep.xField;
    TessarelDesign::keys::appendCsvKeys(
        out,
        {TessarelDesign::keys::kTotalW, TessarelDesign::keys::kPortAW,
         TessarelDesign::keys::kPortBW, TessarelDesign::keys::kRoutingW},
        true);
    out += '\n';
    for (const SweepCurve& curve : sweep.curves) {
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            const SweepPoint& point = curve.points[i];
            if (several) {
                appendCsvField(out, sweep.curveField == "part" ? curve.part : curve.value);
                out += ',';
            }
            appendCsvField(out, sweep.xTexts[i]);
            for (const double watts : {point.power.totalW, point.power.portAW, point.power.portBW,
                                       point.power.routingW}) {
                out += ',';
                // The comma is already written, so a point without an estimate still fills its
                // columns: its row ends in ",,,,".
                if (point.estimated)
                    appendNumber(out, watts);
            }
            out += '\n';
        }
    }
}

// Builds the JSON text piece by piece. Each separating comma is written in front of an element
// other than the first, so none is left before a closing bracket.
void appendSweepJson(std::string& out, const SweepResult& sweep, const std::string& version) {
    RunSource source;
    source.version = version;
    source.parts = sweep.sources;
    out += "{\"mode\": \"" + sweep.mode + "\", \"family\": ";
    appendJsonString(out, sweep.family);
    out += ", \"vccint\": ";
    appendNumber(out, sweep.vccintV);
    out += ",\n \"source\": " + sourceJson(source).dump();
    out += ",\n \"vary\": ";
    appendJsonString(out, sweep.xField);
    out += ", \"curvesBy\": ";
    if (sweep.curveField.empty()) {
        out += "null";
    } else {
        appendJsonString(out, sweep.curveField);
    }
    out += ",\n \"curves\": [";
    for (std::size_t c = 0; c < sweep.curves.size(); ++c) {
        const SweepCurve& curve = sweep.curves[c];
        out += c == 0 ? "\n  {\"label\": " : ",\n  {\"label\": ";
        appendJsonString(out, curve.label);
        out += ", \"part\": ";
        appendJsonString(out, curve.part);
        out += ", \"value\": ";
        // A curve without a value of its own gets null, so the key is present in each curve.
        if (curve.value.empty()) {
            out += "null";
        } else {
            appendJsonString(out, curve.value);
        }
        out += ", \"points\": [";
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            const SweepPoint& point = curve.points[i];
            out += i == 0 ? "\n   {\"x\": " : ",\n   {\"x\": ";
            appendNumber(out, point.x);
            // keys and watts are matched by position through k, so a change to the order of one
            // needs the same change in the other.
            const std::string_view keys[] = {
                TessarelDesign::keys::kTotalW, TessarelDesign::keys::kPortAW,
                TessarelDesign::keys::kPortBW, TessarelDesign::keys::kRoutingW};
            const double watts[] = {point.power.totalW, point.power.portAW, point.power.portBW,
                                    point.power.routingW};
            for (int k = 0; k < 4; ++k) {
                out += ", \"";
                out += keys[k];
                out += "\": ";
                // null keeps the four keys in place and tells a missing estimate from a real 0 W.
                if (point.estimated) {
                    appendNumber(out, watts[k]);
                } else {
                    out += "null";
                }
            }
            out += '}';
        }
        out += curve.points.empty() ? "]}" : "\n  ]}";
    }
    out += sweep.curves.empty() ? "],\n \"messages\": [" : "\n ],\n \"messages\": [";
    for (std::size_t n = 0; n < sweep.notes.size(); ++n) {
        const SweepNote& note = sweep.notes[n];
        out += n == 0 ? "\n  {\"message\": " : ",\n  {\"message\": ";
        appendJsonString(out, note.message);
        out += ", \"points\": [";
        for (std::size_t k = 0; k < note.points.size(); ++k) {
            if (k > 0)
                out += ", ";
            // The curve number is the zero-based position in "curves" above. Both indices are used
            // without a range check, so the notes must belong to this same sweep.
            out += "{\"curve\": " + std::to_string(note.points[k].first) + ", \"x\": ";
            appendNumber(out, sweep.curves[note.points[k].first].points[note.points[k].second].x);
            out += '}';
        }
        out += "]}";
    }
    out += sweep.notes.empty() ? "]\n}\n" : "\n ]\n}\n";
}

// A single curve is drawn as four lines, total and its three portions; with several curves each
// one is drawn as one line of its total.
std::string sweepSvg(const SweepResult& sweep) {
    LineChart chart;
    const auto [name, unit] = fieldAxis(sweep.xField);
    chart.title = curveHeading(sweep) + ": power over " + name;
    chart.x = {name, unit, false};
    chart.y = {"Power per BRAM", "W", true};
    // NaN marks a missing value: the point keeps its x, and no false 0 W enters the series.
    const double gap = std::nan("");
    if (sweep.curves.size() == 1) {
        const SweepCurve& curve = sweep.curves[0];
        const char* const names[] = {"Total", "Port A", "Port B", "Routing"};
        // A series is one line, so the points are walked once per quantity; k picks the same place
        // in names and in watts.
        for (int k = 0; k < 4; ++k) {
            ChartSeries series{names[k], {}};
            for (const SweepPoint& point : curve.points) {
                const double watts[] = {point.power.totalW, point.power.portAW, point.power.portBW,
                                        point.power.routingW};
                series.points.push_back({point.x, point.estimated ? watts[k] : gap});
            }
            chart.series.push_back(std::move(series));
        }
    } else {
        chart.y.name = "Total power per BRAM";
        for (const SweepCurve& curve : sweep.curves) {
            ChartSeries series{curve.label, {}};
            for (const SweepPoint& point : curve.points) {
                series.points.push_back({point.x, point.estimated ? point.power.totalW : gap});
            }
            chart.series.push_back(std::move(series));
        }
    }
    return renderLineChart(chart);
}

}  // namespace TessarelImpl::report
