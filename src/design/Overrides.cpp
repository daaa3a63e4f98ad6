/*
 * Turns FIELD=VALUE and FIELD=FACTOR texts into an ordered list of changes, which is then replayed
 * on each row of a design; Vccint choices are parsed and described here too. Adding must be over
 * before the estimating threads start: they share one Overrides and call apply() at once, which
 * works only because it just reads. A refused text returns false with a message and adds no change
 * and no description.
 */
#include "tessarel/design/Overrides.h"

#include <charconv>
#include <cmath>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

// Splits "FIELD=VALUE" and finds the field; false with a message.
bool splitAssignment(std::string_view assignment, const char* what, Field& field,
                     std::string_view& value, std::string& error) {
    // The first '=' splits, so the value may itself hold '='; it may also be empty, which the
    // callers have to refuse.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        error = quoteForMessage(assignment) + " is not FIELD=" + what;
        return false;
    }
    const std::string_view name = assignment.substr(0, equals);
    value = assignment.substr(equals + 1);
    const std::optional<Field> found = findField(name);
    if (!found) {
        error = unknownFieldMessage("field", name);
        return false;
    }
    field = *found;
    return true;
}

// `factor` counts only when this returns true: "1.5x" may store 1.5 before the trailing text is
// refused.
bool parseFactor(std::string_view text, double& factor) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // std::from_chars takes no leading '+' or space itself.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), factor);
    // std::from_chars also reads "inf" and "nan", hence the finite check.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(factor);
}

}  // namespace

bool Overrides::addSet(std::string_view assignment, std::string& error) {
    Field field{};
    std::string_view value;
    if (!splitAssignment(assignment, "VALUE", field, value, error))
        return false;
    if (value.empty()) {
        error = std::string(fieldInfo(field).name) + " needs a value";
        return false;
    }
    if (!setFieldFromText(m_values, field, value, error))
        return false;
    m_items.push_back({field, false, 1.0});
    m_descriptions.push_back(std::string(fieldInfo(field).name) + "=" + std::string(value));
    return true;
}

bool Overrides::addScale(std::string_view assignment, std::string& error) {
    Field field{};
    std::string_view value;
    if (!splitAssignment(assignment, "FACTOR", field, value, error))
        return false;
    const FieldInfo& info = fieldInfo(field);
    // apply() dereferences `real` for every scale item without a check, so a field lacking it must
    // be stopped here.
    if (info.real == nullptr) {
        error = "only a clock or a rate can be scaled, not " + std::string(info.name);
        return false;
    }
    double factor = 0.0;
    if (!parseFactor(value, factor)) {
        error = "the factor " + quoteForMessage(value) + " of " + std::string(info.name) +
                " is not a number";
        return false;
    }
    if (factor < 0.0) {
        error = "the factor " + quoteForMessage(value) + " of " + std::string(info.name) +
                " is negative";
        return false;
    }
    m_items.push_back({field, true, factor});
    std::string text = std::string(info.name) + " x";
    appendNumber(text, factor);
    m_descriptions.push_back(std::move(text));
    return true;
}

// Changes take effect in the order given. Set values live once per field in m_values, so with a
// set to 100, a scale by 2 and a set to 300, the first set already copies 300; the last one still
// leaves 300.
void Overrides::apply(BramRow& row) const {
    for (const Item& item : m_items) {
        if (item.scale) {
            std::optional<double>& value = row.*fieldInfo(item.field).real;
            // A row without the value is scaled from the field's default and then holds it
            // explicitly: default 200 with factors 0.5 and 3 gives 100, then 300.
            value = value.value_or(defaultReal(item.field)) * item.factor;
        } else {
            copyField(m_values, row, item.field);
        }
    }
}

// `choice` is left as it was on failure, and the words match in any case. Whether a part accepts
// the volts is decided later, by Estimator::setVccint().
bool parseVccintChoice(std::string_view text, VccintChoice& choice, std::string& error) {
    const std::string lower = lowerCase(text);
    if (lower == "min" || lower == "max" || lower == "default") {
        choice.kind = lower == "min"   ? VccintChoice::Kind::Min
                      : lower == "max" ? VccintChoice::Kind::Max
                                       : VccintChoice::Kind::Default;
        return true;
    }
    double volts = 0.0;
    if (!parseFactor(text, volts)) {
        error = quoteForMessage(text) + " is neither a number of volts nor min, max or default";
        return false;
    }
    choice.kind = VccintChoice::Kind::Volts;
    choice.volts = volts;
    return true;
}

std::string describeVccintChoice(const VccintChoice& choice) {
    switch (choice.kind) {
        case VccintChoice::Kind::Min:
            return "min";
        case VccintChoice::Kind::Max:
            return "max";
        case VccintChoice::Kind::Default:
            return "default";
        case VccintChoice::Kind::Volts:
            break;
    }
    std::string text;
    appendNumber(text, choice.volts);
    return text + " V";
}

}  // namespace TessarelDesign
