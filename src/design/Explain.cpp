/*
 * Shows how a block RAM power figure was reached, as aligned text for people or as JSON for
 * programs. The terms arrive already calculated in a BramPowerTerms; the formulas are fixed
 * strings printed beside the stored results, so a change in the model's arithmetic has to be
 * repeated in these strings by hand. The text path gathers the rows of both ports, the routing and
 * the total in one Lines and prints them last, because the column widths depend on all of them.
 * The JSON path appends straight to the output string. Both stop early when nothing was
 * calculated.
 */
#include "tessarel/design/Explain.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Tessarel::BramPortTerms;
using Tessarel::BramPowerTerms;
using Tessarel::BramRoutingTerms;

// Shared by the text and the JSON output, so a new wording shows up in both. The switch has no
// default, which lets a compiler warn here when a rule is added to the enum.
const char* toggleRuleText(Tessarel::BRAM_TOGGLE_RULE rule) {
    switch (rule) {
        case Tessarel::TOGGLE_RULE_NONE:
            return "no family rule: k = 1";
        // As written, t = 0 gives 0.85, while t = 1 would give 0.33 x 0.693 + 0.85 = 1.079 and is
        // held at 1.
        case Tessarel::TOGGLE_RULE_LOG_CAP_1_00:
            return "k = ln(t + 1) x 0.33 + 0.85, at most 1 (corvane5, corvane6)";
        // Gives 2/3 at t = 0 and reaches 1 at t = 1.
        case Tessarel::TOGGLE_RULE_LINEAR:
            return "k = (t + 2) / 3 (corvane4)";
        case Tessarel::TOGGLE_RULE_LOG_CAP_0_95:
            return "k = ln(t + 1) x 0.33 + 0.88, below 0.95 (pelmora)";
    }
    // Reached only for a value outside the enumerators; the caller then still gets a valid, empty
    // string.
    return "";
}

const char* routingRuleText(Tessarel::BRAM_ROUTING_RULE rule) {
    switch (rule) {
        case Tessarel::ROUTING_RULE_BOTH_PORTS:
            return "both ports route";
        case Tessarel::ROUTING_RULE_PORT_B_ONLY:
            return "single-port mode: port A is not routed";
        case Tessarel::ROUTING_RULE_BOTH_PORTS_CLOCKED:
            return "both ports route, plus a term per clocked port (pelmora)";
    }
    return "";
}

// Model names may be null pointers; this turns them into "" before they go to printable or
// appendJsonString.
const char* text(const char* value) { return value != nullptr ? value : ""; }

