#include "Sweep.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "ChartScale.h"
#include "SvgChart.h"

namespace tessarel::report {

namespace {

using namespace TessarelDesign;

constexpr const char* kVccint = "vccint";

bool isNumericKind(FieldKind kind) {
    return kind == FieldKind::Width || kind == FieldKind::ClockMhz || kind == FieldKind::Fraction;
}

// A field that a sweep can vary: a parameter of one BRAM (not the row's
// label, count or mode).
bool canVary(const FieldInfo& info) { return !info.batchOnly && info.field != Field::Mode; }

std::optional<double> parseNumber(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Digits after the decimal point of a plain number ("0.25" -> 2); -1 for an
// exponent form, whose values are not rounded.
int decimalsOf(std::string_view text) {
    if (text.find_first_of("eE") != std::string_view::npos)
        return -1;
    const std::size_t point = text.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The pieces of `text` between `separator`s, trimmed.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.push_back(trim(text.substr(0, at)));
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

}  // namespace

bool SweepValues::numeric() const {
    for (const double number : numbers) {
        if (!std::isfinite(number))
            return false;
    }
    return !numbers.empty();
}

const std::string& varyingFieldList(bool numbersOnly) {
    const auto list = [](bool numbers) {
        std::string text;
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldInfo& info = fieldInfo(static_cast<Field>(i));
            if (!canVary(info) || (numbers && !isNumericKind(info.kind)))
                continue;
            text += info.name;
            text += ", ";
        }
        return text + kVccint;
    };
    static const std::string all = list(false);
    static const std::string numbers = list(true);
    return numbersOnly ? numbers : all;
}

std::optional<SweepValues> parseVary(std::string_view spec, bool forCurves, std::string& error) {
    const std::string shown = "--vary " + printable(spec);
    const std::size_t equals = spec.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        error = shown + ": give FIELD=START:STOP:STEP or FIELD=V1,V2,...";
        return std::nullopt;
    }
    SweepValues values;
    values.field = std::string(spec.substr(0, equals));
    const std::string_view body = spec.substr(equals + 1);
    bool numericField = true;
    if (values.field != kVccint) {
        const std::optional<Field> field = findField(values.field);
        if (!field) {
            error = shown + ": unknown field '" + printable(values.field) +
                    "' (fields that can vary: " + varyingFieldList() + ")";
            return std::nullopt;
        }
        const FieldInfo& info = fieldInfo(*field);
        if (!canVary(info)) {
            error = shown + ": the field '" + values.field +
                    "' cannot vary (fields that can vary: " + varyingFieldList() + ")";
            return std::nullopt;
        }
        values.designField = field;
        numericField = isNumericKind(info.kind);
    }
    if (!numericField && !forCurves) {
        error = shown + ": " + values.field +
                " takes names, not numbers: vary it as the second --vary, one curve per value";
        return std::nullopt;
    }
    if (trim(body).empty()) {
        error = shown + ": no values";
        return std::nullopt;
    }

    if (body.find(':') != std::string_view::npos) {
        const std::vector<std::string_view> pieces = split(body, ':');
        if (pieces.size() != 3) {
            error = shown + ": a range is START:STOP:STEP";
            return std::nullopt;
        }
        if (!numericField) {
            error =
                shown + ": " + values.field + " takes names: list them (" + values.field + "=A,B)";
            return std::nullopt;
        }
        double numbers[3];
        for (int i = 0; i < 3; ++i) {
            const std::optional<double> number = parseNumber(pieces[i]);
            if (!number) {
                error = shown + ": '" + printable(pieces[i]) + "' is not a number";
                return std::nullopt;
            }
            numbers[i] = *number;
        }
        const double start = numbers[0], stop = numbers[1], step = numbers[2];
        if (step <= 0.0) {
            error = shown + ": the step must be greater than 0";
            return std::nullopt;
        }
        if (start > stop) {
            error = shown + ": the start " + std::string(pieces[0]) + " is beyond the stop " +
                    std::string(pieces[1]);
            return std::nullopt;
        }
        // A stop that the steps miss by rounding only is still reached.
        const double steps = std::floor((stop - start) / step * (1.0 + 1e-12) + 1e-9);
        if (!(steps < static_cast<double>(kMaxSweepPoints))) {
            error = shown + ": " +
                    (std::isfinite(steps) ? fixedText(steps + 1, 0) : std::string("too many")) +
                    " points; a sweep has at most " + std::to_string(kMaxSweepPoints) +
                    " (take a larger step)";
            return std::nullopt;
        }
        int decimals = 0;
        for (const std::string_view piece : pieces) {
            const int d = decimalsOf(piece);
            decimals = d < 0 || decimals < 0 ? -1 : std::max(decimals, d);
        }
        const double scale = decimals >= 0 ? std::pow(10.0, decimals) : 1.0;
        const std::size_t pointCount = static_cast<std::size_t>(steps) + 1;
        values.numbers.reserve(pointCount);
        values.texts.reserve(pointCount);
        for (std::size_t i = 0; i < pointCount; ++i) {
            double value = start + static_cast<double>(i) * step;
            // 0.1 + 2 * 0.1 is 0.30000000000000004: back to the inputs' decimals.
            if (decimals >= 0)
                value = std::round(value * scale) / scale;
            values.numbers.push_back(value);
            values.texts.push_back(shortestText(value));
        }
    } else {
        const std::vector<std::string_view> items = split(body, ',');
        if (items.size() > kMaxSweepPoints) {
            error = shown + ": " + std::to_string(items.size()) + " values; a sweep has at most " +
                    std::to_string(kMaxSweepPoints);
            return std::nullopt;
        }
        for (const std::string_view item : items) {
            if (item.empty()) {
                error = shown + ": an empty value in the list";
                return std::nullopt;
            }
            std::optional<double> number;
            if (numericField && !(number = parseNumber(item))) {
                error = shown + ": '" + printable(item) + "' is not a number";
                return std::nullopt;
            }
            values.numbers.push_back(number.value_or(std::nan("")));
            values.texts.emplace_back(item);
        }
    }

