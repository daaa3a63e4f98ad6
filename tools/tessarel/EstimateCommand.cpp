// tessarel estimate: one BRAM on one part.

#include <algorithm>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "Estimator.h"
#include "Formatting.h"

namespace tessarel::host {

namespace {

void forwardToStderr(Estimator& estimator) {
    forEachMessageLine(estimator.messages(), [](std::string_view line) { Console::instance().error(line); });
    estimator.clearMessages();
}

void writeJson(const EstimateOptions& options, Estimator& estimator, const BramPower& power,
               const std::string& messages, const std::string& report) {
    std::string b = "{\"part\": ";
    appendJsonString(b, options.part);
    b += ", \"family\": ";
    appendJsonString(b, estimator.familyName());
    b += ", \"vccint\": ";
    appendNumber(b, estimator.vccint());
    b += ",\n \"source\": ";
    b += runSource(estimator).dump();
    b += ",\n \"line\": null, \"name\": null, \"count\": 1, \"mode\": \"";
    b += modeName(options.row.mode);
    b += "\",\n \"powerW\": ";
    appendNumber(b, power.totalW);
    b += ", \"portAW\": ";
    appendNumber(b, power.portAW);
    b += ", \"portBW\": ";
    appendNumber(b, power.portBW);
    b += ", \"routingW\": ";
    appendNumber(b, power.routingW);
    b += ", \"totalW\": ";
    appendNumber(b, power.totalW);
    b += ",\n \"messages\": [";
    bool first = true;
    forEachMessageLine(messages, [&](std::string_view line) {
        if (!first) b += ", ";
        first = false;
        appendJsonString(b, line);
    });
    b += ']';
    if (options.report) {
        b += ",\n \"report\": ";
        appendJsonString(b, report);
    }
    b += "}\n";
    std::fwrite(b.data(), 1, b.size(), stdout);
}

void writeText(const EstimateOptions& options, Estimator& estimator, const BramPower& power,
               const std::string& report) {
    std::string b = "Part       ";
    b += printable(options.part);
    b += " (";
    b += printable(estimator.familyName());
    b += "), Vccint ";
    appendNumber(b, estimator.vccint());
    b += " V\nMode       ";
    b += modeName(options.row.mode);
    b += '\n';
    // The powers right-aligned on their numbers, one-letter units padded.
    const struct {
        const char* label;
        double watts;
        const char* after;
    } lines[] = {{"Power      ", power.totalW, " per BRAM"},
                 {"  port A   ", power.portAW, ""},
                 {"  port B   ", power.portBW, ""},
                 {"  routing  ", power.routingW, ""}};
    std::string cells[4];
    std::size_t width = 0;
    for (int i = 0; i < 4; ++i) {
        cells[i] = formatPower(lines[i].watts);
        if (cells[i].size() >= 2 && cells[i][cells[i].size() - 2] == ' ') cells[i] += ' ';
        width = std::max(width, displayWidth(cells[i]));
    }
    for (int i = 0; i < 4; ++i) {
        b += lines[i].label;
        b.append(width - displayWidth(cells[i]), ' ');
        b += cells[i];
        if (lines[i].after[0] != '\0' && b.back() == ' ') b.pop_back();
        b += lines[i].after;
        while (b.back() == ' ') b.pop_back();
        b += '\n';
    }
    if (options.report) {
        b += "\n";
        b += report;
    }
    std::fwrite(b.data(), 1, b.size(), stdout);
}

}  // namespace

int runEstimate(const EstimateOptions& options) {
    Console& console = Console::instance();
    Estimator estimator;
    if (!estimator.openPart(options.part)) {
        forwardToStderr(estimator);
        console.error("part '" + printable(options.part) +
                      "' is not on the device path; 'tessarel parts' lists the parts");
        return kExitUsage;
    }
    forwardToStderr(estimator);
    bool problems = false;
    if (options.vccint && !estimator.setVccint(*options.vccint)) {
        forwardToStderr(estimator);
        problems = true;
    }
    BramPower power;
    if (!estimator.estimate(options.row, power)) {
        console.error(std::string("mode ") + modeName(options.row.mode) + " is not available on part " +
                      printable(options.part) + " (its modes: " + estimator.availableModeList() + ")");
        return kExitProblems;
    }
    const std::string messages = estimator.messages();
    estimator.clearMessages();
    std::string report;
    if (options.report) {
        estimator.printReport();
        report = estimator.messages();
        estimator.clearMessages();
    }
    problems = problems || !messages.empty();
    if (options.format == OutputFormat::Json) {
        writeJson(options, estimator, power, messages, report);
    } else {
        forEachMessageLine(messages, [&](std::string_view line) { console.error(line); });
        writeText(options, estimator, power, report);
    }
    if (std::fflush(stdout) != 0) {
        console.error("cannot write the output");
        return kExitUsage;
    }
    return problems ? kExitProblems : kExitOk;
}

}  // namespace tessarel::host