std::string number(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

std::string integer(long long value) {
    std::string text;
    appendInteger(text, value);
    return text;
}

// Text lines of three cells: name, value, what it is and feeds.
struct Lines {
    // Three parallel columns: row i is cells[0][i], cells[1][i] and cells[2][i]. They stay equally
    // long because add pushes to all three, and appendTo indexes them on that assumption.
    std::vector<std::string> cells[3];
    void add(std::string name, std::string value, std::string meaning) {
        cells[0].push_back(std::move(name));
        cells[1].push_back(std::move(value));
        cells[2].push_back(std::move(meaning));
    }
    // A heading is recognised later by its empty value and empty meaning, so an ordinary row must
    // fill at least one of the two.
    void heading(std::string title) { add(std::move(title), "", ""); }
    // Works in two passes: the first finds the widest name and value, the second pads each row to
    // those widths.
    void appendTo(std::string& b) const {
        std::size_t widths[2] = {};
        for (std::size_t i = 0; i < cells[0].size(); ++i) {
            // Headings are left out of the measuring, otherwise a long title such as the routing
            // rule would push the value column far to the right.
            if (cells[1][i].empty() && cells[2][i].empty())
                continue;  // a heading
            widths[0] = std::max(widths[0], displayWidth(cells[0][i]));
            widths[1] = std::max(widths[1], displayWidth(cells[1][i]));
        }
        for (std::size_t i = 0; i < cells[0].size(); ++i) {
            b += cells[0][i];
            if (!(cells[1][i].empty() && cells[2][i].empty())) {
                // The subtraction is unsigned but cannot wrap, since this row took part in the
                // maximum. With a widest name of 13 columns, a name of 4 gets 13 - 4 + 2 = 11
                // blanks.
                b.append(widths[0] - displayWidth(cells[0][i]) + 2, ' ');
                // Padding goes before the value, so values are right-aligned while names and
                // meanings are left-aligned.
                b.append(widths[1] - displayWidth(cells[1][i]), ' ');
                b += cells[1][i];
                b += "  ";
                b += cells[2][i];
            }
            // Drops the blanks left when a meaning is empty. The loop stops at the line end of the
            // row before, so it does not eat into earlier rows.
            while (!b.empty() && b.back() == ' ')
                b.pop_back();
            b += '\n';
        }
    }
};

void portLines(Lines& lines, const char* title, const BramPortTerms& port) {
    lines.heading(title);
    // A port whose calculation stopped has no terms worth showing, so a single zero current stands
    // for the whole section.
    if (!port.calculated) {
        lines.add("  I", "0", "mA: the calculation stopped at an invalid mode");
        return;
    }
    // The row name may be null, and adding a null pointer to a std::string is undefined, hence the
    // test first.
    const std::string row = port.capacitanceRow != nullptr
                                ? std::string("device-data row ") + port.capacitanceRow
                                : std::string("no device-data row");
    // Two widths are shown because the one set and the one used for the table lookup can differ;
    // the capacitance rows below name the looked-up width.
    lines.add("  read width", integer(port.readWidthBits),
              "bits as set; looked up at " + integer(port.snappedReadWidthBits));
    lines.add("  write width", integer(port.writeWidthBits),
              "bits as set; looked up at " + integer(port.snappedWriteWidthBits));
    // A capacitance of 0 could be a real table value or a failed lookup; the suffix tells the
    // reader which it was.
    lines.add("  Cr", integer(port.readCap),
              "read capacitance: " + row + ", width " + integer(port.snappedReadWidthBits) +
                  (port.readCapFound ? "" : " (not in the row: 0)"));
    lines.add("  Cw", integer(port.writeCap),
              "write capacitance: " + row + ", width " + integer(port.snappedWriteWidthBits) +
                  (port.writeCapFound ? "" : " (not in the row: 0)"));
    lines.add("  Er", integer(port.eccReadCap), "ECC read addend, added to Cr");
    lines.add("  Ew", integer(port.eccWriteCap), "ECC write addend, added to Cw");
    lines.add("  s", number(port.scalingFactor), "scaling factor (BRAM_SCALING_FACTOR)");
    lines.add("  t", number(port.toggleRate), "toggle rate");
    lines.add("  k", number(port.toggleFactor),
              std::string("toggle factor: ") + toggleRuleText(port.toggleRule));
    lines.add("  V", number(port.vccintV), "Vccint, V");
    lines.add("  e", number(port.enableRate), "enable rate");
    lines.add("  f", number(port.clockMhz), "clock, MHz");
    lines.add("  w", number(port.writeRate), "write rate");
    // Example of the formula: w = 0.5, Cr = 1000, Cw = 2000, no ECC addends, s = V = k = e = 1 and
    // f = 100 give (500 + 1000) x 100 x 1e-6 = 0.15 mA, and so P = 0.00015 W.
    lines.add("  I", number(port.currentMa),
              "mA = ((1 - w) x (Cr + Er) x s + (Cw + Ew) x s x w) x V x k x e x f x 1e-6");
    lines.add("  P", number(port.powerW), "W = I x V / 1000");
}

void routingLines(Lines& lines, const BramRoutingTerms& routing) {
    lines.heading(std::string("Routing: ") + routingRuleText(routing.rule));
    // A read width of 18 counts as 18 + 8 = 26 routed bits. With port B only, the explanation says
    // 0 instead of the sum, which would contradict the printed value.
    lines.add(
        "  a", number(routing.routedBitsA),
        routing.rule == Tessarel::ROUTING_RULE_PORT_B_ONLY
            ? std::string("routed bits of port A: 0, not routed")
            : "routed bits of port A: read width " + integer(routing.readWidthABits) + " + 8");
    lines.add("  b", number(routing.routedBitsB),
              "routed bits of port B: read width " + integer(routing.readWidthBBits) + " + 8");
    lines.add("  fA", number(routing.clockAMhz), "port A clock, MHz");
    lines.add("  fB", number(routing.clockBMhz), "port B clock, MHz");
    lines.add("  eA", number(routing.enableRateA), "port A enable rate");
    lines.add("  eB", number(routing.enableRateB), "port B enable rate");
    lines.add("  t", number(routing.toggleRate), "toggle rate");
    lines.add("  scale", number(routing.scaleMwPerBitMhz), "mW per routed bit and MHz");
    // The clock terms enter the sum only under this rule. By the formula the cap of 0.125 holds up
    // to 99 MHz, where 12.5 / 100 is exactly 0.125; at 249 MHz the term is 0.05.
    if (routing.rule == Tessarel::ROUTING_RULE_BOTH_PORTS_CLOCKED) {
        lines.add("  cA", number(routing.clockTermAMw),
                  "mW = min(12.5 / (fA + 1), 0.125) when fA > 0, else 0");
        lines.add("  cB", number(routing.clockTermBMw),
                  "mW = min(12.5 / (fB + 1), 0.125) when fB > 0, else 0");
    }
    lines.add("  R", number(routing.routingMw),
              routing.rule == Tessarel::ROUTING_RULE_BOTH_PORTS_CLOCKED
                  ? "mW = (a x fA x eA + b x fB x eB) x t x scale + cA + cB"
                  : "mW = (a x fA x eA + b x fB x eB) x t x scale");
    lines.add("  V", number(routing.vccintV), "Vccint, V");
    lines.add("  P", number(routing.powerW), "W = R x V / 1000");
}

// Appends one complete object without a line end; the caller supplies the key before it and the
// comma after it. An uncalculated port still gets all its keys, with "calculated" false.
void portJson(std::string& b, const BramPortTerms& port) {
    b += "{\"calculated\": ";
    b += port.calculated ? "true" : "false";
    b += ", \"readWidthBits\": ";
    appendInteger(b, port.readWidthBits);
    b += ", \"writeWidthBits\": ";
    appendInteger(b, port.writeWidthBits);
    b += ", \"snappedReadWidthBits\": ";
    appendInteger(b, port.snappedReadWidthBits);
    b += ", \"snappedWriteWidthBits\": ";
    appendInteger(b, port.snappedWriteWidthBits);
    b += ", \"capacitanceRow\": ";
    if (port.capacitanceRow != nullptr) {
        appendJsonString(b, port.capacitanceRow);
    } else {
        b += "null";
    }
    b += ", \"readCapFound\": ";
    b += port.readCapFound ? "true" : "false";
    b += ", \"writeCapFound\": ";
    b += port.writeCapFound ? "true" : "false";
    // The table order is the key order in the output. The capacitances are cast to double so that
    // one loop can write all entries through appendNumber.
    const struct {
        const char* key;
        double value;
    } numbers[] = {{"readCap", static_cast<double>(port.readCap)},
                   {"writeCap", static_cast<double>(port.writeCap)},
                   {"eccReadCap", static_cast<double>(port.eccReadCap)},
                   {"eccWriteCap", static_cast<double>(port.eccWriteCap)},
                   {"scalingFactor", port.scalingFactor},
                   {"toggleRate", port.toggleRate},
                   {"toggleFactor", port.toggleFactor},
                   {"vccint", port.vccintV},
                   {"enableRate", port.enableRate},
                   {"clockMhz", port.clockMhz},
                   {"writeRate", port.writeRate},
                   {"currentMa", port.currentMa},
                   {"powerW", port.powerW}};
    for (const auto& entry : numbers) {
        b += ", \"";
        b += entry.key;
        b += "\": ";
        appendNumber(b, entry.value);
    }
    b += ", \"toggleRule\": ";
    appendJsonString(b, toggleRuleText(port.toggleRule));
    b += '}';
}

}  // namespace