    // Every value as the field's own parser takes it, with its messages.
    if (values.designField) {
        BramRow scratch;
        for (const std::string& text : values.texts) {
            if (!setFieldFromText(scratch, *values.designField, text, error)) {
                error = shown + ": " + error;
                return std::nullopt;
            }
        }
    }
    return values;
}

std::size_t SweepResult::pointCount() const {
    std::size_t count = 0;
    for (const SweepCurve& curve : curves)
        count += curve.points.size();
    return count;
}

namespace {

// Applies one value of a sweep to the row or the environment. False when the
// environment refused the Vccint (the library has said why).
bool applyValue(const SweepValues& values, std::size_t index, BramRow& row, Estimator& estimator) {
    if (!values.designField)
        return estimator.setVccint(values.numbers[index]);
    std::string error;
    setFieldFromText(row, *values.designField, values.texts[index], error);  // checked by parseVary
    return true;
}

class NoteBook {
public:
    explicit NoteBook(std::vector<SweepNote>& notes) : m_notes(notes) {}
    void add(std::string_view messages, std::size_t curve, std::size_t point) {
        forEachMessageLine(messages, [&](std::string_view line) {
            const auto [found, inserted] = m_index.try_emplace(std::string(line), m_notes.size());
            if (inserted)
                m_notes.push_back({std::string(line), {}});
            m_notes[found->second].points.emplace_back(curve, point);
        });
    }

private:
    std::vector<SweepNote>& m_notes;
    std::unordered_map<std::string, std::size_t> m_index;
};

}  // namespace

std::optional<SweepResult> runSweep(const SweepRequest& request, Estimator& estimator,
                                    std::string& error) {
    SweepResult sweep;
    sweep.mode = modeName(request.row.mode);
    sweep.xField = request.x.field;
    sweep.xTexts = request.x.texts;
    sweep.curveField = request.curvePerPart ? "part" : request.curves ? request.curves->field : "";
    NoteBook notes(sweep.notes);

    const std::size_t curveCount = request.curvePerPart ? request.parts.size()
                                   : request.curves     ? request.curves->texts.size()
                                                        : 1;
    std::string openPart;
    for (std::size_t c = 0; c < curveCount; ++c) {
        SweepCurve curve;
        curve.part = request.curvePerPart ? request.parts[c] : request.parts.at(0);
        if (c == 0 || curve.part != openPart) {
            estimator.clearMessages();
            if (!estimator.openPart(curve.part)) {
                error = "part '" + printable(curve.part) +
                        "' is not on the device path; 'tessarel parts' lists the parts";
                return std::nullopt;
            }
            openPart = curve.part;
        }
        estimator.clearMessages();
        // The curve's own setting: a fixed Vccint that is refused leaves the
        // part's default (as estimate does); a varied one leaves no powers.
        bool curveUsable = true;
        if (request.vccintV)
            estimator.setVccint(*request.vccintV);
        BramRow row = request.row;
        if (request.curves && !request.curvePerPart) {
            curveUsable = applyValue(*request.curves, c, row, estimator);
            curve.value = request.curves->texts[c];
            curve.label = request.curves->field + "=" + curve.value;
        } else if (request.curvePerPart) {
            curve.label = curve.part;
        }
        const std::string curveMessages = estimator.messages();
        if (sweep.sources.size() < (request.curvePerPart ? c + 1 : 1)) {
            if (c == 0) {
                sweep.family = estimator.familyName();
                sweep.vccintV = estimator.vccint();
            }
            sweep.sources.push_back(describePart(estimator.partName(), estimator.vccint()));
        }
        const bool offered = estimator.offersMode(request.row.mode);
        const std::string unavailable =
            offered ? "" : estimator.unavailableModeMessage(request.row.mode) + "\n";

        curve.points.reserve(request.x.texts.size());
        BramRow pointRow;
        for (std::size_t i = 0; i < request.x.texts.size(); ++i) {
            SweepPoint point;
            point.x = request.x.numbers[i];
            pointRow = row;
            estimator.clearMessages();
            const bool usable = applyValue(request.x, i, pointRow, estimator) && curveUsable;
            if (usable && offered)
                point.estimated = estimator.estimate(pointRow, point.power);
            notes.add(curveMessages, c, i);
            notes.add(unavailable, c, i);
            notes.add(estimator.messages(), c, i);
            curve.points.push_back(point);
        }
        sweep.curves.push_back(std::move(curve));
    }
    estimator.clearMessages();
    return sweep;
}

std::pair<std::string, std::string> fieldAxis(const std::string& field) {
    if (field == kVccint)
        return {"Vccint", "V"};
    const std::optional<Field> found = findField(field);
    if (!found)
        return {field, ""};
    // The help reads "Port A clock, MHz (default 0)": name, unit, remark.
    const std::string help = fieldHelp(*found);
    const std::size_t comma = help.find(", ");
    if (comma == std::string::npos)
        return {help, ""};
    std::string unit = help.substr(comma + 2);
    unit = unit.substr(0, unit.find(" ("));
    if (unit == "fraction")
        unit.clear();
    return {help.substr(0, comma), unit};
}

// ------------------------------------------------------------- outputs

namespace {

std::size_t columns(const std::string& text) { return displayWidth(text); }

std::string curveHeading(const SweepResult& sweep) {
    std::string text = sweep.mode;
    if (sweep.curveField != "part" && !sweep.sources.empty())
        text += " on " + sweep.sources[0].part;
    return text;
}

}  // namespace

std::vector<std::string> sweepNoteLines(const SweepResult& sweep) {
    constexpr std::size_t kShown = 12;  // values named per curve
    std::vector<std::string> lines;
    const std::size_t all = sweep.pointCount();
    for (const SweepNote& note : sweep.notes) {
        std::string line = note.message + " (at ";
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
    if (sweep.xField != kVccint && sweep.curveField != kVccint) {
        out += ", Vccint ";
        appendNumber(out, sweep.vccintV);
        out += " V";
    }
    out += "\n\n";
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
            const std::size_t pad = widths[i] - columns(row[i]);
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
    out += sweep.xField + ",totalW,portAW,portBW,routingW\n";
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
                if (point.estimated)
                    appendNumber(out, watts);
            }
            out += '\n';
        }
    }
}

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
            const char* const keys[] = {"totalW", "portAW", "portBW", "routingW"};
            const double watts[] = {point.power.totalW, point.power.portAW, point.power.portBW,
                                    point.power.routingW};
            for (int k = 0; k < 4; ++k) {
                out += ", \"";
                out += keys[k];
                out += "\": ";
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
            out += "{\"curve\": " + std::to_string(note.points[k].first) + ", \"x\": ";
            appendNumber(out, sweep.curves[note.points[k].first].points[note.points[k].second].x);
            out += '}';
        }
        out += "]}";
    }
    out += sweep.notes.empty() ? "]\n}\n" : "\n ]\n}\n";
}

std::string sweepSvg(const SweepResult& sweep) {
    LineChart chart;
    const auto [name, unit] = fieldAxis(sweep.xField);
    chart.title = curveHeading(sweep) + ": power over " + name;
    chart.x = {name, unit, false};
    chart.y = {"Power per BRAM", "W", true};
    const double gap = std::nan("");
    if (sweep.curves.size() == 1) {
        const SweepCurve& curve = sweep.curves[0];
        const char* const names[] = {"Total", "Port A", "Port B", "Routing"};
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

}  // namespace tessarel::report
