/*
 * Turns text into what the readers look up or compute with: a hierarchical path into scope names,
 * such names into one key, and a time with its unit into seconds. scopeKey() joins names as they
 * are, so they must already be lower-cased, as splitInstancePath() leaves them.
 */
#include <charconv>
#include <cmath>

#include "Activity.h"
#include "NameText.h"

namespace TessarelActivity {

std::vector<std::string> splitInstancePath(std::string_view path) {
    std::vector<std::string> names;
    std::size_t i = 0;
    path = trimBlanks(path);
    while (i < path.size()) {
        std::string name;
        // Dots and slashes inside an escaped name belong to it. The blanks that end it are passed
        // over so that the separator behind them is next.
        if (path[i] == '\\') {
            ++i;
            while (i < path.size() && path[i] != ' ' && path[i] != '\t')
                name += path[i++];
            while (i < path.size() && (path[i] == ' ' || path[i] == '\t'))
                ++i;
        } else {
            while (i < path.size() && path[i] != '.' && path[i] != '/')
                name += path[i++];
        }
        // One separator goes with each name: "a..b" gives an empty name in the middle, while "a."
        // gives just "a".
        if (i < path.size() && (path[i] == '.' || path[i] == '/'))
            ++i;
        names.push_back(lowerCase(trimBlanks(name)));
    }
    return names;
}

std::string scopeKey(const std::vector<std::string>& names) {
    std::string key;
    for (const std::string& name : names) {
        key += name;
        key += kScopeEnd;
    }
    return key;
}

bool parseTime(std::string_view text, double& seconds, std::string& error) {
    text = trimBlanks(text);
    double value = 0.0;
    // Stops at the first character that is not part of the number, so "1.5ms" leaves "ms" for the
    // unit.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || !std::isfinite(value) || value < 0.0) {
        error = "'" + std::string(text) + "' is not a time (a number and a unit: 10us, 1.5ms)";
        return false;
    }
    const std::string unit = lowerCase(trimBlanks(
        std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end))));
    static const std::pair<const char*, double> kUnits[] = {
        {"s", 1.0}, {"ms", 1e-3}, {"us", 1e-6}, {"ns", 1e-9}, {"ps", 1e-12}, {"fs", 1e-15}};
    for (const auto& [name, scale] : kUnits) {
        if (unit == name) {
            seconds = value * scale;
            return true;
        }
    }
    // Zero is the same in every unit, so a bare "0" passes.
    if (unit.empty() && value == 0.0) {
        seconds = 0.0;
        return true;
    }
    error = "'" + std::string(text) + "' has no time unit (s, ms, us, ns, ps or fs)";
    return false;
}

}  // namespace TessarelActivity