// Appends to `b` and keeps what is already there. When nothing was calculated, no other term is
// read.
void appendExplainText(std::string& b, const BramPowerTerms& terms) {
    if (!terms.calculated) {
        b += "Nothing was calculated: the model has no part or capacitance table.\n";
        return;
    }
    b += "Explanation: mode ";
    b += printable(text(terms.bramMode));
    b += ", family ";
    b += printable(text(terms.familyName));
    b += ", ECC ";
    // The null test has to come before the look at the first character. Both null and empty print
    // as "none", whereas the JSON output gives an empty string.
    b += terms.eccConfigMode != nullptr && terms.eccConfigMode[0] != '\0'
             ? printable(terms.eccConfigMode)
             : "none";
    b += '\n';
    // One Lines for all sections, so that the columns of both ports, the routing and the total
    // line up.
    Lines lines;
    portLines(lines, "Port A", terms.portA);
    portLines(lines, "Port B", terms.portB);
    routingLines(lines, terms.routing);
    // With port A at 0.002 W, port B at 0.003 W and routing at 0.001 W, the single-port total is
    // 0.004 W and the other one 0.006 W.
    lines.add("Total", number(terms.totalW),
              terms.singlePort ? "W = routing + the larger port (single-port mode)"
                               : "W = port B + port A + routing");
    lines.appendTo(b);
}

