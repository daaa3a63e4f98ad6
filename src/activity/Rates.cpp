// The rates of a row from what a simulation gave, and their filling in.

#include "Activity.h"
#include "ClockRate.h"

namespace TessarelActivity {

namespace {

using TessarelDesign::Field;

bool found(const InstanceActivity& a, Role role) {
    return a.signals[static_cast<std::size_t>(role)].found;
}

// The inverse of the split in PortMap: port 1 and role 2 give 1 * 5 + 2 = 7, which is we_b.
Role roleOf(int port, int roleInPort) {
    return static_cast<Role>(port * kRolesPerPort + roleInPort);
}

// "no en_a" for the first missing role of `roles` of `port`, else "".
std::string missing(const InstanceActivity& a, int port, std::initializer_list<int> roles) {
    // Collects every missing role in the order asked for, as in "no en_a, no we_a"; empty when all
    // were found.
    std::string text;
    for (const int role : roles) {
        if (!found(a, roleOf(port, role)))
            text += std::string(text.empty() ? "no " : ", no ") + roleName(roleOf(port, role));
    }
    return text;
}

}  // namespace

// A rate is set only when its signals were found and there is something to divide by. An empty
// rate therefore means "not known", which fillRow() keeps apart from a measured 0.
Rates deriveRates(const InstanceActivity& a, double lengthSeconds) {
    Rates rates;
    std::optional<double>* clocks[2] = {&rates.clockAMhz, &rates.clockBMhz};
    std::optional<double>* enables[2] = {&rates.enableA, &rates.enableB};
    std::optional<double>* writes[2] = {&rates.writeRateA, &rates.writeRateB};
    std::uint64_t compared = 0;
    std::uint64_t changed = 0;
    for (int port = 0; port < 2; ++port) {
        const PortCounts& c = a.ports[static_cast<std::size_t>(port)];
        // Without its clock a port gives no rate at all, and its data bits stay out of the toggle
        // rate too.
        if (!found(a, roleOf(port, 0)))
            continue;
        if (lengthSeconds > 0.0)
            *clocks[port] = clockMhz(static_cast<double>(c.risingEdges), lengthSeconds);
        if (!found(a, roleOf(port, 1)))
            continue;
        // Only edges counted as enabled or disabled make up the base: 30 enabled and 10 disabled
        // give 0.75.
        const std::uint64_t known = c.enabledEdges + c.disabledEdges;
        if (known > 0)
            *enables[port] = static_cast<double>(c.enabledEdges) / static_cast<double>(known);
        const std::uint64_t knownWrites = c.writeEdges + c.readEdges;
        if (found(a, roleOf(port, 2)) && knownWrites > 0)
            *writes[port] = static_cast<double>(c.writeEdges) / static_cast<double>(knownWrites);
        // Bits are summed over both ports before dividing, so each port weighs by the bits it
        // compared: 8 changed of 16 and 0 of 48 give 8 / 64 = 0.125, not the mean 0.25.
        compared += c.bitsCompared;
        changed += c.bitsChanged;
    }
    if (compared > 0)
        rates.toggle = static_cast<double>(changed) / static_cast<double>(compared);
    return rates;
}

// Writes the known rates into the row and leaves its other fields as they were. The result has one
// entry per field, filled or not: clock, enable and write rate of each port, then the toggle rate.
std::vector<FieldFill> fillRow(const InstanceActivity& a, TessarelDesign::BramRow& row) {
    std::vector<FieldFill> fills;
    const auto fill = [&](Field field, const std::optional<double>& value, std::string reason) {
        FieldFill f{field, value.has_value(), {}};
        if (value) {
            row.*TessarelDesign::fieldInfo(field).real = *value;
        } else {
            // An instance that was not found outranks missing signals, which in turn outrank a
            // window without samples.
            f.reason = a.scopeFound ? (reason.empty() ? "no samples in the window" : reason)
                                    : "instance not in the simulation";
        }
        fills.push_back(std::move(f));
    };
    const Field clocks[2] = {Field::ClockAMhz, Field::ClockBMhz};
    const Field enables[2] = {Field::EnableA, Field::EnableB};
    const Field writes[2] = {Field::WriteRateA, Field::WriteRateB};
    const std::optional<double>* clockRates[2] = {&a.rates.clockAMhz, &a.rates.clockBMhz};
    const std::optional<double>* enableRates[2] = {&a.rates.enableA, &a.rates.enableB};
    const std::optional<double>* writeRates[2] = {&a.rates.writeRateA, &a.rates.writeRateB};
    for (int port = 0; port < 2; ++port) {
        // Each list names the signals that deriveRates() requires for that rate, so the reason
        // agrees with why it is empty.
        fill(clocks[port], *clockRates[port], missing(a, port, {0}));
        fill(enables[port], *enableRates[port], missing(a, port, {0, 1}));
        fill(writes[port], *writeRates[port], missing(a, port, {0, 1, 2}));
    }
    std::string toggleReason = missing(a, 0, {0, 1, 3, 4});
    const std::string portB = missing(a, 1, {0, 1, 3, 4});
    if (!portB.empty())
        toggleReason += (toggleReason.empty() ? "" : ", ") + portB;
    // Has to be the last fill, since the step below changes the reason through fills.back().
    fill(Field::Toggle, a.rates.toggle, toggleReason);
    // A toggle rate from one port's data alone is a rate, but not the row's:
    // it is filled and the missing signals still make the row incomplete.
    if (fills.back().filled && !toggleReason.empty()) {
        fills.back().reason = toggleReason;
    }
    return fills;
}

}  // namespace TessarelActivity
