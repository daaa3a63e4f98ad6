// A batch diff for people (a text table) and for programs (JSON).

#include "BatchDiff.h"

#include <cmath>
#include <cstdint>

#include "ChartScale.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/OutputKeys.h"

namespace TessarelImpl::report {

namespace {

namespace keys = TessarelDesign::keys;

std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Aligned columns, two blanks apart; the first `leftColumns` left-aligned.
void appendTable(std::string& out, const std::vector<std::vector<std::string>>& rows,
                 std::size_t leftColumns) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], columns(row[i]));
    }
    for (const auto& row : rows) {
        std::string line = "  ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t pad = widths[i] - columns(row[i]);
            if (i > 0)
                line += "  ";
            if (i >= leftColumns)
                line.append(pad, ' ');
            line += row[i];
            if (i < leftColumns)
                line.append(pad, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + '\n';
    }
}

std::string signedPower(double watts) {
    const std::string text = withUnit(watts, "W");
    return watts > 0.0 ? "+" + text : text;
}

// "+1.50 mW (+6.4%)", "+3.00 mW (new)".
std::string changeText(const PowerChange& change) {
    std::string text = signedPower(change.changeW());
    const std::optional<double> pct = change.changePct();
    if (pct) {
        text += " (";
        text += *pct > 0.0 ? "+" : "";
        text += fixedText(*pct, std::fabs(*pct) < 0.1 ? 3 : 1);
        text += "%)";
    }
    return text;
}

std::string lineText(const std::optional<BatchRow>& row) {
    return row ? std::to_string(row->line) : "";
}

std::string sourceText(const PartSource& source) {
    std::string text = source.deviceFile.empty() ? "no device file" : source.deviceFile;
    if (!source.sha256.empty())
        text += " sha256 " + source.sha256.substr(0, 12);
    text += ", Vccint " + TessarelDesign::readableNumber(source.vccintV) + " V";
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

nlohmann::ordered_json powerJson(const PowerChange& change) {
    nlohmann::ordered_json json;
    json["oldW"] = change.oldW;
    json["newW"] = change.newW;
    json["changeW"] = change.changeW();
    const std::optional<double> pct = change.changePct();
    json["changePct"] = pct ? nlohmann::ordered_json(*pct) : nlohmann::ordered_json();
    json["changed"] = change.changed;
    return json;
}

nlohmann::ordered_json rowJson(const std::optional<BatchRow>& row) {
    if (!row)
        return nullptr;
    return {{keys::kLine, row->line},
            {keys::kName, row->name},
            {keys::kCount, row->count},
            {keys::kMode, row->mode},
            {keys::kTotalW, row->totalW}};
}

nlohmann::ordered_json errorJson(const BatchError& error) {
    nlohmann::ordered_json json;
    json["line"] = error.line ? nlohmann::ordered_json(*error.line) : nlohmann::ordered_json();
    json["message"] = *error.message;
    return json;
}

nlohmann::ordered_json partJson(const std::optional<PartSource>& source) {
    if (!source)
        return nullptr;
    return {{"file", source->deviceFile},
            {"sha256", source->sha256.empty() ? nlohmann::ordered_json()
                                              : nlohmann::ordered_json(source->sha256)},
            {"vccint", source->vccintV}};
}

}  // namespace