void appendExplainJson(std::string& b, const BramPowerTerms& terms) {
    b += "{\"calculated\": ";
    b += terms.calculated ? "true" : "false";
    // Readers should test "calculated" first: in this case the object holds only that key and a
    // zero total.
    if (!terms.calculated) {
        b += ", \"totalW\": 0}";
        return;
    }
    b += ", \"mode\": ";
    appendJsonString(b, text(terms.bramMode));
    b += ", \"family\": ";
    appendJsonString(b, text(terms.familyName));
    b += ", \"ecc\": ";
    appendJsonString(b, text(terms.eccConfigMode));
    b += ", \"singlePort\": ";
    b += terms.singlePort ? "true" : "false";
    b += ",\n  \"portA\": ";
    portJson(b, terms.portA);
    b += ",\n  \"portB\": ";
    portJson(b, terms.portB);
    const BramRoutingTerms& r = terms.routing;
    b += ",\n  \"routing\": {\"rule\": ";
    appendJsonString(b, routingRuleText(r.rule));
    b += ", \"readWidthABits\": ";
    appendInteger(b, r.readWidthABits);
    b += ", \"readWidthBBits\": ";
    appendInteger(b, r.readWidthBBits);
    // Unlike the text output, the clock terms are written under every routing rule, so the set of
    // keys does not change with the rule.
    const struct {
        const char* key;
        double value;
    } numbers[] = {{"routedBitsA", r.routedBitsA},
                   {"routedBitsB", r.routedBitsB},
                   {"clockAMhz", r.clockAMhz},
                   {"clockBMhz", r.clockBMhz},
                   {"enableRateA", r.enableRateA},
                   {"enableRateB", r.enableRateB},
                   {"toggleRate", r.toggleRate},
                   {"scaleMwPerBitMhz", r.scaleMwPerBitMhz},
                   {"clockTermAMw", r.clockTermAMw},
                   {"clockTermBMw", r.clockTermBMw},
                   {"routingMw", r.routingMw},
                   {"vccint", r.vccintV},
                   {"powerW", r.powerW}};
    for (const auto& entry : numbers) {
        b += ", \"";
        b += entry.key;
        b += "\": ";
        appendNumber(b, entry.value);
    }
    // The first brace closes the routing object; the outer object is closed below without a line
    // end after it.
    b += "},\n  \"totalW\": ";
    appendNumber(b, terms.totalW);
    b += '}';
}

}  // namespace TessarelDesign
