/*
 * Turns --vary texts into lists of values, then estimates one BRAM row at each of them, curve by
 * curve. A --vary is split into field and body, read as a range or a list, and its design-field
 * values are tried on a scratch row, so bad input is reported before a run starts. setVaried fills
 * the request that runSweep then walks, and runSweep relies on the checks made there. One
 * estimator serves the whole run and carries the open part, the Vccint and the pending messages
 * from step to step, so the order of its calls matters.
 */
#include "Sweep.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "ChartScale.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelImpl::report {

namespace {

using namespace TessarelDesign;

// Decides three things for a field: whether it can be the x axis, whether it accepts a range, and
// whether its list items must parse as numbers.
bool isNumericKind(FieldKind kind) {
    return kind == FieldKind::Width || kind == FieldKind::ClockMhz || kind == FieldKind::Fraction;
}

// A field that a sweep can vary: a parameter of one BRAM (not the row's
// label, count or mode).
bool canVary(const FieldInfo& info) { return !info.batchOnly && info.field != Field::Mode; }

// Accepts the text only when all of it is one finite number: "12abc" stops early and is refused,
// and so is an empty text. The finiteness test is needed because from_chars also reads "inf" and
// "nan".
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
    // The exponent is looked for first because counting would mislead: "1.5e-3" would give 4
    // digits after the point.
    if (text.find_first_of("eE") != std::string_view::npos)
        return -1;
    const std::size_t point = text.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

using TessarelText::trimSpacesAndTabs;

using TessarelText::splitTrimmed;

}  // namespace

// True only if there is at least one value and none is the NaN that readList stores for a name.
bool SweepValues::numeric() const {
    for (const double number : numbers) {
        if (!std::isfinite(number))
            return false;
    }
    return !numbers.empty();
}

// Both lists are built on the first call and kept for the life of the program, so the returned
// reference stays valid.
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
        // Each field left a trailing ", ", so the Vccint name closes the list without a separator
        // of its own, and is present even if no design field qualifies.
        return text + kVccintField;
    };
    static const std::string all = list(false);
    static const std::string numbers = list(true);
    return numbersOnly ? numbers : all;
}

namespace {

// The field of a --vary (`values.field`) as the sweep takes it, into
// `values.designField` (none for the Vccint); whether it is numeric into
// `numeric` (out). False with the reason in `error` (out).
bool findVaryField(const std::string& shown, SweepValues& values, bool& numeric,
                   std::string& error) {
    // The Vccint is not a design field: it returns early as numeric with `designField` left empty,
    // and that emptiness is what later sends its values to the estimator instead of the row.
    numeric = true;
    if (values.field == kVccintField)
        return true;
    const std::optional<Field> field = findField(values.field);
    if (!field) {
        error = shown + ": unknown field '" + printable(values.field) +
                "' (fields that can vary: " + varyingFieldList() + ")";
        return false;
    }
    const FieldInfo& info = fieldInfo(*field);
    if (!canVary(info)) {
        error = shown + ": the field '" + values.field +
                "' cannot vary (fields that can vary: " + varyingFieldList() + ")";
        return false;
    }
    values.designField = field;
    numeric = isNumericKind(info.kind);
    return true;
}

// "START:STOP:STEP" (`body`) as the values of a numeric field.
bool readRange(const std::string& shown, std::string_view body, bool numeric, SweepValues& values,
               std::string& error) {
    const std::vector<std::string_view> pieces = splitTrimmed(body, ':');
    if (pieces.size() != 3) {
        error = shown + ": a range is START:STOP:STEP";
        return false;
    }
    // Reached with a name field only for a second --vary, since parseVary has already turned such
    // a field away as the x axis.
    if (!numeric) {
        error = shown + ": " + values.field + " takes names: list them (" + values.field + "=A,B)";
        return false;
    }
    double numbers[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> number = parseNumber(pieces[i]);
        if (!number) {
            error = shown + ": '" + printable(pieces[i]) + "' is not a number";
            return false;
        }
        numbers[i] = *number;
    }
    const double start = numbers[0], stop = numbers[1], step = numbers[2];
    // With a positive step and a start not beyond the stop, the step count below cannot be
    // negative. Equal start and stop are allowed and give one point.
    if (step <= 0.0) {
        error = shown + ": the step must be greater than 0";
        return false;
    }
    if (start > stop) {
        error = shown + ": the start " + std::string(pieces[0]) + " is beyond the stop " +
                std::string(pieces[1]);
        return false;
    }
    // A stop that the steps miss by rounding only is still reached.
    const double steps = std::floor((stop - start) / step * (1.0 + 1e-12) + 1e-9);
    // Written as a negated "less than" so that an infinite quotient from a tiny step is caught
    // too, before the conversion to an integer. The limit itself is allowed: 99999 steps make
    // 100000 points.
    if (!(steps < static_cast<double>(kMaxSweepPoints))) {
        error = shown + ": " +
                (std::isfinite(steps) ? fixedText(steps + 1, 0) : std::string("too many")) +
                " points; a sweep has at most " + std::to_string(kMaxSweepPoints) +
                " (take a larger step)";
        return false;
    }
    // The finest of the three pieces sets the rounding: 1:2:0.25 has 0, 0 and 2 decimals, so
    // values are rounded to 2. One piece in exponent form turns rounding off for the whole range,
    // and -1 then sticks.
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
        // Each value is computed from the start, not from the previous value, so rounding errors
        // do not add up along the range.
        double value = start + static_cast<double>(i) * step;
        // 0.1 + 2 * 0.1 is 0.30000000000000004: back to the inputs' decimals.
        if (decimals >= 0)
            value = std::round(value * scale) / scale;
        values.numbers.push_back(value);
        values.texts.push_back(readableNumber(value));  // reads back as `value`
    }
    return true;
}

