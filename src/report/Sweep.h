#pragma once

// A sweep: one BRAM estimated over a range of one field (a clock, a rate,
// the toggle rate, a width, or the Vccint), as one curve, one curve per value
// of a second field, or one curve per part. Fields are the design library's
// (their names, parsing and messages); "vccint" is the environment's.
//
// Library messages raised at some points are kept once each, with the points
// they concern. The outputs are in SweepOutput.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Fingerprint.h"
#include "tessarel/Design.h"

namespace TessarelImpl::report {

// The name under which a sweep varies the environment's Vccint.
inline constexpr const char* kVccintField = "vccint";

// At most this many points along the varied field.
inline constexpr std::size_t kMaxSweepPoints = 100000;

// The values of one --vary.
struct SweepValues {
    std::string field;                                 // design field name, or "vccint"
    std::optional<TessarelDesign::Field> designField;  // none for vccint
    std::vector<std::string> texts;                    // each value, as given or made
    std::vector<double> numbers;                       // NaN where a value is a name
    bool numeric() const;
};

// "FIELD=START:STOP:STEP" or "FIELD=V1,V2,..."; none with the reason in
// `error` (out): a field that cannot vary, a step of 0, a start beyond the
// stop, more than kMaxSweepPoints points, a value the field does not take.
// A range needs a numeric field; a list of names serves for curves only
// (`forCurves`).
std::optional<SweepValues> parseVary(std::string_view given, bool forCurves, std::string& error);

// The fields that can vary, for messages: "width, ..., toggle, vccint";
// with `numbersOnly` those that can be an x axis.
const std::string& varyingFieldList(bool numbersOnly = false);

struct SweepRequest {
    std::vector<std::string> parts;  // one; several with curvePerPart
    bool curvePerPart = false;
    TessarelDesign::BramRow row;    // the mode and the fixed parameters
    std::optional<double> vccintV;  // the fixed Vccint; none: each part's default
    SweepValues x;
    std::optional<SweepValues> curves;  // a second --vary
};

struct SweepPoint {
    double x = 0.0;
    bool estimated = false;  // false: no powers (mode not offered, Vccint refused)
    TessarelDesign::BramPower power;
};

struct SweepCurve {
    std::string label;  // "cv5m40-2", "toggle=0.25"; "" for the only curve
    std::string part;
    std::string value;  // of the second field; "" otherwise
    std::vector<SweepPoint> points;
};

struct SweepNote {
    std::string message;
    std::vector<std::pair<std::size_t, std::size_t>> points;  // (curve, point)
};

struct SweepResult {
    std::string mode;
    std::string family;    // of the first part
    double vccintV = 0.0;  // of the first curve before any point (V)
    std::string xField;
    std::string curveField;  // "part", the second field, or ""
    std::vector<std::string> xTexts;
    std::vector<SweepCurve> curves;
    std::vector<SweepNote> notes;  // in the order first seen
    std::vector<PartSource> sources;
    std::size_t pointCount() const;
};

// Parses `vary` (one --vary, or two: the second for curves) into the x
// values and curves of `request`, whose parts, curve per part and Vccint are
// set; false with the reason in `error` (out): no --vary or more than two, a
// second one beside curves per part or on the same field, a fixed Vccint
// that is also varied, or more than kMaxSweepPoints points in all.
bool setVaried(SweepRequest& request, const std::vector<std::string>& vary, std::string& error);

// Runs the sweep with `estimator`; none with `error` (out) when a part is not
// on the device path.
std::optional<SweepResult> runSweep(const SweepRequest& request,
                                    TessarelDesign::Estimator& estimator, std::string& error);

}  // namespace TessarelImpl::report