std::string diffText(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel) {
    std::string out;
    if (diff.versionDiffers()) {
        out += "Tessarel version: " + (diff.oldVersion.empty() ? "unknown" : diff.oldVersion) +
               " -> " + (diff.newVersion.empty() ? "unknown" : diff.newVersion) + '\n';
    }
    if (diff.sourceMissing) {
        out +=
            "Device data: not compared (an output without \"source\"; it comes from an older "
            "tessarel)\n";
    }
    for (const DeviceChange& device : diff.devices) {
        if (!device.oldSource) {
            out += "Part " + device.part + " is new: " + sourceText(*device.newSource) + '\n';
        } else if (!device.newSource) {
            out += "Part " + device.part + " is no longer used (was " +
                   sourceText(*device.oldSource) + ")\n";
        } else {
            std::vector<std::string> what;
            if (device.dataDiffers)
                what.push_back("device data differ");
            if (device.vccintDiffers)
                what.push_back("Vccint differs");
            if (device.pathDiffers && !device.dataDiffers)
                what.push_back("same device data at another path");
            std::string list;
            for (const std::string& item : what)
                list += (list.empty() ? "" : ", ") + item;
            out += "Part " + device.part + ": " + list + '\n';
            out += "  old: " + sourceText(*device.oldSource) + '\n';
            out += "  new: " + sourceText(*device.newSource) + '\n';
        }
    }

    std::vector<std::vector<std::string>> changed{
        {"Name", "Line", "Mode", "Count", "Old", "New", "Change"}};
    std::vector<std::vector<std::string>> added{{"Name", "Line", "Mode", "Count", "Power"}};
    std::vector<std::vector<std::string>> removed = added;
    for (const RowChange& row : diff.rows) {
        if (row.kind == RowChange::Kind::Changed) {
            const BatchRow& a = *row.oldRow;
            const BatchRow& b = *row.newRow;
            changed.push_back(
                {row.name, a.line == b.line ? lineText(b) : lineText(a) + " -> " + lineText(b),
                 a.mode == b.mode ? b.mode : a.mode + " -> " + b.mode,
                 a.count == b.count ? std::to_string(b.count)
                                    : std::to_string(a.count) + " -> " + std::to_string(b.count),
                 withUnit(row.power.oldW, "W"), withUnit(row.power.newW, "W"),
                 row.power.changed ? changeText(row.power) : "within tolerance"});
        } else {
            const BatchRow& r = row.kind == RowChange::Kind::Added ? *row.newRow : *row.oldRow;
            (row.kind == RowChange::Kind::Added ? added : removed)
                .push_back({r.name, lineText(r), r.mode, std::to_string(r.count),
                            withUnit(r.totalW, "W")});
        }
    }
    if (changed.size() > 1) {
        out += "Changed rows (" + std::to_string(changed.size() - 1) + "):\n";
        appendTable(out, changed, 3);
    }
    if (added.size() > 1) {
        out += "Added rows (" + std::to_string(added.size() - 1) + "):\n";
        appendTable(out, added, 3);
    }
    if (removed.size() > 1) {
        out += "Removed rows (" + std::to_string(removed.size() - 1) + "):\n";
        appendTable(out, removed, 3);
    }
    const auto errors = [&](const char* title, const std::vector<BatchError>& list) {
        if (list.empty())
            return;
        out += std::string(title) + " (" + std::to_string(list.size()) + "):\n";
        for (const BatchError& error : list) {
            out += "  " +
                   (error.line ? "line " + std::to_string(*error.line) + ": " : std::string()) +
                   *error.message + '\n';
        }
    };
    errors("New errors", diff.errorsAdded);
    errors("Errors gone", diff.errorsRemoved);

    std::vector<std::vector<std::string>> totals{{"Mode", "Old", "New", "Change"}};
    for (const ModeChange& mode : diff.modes) {
        totals.push_back({mode.mode, withUnit(mode.power.oldW, "W"), withUnit(mode.power.newW, "W"),
                          mode.power.changed ? changeText(mode.power) : "="});
    }
    totals.push_back({"Total", withUnit(diff.total.oldW, "W"), withUnit(diff.total.newW, "W"),
                      diff.total.changed ? changeText(diff.total) : "="});
    out += "Power by mode, " + oldLabel + " -> " + newLabel + ":\n";
    appendTable(out, totals, 1);

    const std::size_t count = diff.changeCount();
    const std::string tolerance =
        "the tolerance of " + TessarelDesign::readableNumber(diff.tolerancePct) + "%";
    out += count == 0 ? "No change beyond " + tolerance + ".\n"
                      : plural(count, "change", "changes") + " beyond " + tolerance + ".\n";
    return out;
}

nlohmann::ordered_json diffJson(const BatchDiff& diff, const std::string& oldLabel,
                                const std::string& newLabel) {
    nlohmann::ordered_json json;
    json["old"] = {{"file", oldLabel}, {"tessarel", diff.oldVersion}};
    json["new"] = {{"file", newLabel}, {"tessarel", diff.newVersion}};
    json["tolerancePct"] = diff.tolerancePct;
    json["changes"] = diff.changeCount();
    nlohmann::ordered_json changed = nlohmann::ordered_json::array();
    nlohmann::ordered_json added = nlohmann::ordered_json::array();
    nlohmann::ordered_json removed = nlohmann::ordered_json::array();
    for (const RowChange& row : diff.rows) {
        if (row.kind == RowChange::Kind::Changed) {
            nlohmann::ordered_json item;
            item["name"] = row.name;
            item["old"] = rowJson(row.oldRow);
            item["new"] = rowJson(row.newRow);
            item["power"] = powerJson(row.power);
            changed.push_back(std::move(item));
        } else {
            (row.kind == RowChange::Kind::Added ? added : removed)
                .push_back(rowJson(row.kind == RowChange::Kind::Added ? row.newRow : row.oldRow));
        }
    }
    json["rows"] = {{"changed", std::move(changed)},
                    {"added", std::move(added)},
                    {"removed", std::move(removed)}};
    nlohmann::ordered_json modes = nlohmann::ordered_json::object();
    for (const ModeChange& mode : diff.modes)
        modes[mode.mode] = powerJson(mode.power);
    json["byMode"] = std::move(modes);
    json["total"] = powerJson(diff.total);
    nlohmann::ordered_json errorsAdded = nlohmann::ordered_json::array();
    nlohmann::ordered_json errorsRemoved = nlohmann::ordered_json::array();
    for (const BatchError& error : diff.errorsAdded)
        errorsAdded.push_back(errorJson(error));
    for (const BatchError& error : diff.errorsRemoved)
        errorsRemoved.push_back(errorJson(error));
    json["errors"] = {{"added", std::move(errorsAdded)}, {"removed", std::move(errorsRemoved)}};
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const DeviceChange& device : diff.devices) {
        devices.push_back({{"part", device.part},
                           {"old", partJson(device.oldSource)},
                           {"new", partJson(device.newSource)},
                           {"dataDiffers", device.dataDiffers},
                           {"vccintDiffers", device.vccintDiffers},
                           {"pathDiffers", device.pathDiffers}});
    }
    json["source"] = {{"compared", !diff.sourceMissing},
                      {"versionDiffers", diff.versionDiffers()},
                      {"devices", std::move(devices)}};
    return json;
}

}  // namespace TessarelImpl::report