// "V1,V2,..." (`body`): numbers for a numeric field, names otherwise.
bool readList(const std::string& shown, std::string_view body, bool numeric, SweepValues& values,
              std::string& error) {
    const std::vector<std::string_view> items = splitTrimmed(body, ',');
    if (items.size() > kMaxSweepPoints) {
        error = shown + ": " + std::to_string(items.size()) + " values; a sweep has at most " +
                std::to_string(kMaxSweepPoints);
        return false;
    }
    for (const std::string_view item : items) {
        if (item.empty()) {
            error = shown + ": an empty value in the list";
            return false;
        }
        std::optional<double> number;
        if (numeric && !(number = parseNumber(item))) {
            error = shown + ": '" + printable(item) + "' is not a number";
            return false;
        }
        // A name is stored as NaN so that `numbers` and `texts` keep the same length and one index
        // serves both.
        values.numbers.push_back(number.value_or(std::nan("")));
        values.texts.emplace_back(item);
    }
    return true;
}

}  // namespace

std::optional<SweepValues> parseVary(std::string_view given, bool forCurves, std::string& error) {
    const std::string shown = "--vary " + printable(given);
    const std::size_t equals = given.find('=');
    // An equals sign in first place is refused as well, since it leaves no field name.
    if (equals == std::string_view::npos || equals == 0) {
        error = shown + ": give FIELD=START:STOP:STEP or FIELD=V1,V2,...";
        return std::nullopt;
    }
    SweepValues values;
    values.field = std::string(given.substr(0, equals));
    const std::string_view body = given.substr(equals + 1);
    bool numericField = true;
    if (!findVaryField(shown, values, numericField, error))
        return std::nullopt;
    // The x axis needs numbers to place its points, so names are accepted only where each value
    // becomes a curve.
    if (!numericField && !forCurves) {
        error = shown + ": " + values.field +
                " takes names, not numbers: vary it as the second --vary, one curve per value";
        return std::nullopt;
    }
    if (trimSpacesAndTabs(body).empty()) {
        error = shown + ": no values";
        return std::nullopt;
    }
    // A single colon anywhere makes the body a range, so "1:2,3" fails with the range message and
    // is not tried as a list.
    const bool range = body.find(':') != std::string_view::npos;
    if (range ? !readRange(shown, body, numericField, values, error)
              : !readList(shown, body, numericField, values, error))
        return std::nullopt;

    // Every value as the field's own parser takes it, with its messages.
    if (values.designField) {
        // The row is thrown away; only the outcome of each assignment counts. Vccint values skip
        // this test, so a refused voltage shows up only when runSweep applies it.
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

// Writes into `request` as it goes: a failure after the first --vary has parsed leaves `request.x`
// already replaced, so the request is fit for runSweep only when this returns true.
bool setVaried(SweepRequest& request, const std::vector<std::string>& vary, std::string& error) {
    if (vary.empty() || vary.size() > 2) {
        error =
            "give --vary FIELD=START:STOP:STEP (or FIELD=V1,V2,...), and at most one more --vary "
            "for curves";
        return false;
    }
    std::optional<SweepValues> x = parseVary(vary[0], false, error);
    if (!x)
        return false;
    request.x = std::move(*x);
    if (vary.size() == 2) {
        if (request.curvePerPart) {
            error = "a second --vary and --parts or --family both make curves: give one of them";
            return false;
        }
        request.curves = parseVary(vary[1], true, error);
        if (!request.curves)
            return false;
        // Both values would be written to the same field, and the x value, applied last, would
        // hide the curve's.
        if (request.curves->field == request.x.field) {
            error = "the two --vary name the same field '" + request.x.field + "'";
            return false;
        }
    }
    const bool varyVccint = request.x.field == kVccintField ||
                            (request.curves && request.curves->field == kVccintField);
    if (varyVccint && request.vccintV) {
        error = "--vccint fixes what --vary vccint varies: give one of them";
        return false;
    }
    // Must count curves as runSweep does, with curves per part taking precedence. The limit
    // applies to the product: 200 curves of 501 x values make 100200 points and are refused,
    // though each list alone would pass.
    const std::size_t curves = request.curvePerPart ? request.parts.size()
                               : request.curves     ? request.curves->texts.size()
                                                    : 1;
    if (curves * request.x.texts.size() > kMaxSweepPoints) {
        error = "the sweep has " + std::to_string(curves * request.x.texts.size()) +
                " points; it may have at most " + std::to_string(kMaxSweepPoints);
        return false;
    }
    return true;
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
    // The Vccint goes in as a number, a design field as text through the same setter that
    // parseVary tried it with. Only the one field changes, so a curve's value already in the row
    // survives.
    if (!values.designField)
        return estimator.setVccint(values.numbers[index]);
    std::string error;
    setFieldFromText(row, *values.designField, values.texts[index], error);  // checked by parseVary
    return true;
}

// Gathers messages line by line into the notes it was given, one note per distinct line in order
// of first appearance. It holds a reference, so that vector must outlive it, and nothing else may
// add or remove notes meanwhile, or the stored positions would no longer match.
class NoteBook {
public:
    explicit NoteBook(std::vector<SweepNote>& notes) : m_notes(notes) {}
    void add(std::string_view messages, std::size_t curve, std::size_t point) {
        forEachMessageLine(messages, [&](std::string_view line) {
            // The map holds positions, not pointers, because push_back may move the notes. The
            // size before the push is exactly the new note's position.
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
        // Without curves per part all curves use the first part; at() throws if the request has
        // none.
        curve.part = request.curvePerPart ? request.parts[c] : request.parts.at(0);
        // The part is opened again only when it differs from the one in use, so curves over a
        // second field share one opening.
        if (c == 0 || curve.part != openPart) {
            estimator.clearMessages();
            if (!estimator.openPart(curve.part)) {
                error = unknownPartMessage(curve.part);
                return std::nullopt;
            }
            openPart = curve.part;
        }
        // Drops what opening the part reported, so that the notes hold only messages from settings
        // and estimates.
        estimator.clearMessages();
        // The curve's own setting: a fixed Vccint that is refused leaves the
        // part's default (as estimate does); a varied one leaves no powers.
        bool curveUsable = true;
        if (request.vccintV)
            estimator.setVccint(*request.vccintV);
        // A fresh copy for each curve keeps one curve's value out of the next.
        BramRow row = request.row;
        if (request.curves && !request.curvePerPart) {
            curveUsable = applyValue(*request.curves, c, row, estimator);
            curve.value = request.curves->texts[c];
            curve.label = request.curves->field + "=" + curve.value;
        } else if (request.curvePerPart) {
            curve.label = curve.part;
        }
        // Copied now because each point clears the estimator's messages. The text is added again
        // at every point, so its note lists the whole curve.
        const std::string curveMessages = estimator.messages();
        // Adds one source per curve when each curve has its own part, otherwise a single one at
        // the first curve. The Vccint recorded here is read after the curve's setting and before
        // any x value changes it.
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
            // The x value is applied first, even on an unusable curve, so that its own messages
            // are still collected. A point that is not usable or not offered stays in the curve
            // with `estimated` false, which keeps points aligned with `xTexts`.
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
    // Leaves the caller's estimator without the last point's messages, which are already in the
    // notes.
    estimator.clearMessages();
    return sweep;
}

}  // namespace TessarelImpl::report
