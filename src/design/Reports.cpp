/*
 * Turns a finished BRAM power estimate or a list of device parts into JSON or aligned plain text.
 * The part list comes from the device database, optionally narrowed by family, and then goes to
 * either of the two part writers; the estimate writers read a filled-in report instead. The
 * writers append to the caller's string without clearing it, so output can be built up in pieces.
 */
#include "tessarel/design/Reports.h"

#include <algorithm>

#include "tessarel/design/Explain.h"
#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

// The family filter is a case-insensitive substring match, so "tex" would keep a family called
// "Vortex". With no filter the database list is returned whole.
std::vector<TessarelDeviceDb::PartInfo> listParts(const std::optional<std::string>& family) {
    std::vector<TessarelDeviceDb::PartInfo> parts = TessarelDeviceDb::listParts();
    if (family) {
        const std::string wanted = lowerCase(*family);
        // remove_if moves the kept parts forward in their original order; erase then drops the
        // leftover tail.
        parts.erase(std::remove_if(parts.begin(), parts.end(),
                                   [&](const TessarelDeviceDb::PartInfo& part) {
                                       return lowerCase(part.family).find(wanted) ==
                                              std::string::npos;
                                   }),
                    parts.end());
    }
    return parts;
}

// Each optional member brings its own leading comma, so leaving one out keeps the JSON valid. The
// object stays open until the last append.
void appendEstimateJson(std::string& b, const EstimateReport& estimate) {
    appendJsonOpening(b, estimate.part, estimate.family, estimate.vccint, estimate.source);
    b += ",\n \"line\": null, \"name\": null, \"count\": 1, \"mode\": \"";
    b += modeName(estimate.mode);
    b += "\",\n ";
    appendJsonPowers(b, estimate.power, estimate.power.totalW);
    b += ", \"vccintA\": ";
    // Current is power over voltage: 0.019 W at 0.95 V gives 0.02 A. A zero or negative voltage
    // reports 0 instead of dividing.
    appendNumber(b, estimate.vccint > 0.0 ? estimate.power.totalW / estimate.vccint : 0.0);
    b += ",\n ";
    appendJsonMessages(b, estimate.messages);
    if (!estimate.notes.empty()) {
        b += ",\n \"notes\": [";
        bool first = true;
        forEachMessageLine(estimate.notes, [&](std::string_view line) {
            if (!first)
                b += ", ";
            // Captured by reference, so the flag carries over between callback calls and only the
            // first note goes without a comma.
            first = false;
            appendJsonString(b, line);
        });
        b += ']';
    }
    if (estimate.explain != nullptr) {
        b += ",\n \"explain\": ";
        appendExplainJson(b, *estimate.explain);
    }
    if (estimate.report != nullptr) {
        b += ",\n \"report\": ";
        appendJsonString(b, *estimate.report);
    }
    b += "}\n";
}

void appendEstimateText(std::string& b, const EstimateReport& estimate) {
    b += "Part       ";
    b += printable(estimate.part);
    b += " (";
    b += printable(estimate.family);
    b += "), Vccint ";
    appendNumber(b, estimate.vccint);
    b += " V\nMode       ";
    b += modeName(estimate.mode);
    b += '\n';
    // The powers right-aligned on their numbers, one-letter units padded.
    const struct {
        const char* label;
        double watts;
        const char* after;
    } lines[] = {{"Power      ", estimate.power.totalW, " per BRAM"},
                 {"  port A   ", estimate.power.portAW, ""},
                 {"  port B   ", estimate.power.portBW, ""},
                 {"  routing  ", estimate.power.routingW, ""}};
    std::string cells[4];
    std::size_t width = 0;
    // All cells are formatted before any is written, because the padding depends on the widest
    // one.
    for (int i = 0; i < 4; ++i) {
        cells[i] = powerCell(lines[i].watts);
        width = std::max(width, displayWidth(cells[i]));
    }
    for (int i = 0; i < 4; ++i) {
        b += lines[i].label;
        // The width is the maximum over these same cells, so the unsigned subtraction cannot wrap.
        // A 5-column cell under a width of 7 gets two spaces.
        b.append(width - displayWidth(cells[i]), ' ');
        b += cells[i];
        // The suffix starts with its own space, so one padding space is dropped to avoid a double
        // gap.
        if (lines[i].after[0] != '\0' && b.back() == ' ')
            b.pop_back();
        b += lines[i].after;
        while (b.back() == ' ')
            b.pop_back();
        b += '\n';
    }
    forEachMessageLine(estimate.notes, [&](std::string_view line) {
        b += "Note: ";
        b += printable(line);
        b += '\n';
    });
    if (estimate.explain != nullptr) {
        b += '\n';
        appendExplainText(b, *estimate.explain);
    }
    if (estimate.report != nullptr) {
        b += "\n";
        b += *estimate.report;
    }
}

void appendPartsJson(std::string& b, const std::vector<TessarelDeviceDb::PartInfo>& parts) {
    b += "[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const TessarelDeviceDb::PartInfo& part = parts[i];
        b += i == 0 ? "\n " : ",\n ";
        b += "{\"part\": ";
        appendJsonString(b, part.name);
        b += ", \"family\": ";
        appendJsonString(b, part.family);
        b += ", \"device\": ";
        appendJsonString(b, part.device);
        b += ", \"speedGrade\": ";
        appendJsonString(b, part.speedGrade);
        b += ", \"file\": ";
        appendJsonString(b, part.file);
        b += '}';
    }
    // An empty list yields "[]" on one line.
    b += parts.empty() ? "]\n" : "\n]\n";
}

void appendPartsText(std::string& b, const std::vector<TessarelDeviceDb::PartInfo>& parts) {
    constexpr int kColumns = 5;
    struct Row {
        std::string cells[kColumns];
    };
    std::vector<Row> rows;
    // The header is an ordinary row, so its titles count towards the column widths.
    rows.push_back({{"Part", "Family", "Device", "Speed grade", "File"}});
    for (const TessarelDeviceDb::PartInfo& part : parts) {
        // Cells are made printable before measuring, so the widths match the text actually
        // written.
        rows.push_back({{printable(part.name), printable(part.family), printable(part.device),
                         printable(part.speedGrade), printable(part.file)}});
    }
    std::size_t widths[kColumns] = {};
    for (const Row& row : rows) {
        for (int i = 0; i < kColumns; ++i)
            widths[i] = std::max(widths[i], displayWidth(row.cells[i]));
    }
    for (const Row& row : rows) {
        for (int i = 0; i < kColumns; ++i) {
            b += row.cells[i];
            // Columns are two spaces apart: "Part" in a 10-wide column gets 8. The last column is
            // left unpadded to avoid trailing blanks.
            if (i < kColumns - 1)
                b.append(widths[i] - displayWidth(row.cells[i]) + 2, ' ');
        }
        b += '\n';
    }
}

}  // namespace TessarelDesign
