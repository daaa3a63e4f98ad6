#include "BatchDiff.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>

#include "ChartScale.h"

namespace TessarelImpl::report {

namespace {

using Json = nlohmann::json;

const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Reads a number member; false when it is there but not a number. Absent
// members and JSON null (a power that was not finite) read as `fallback`.
template <typename T>
bool readNumber(const Json& object, const char* key, T& value, T fallback) {
    const Json* found = member(object, key);
    if (found == nullptr || found->is_null()) {
        value = fallback;
        return true;
    }
    if (!found->is_number())
        return false;
    value = found->get<T>();
    return true;
}

// The same for whole numbers: a number with a fraction or out of range is
// not one (JSON may hold 1e300 where a count belongs).
bool readInteger(const Json& object, const char* key, std::int64_t& value, std::int64_t fallback) {
    const Json* found = member(object, key);
    if (found == nullptr || found->is_null()) {
        value = fallback;
        return true;
    }
    if (found->is_number_integer() &&
        !(found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX)) {
        value = found->get<std::int64_t>();
        return true;
    }
    return false;
}

std::string textOf(const Json& object, const char* key) {
    const Json* found = member(object, key);
    return found != nullptr && found->is_string() ? found->get<std::string>() : "";
}

bool powerMoved(double oldW, double newW, double tolerancePct) {
    if (oldW == newW)
        return false;
    if (!std::isfinite(oldW) || !std::isfinite(newW) || oldW == 0.0 || tolerancePct <= 0.0)
        return true;
    // "Up to" the tolerance: a move of exactly 1 % stays within 1 %, however
    // the two powers round.
    return std::fabs(newW - oldW) > std::fabs(oldW) * tolerancePct / 100.0 * (1.0 + 1e-9);
}

PowerChange powerChange(double oldW, double newW, double tolerancePct) {
    return {oldW, newW, powerMoved(oldW, newW, tolerancePct)};
}

bool sameError(const BatchError& a, const BatchError& b) {
    return a.line == b.line && a.message == b.message;
}

// Errors of `from` that `other` lacks (as many times as they are missing).
std::vector<BatchError> missingErrors(const std::vector<BatchError>& from,
                                      const std::vector<BatchError>& other) {
    std::vector<bool> used(other.size(), false);
    std::vector<BatchError> missing;
    for (const BatchError& error : from) {
        bool found = false;
        for (std::size_t i = 0; i < other.size() && !found; ++i) {
            if (!used[i] && sameError(error, other[i]))
                used[i] = found = true;
        }
        if (!found)
            missing.push_back(error);
    }
    return missing;
}

// The parts of a run with their sources: from "source", else the run's part.
std::map<std::string, PartSource> partsOf(const BatchOutput& run) {
    std::map<std::string, PartSource> parts;
    if (run.hasSource && !run.source.parts.empty()) {
        for (const PartSource& part : run.source.parts)
            parts[part.part] = part;
    } else if (!run.part.empty()) {
        PartSource part;
        part.part = run.part;
        part.vccintV = run.vccintV;
        parts[run.part] = part;
    }
    return parts;
}

}  // namespace

std::optional<double> PowerChange::changePct() const {
    if (oldW == 0.0 || !std::isfinite(oldW) || !std::isfinite(newW))
        return std::nullopt;
    return (newW - oldW) / std::fabs(oldW) * 100.0;
}

std::optional<BatchOutput> readBatchOutput(const std::string& text, std::string& error) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        error = "not JSON (give the output of 'tessarel batch --format json')";
        return std::nullopt;
    }
    const Json* rows = member(json, "rows");
    const Json* total = member(json, "totalW");
    if (rows == nullptr || !rows->is_array() || total == nullptr) {
        error =
            "not an output of 'tessarel batch --format json' (it has no \"rows\" and \"totalW\")";
        return std::nullopt;
    }
    BatchOutput run;
    run.part = textOf(json, "part");
    if (!readNumber(json, "vccint", run.vccintV, 0.0) ||
        !readNumber(json, "totalW", run.totalW, 0.0)) {
        error = "\"vccint\" or \"totalW\" is not a number";
        return std::nullopt;
    }
    if (const Json* source = member(json, "source"); source != nullptr && source->is_object()) {
        run.hasSource = true;
        run.source = sourceFromJson(*source);
    }
    run.rows.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const Json& row = (*rows)[i];
        BatchRow parsed;
        parsed.name = textOf(row, "name");
        parsed.mode = textOf(row, "mode");
        if (!row.is_object() || !readInteger(row, "line", parsed.line, -1) ||
            !readInteger(row, "count", parsed.count, 0) ||
            !readNumber(row, "totalW", parsed.totalW, std::nan(""))) {
            error = "rows[" + std::to_string(i) + "] is not a row of a batch output";
            return std::nullopt;
        }
        run.rows.push_back(std::move(parsed));
    }
    if (const Json* errors = member(json, "errors"); errors != nullptr && errors->is_array()) {
        for (const Json& item : *errors) {
            BatchError parsed;
            parsed.message = textOf(item, "message");
            if (const Json* line = member(item, "line");
                line != nullptr && line->is_number_integer()) {
                parsed.line = line->get<std::int64_t>();
            }
            run.errors.push_back(std::move(parsed));
        }
    }
    if (const Json* byMode = member(json, "byMode"); byMode != nullptr && byMode->is_object()) {
        for (const auto& [mode, value] : byMode->items()) {
            ModeTotal parsed;
            parsed.mode = mode;
            if (!value.is_object() || !readInteger(value, "count", parsed.count, 0) ||
                !readNumber(value, "totalW", parsed.totalW, std::nan(""))) {
                error = "byMode." + mode + " is not a mode total";
                return std::nullopt;
            }
            run.byMode.push_back(std::move(parsed));
        }
    }
    return run;
}

std::size_t BatchDiff::changeCount() const {
    std::size_t count = rows.size() + errorsAdded.size() + errorsRemoved.size();
    for (const DeviceChange& device : devices) {
        if (!device.oldSource || !device.newSource || device.dataDiffers || device.vccintDiffers)
            ++count;
    }
    // Totals that moved without a row doing so (rounding of many small moves
    // within the tolerance) still count once.
    if (count == 0) {
        for (const ModeChange& mode : modes)
            count += mode.power.changed ? 1 : 0;
        if (count == 0 && total.changed)
            count = 1;
    }
    return count;
}

BatchDiff compareBatchOutputs(const BatchOutput& oldRun, const BatchOutput& newRun,
                              double tolerancePct) {
    BatchDiff diff;
    diff.tolerancePct = tolerancePct;

    // Rows: by name (the k-th of a name with the k-th), then the rest by line.
    std::unordered_map<std::string, std::deque<std::size_t>> oldByName;
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i)
        oldByName[oldRun.rows[i].name].push_back(i);
    std::vector<std::optional<std::size_t>> partner(newRun.rows.size());
    std::vector<bool> oldMatched(oldRun.rows.size(), false);
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        const auto found = oldByName.find(newRun.rows[i].name);
        if (found == oldByName.end() || found->second.empty())
            continue;
        partner[i] = found->second.front();
        oldMatched[found->second.front()] = true;
        found->second.pop_front();
    }
    std::unordered_map<std::int64_t, std::deque<std::size_t>> oldByLine;
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i) {
        if (!oldMatched[i])
            oldByLine[oldRun.rows[i].line].push_back(i);
    }
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        if (partner[i])
            continue;
        const auto found = oldByLine.find(newRun.rows[i].line);
        if (found == oldByLine.end() || found->second.empty())
            continue;
        partner[i] = found->second.front();
        oldMatched[found->second.front()] = true;
        found->second.pop_front();
    }

    std::vector<RowChange> added;
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        const BatchRow& row = newRun.rows[i];
        RowChange change;
        change.name = row.name;
        change.newRow = row;
        if (!partner[i]) {
            change.kind = RowChange::Kind::Added;
            change.power = {0.0, row.totalW, true};
            added.push_back(std::move(change));
            continue;
        }
        const BatchRow& old = oldRun.rows[*partner[i]];
        change.oldRow = old;
        change.power = powerChange(old.totalW, row.totalW, tolerancePct);
        if (change.power.changed || old.mode != row.mode || old.count != row.count) {
            diff.rows.push_back(std::move(change));
        }
    }
    for (RowChange& change : added)
        diff.rows.push_back(std::move(change));
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i) {
        if (oldMatched[i])
            continue;
        RowChange change;
        change.kind = RowChange::Kind::Removed;
        change.name = oldRun.rows[i].name;
        change.oldRow = oldRun.rows[i];
        change.power = {oldRun.rows[i].totalW, 0.0, true};
        diff.rows.push_back(std::move(change));
    }

    // Modes: the old output's order, then those that only the new one has.
    for (const ModeTotal& mode : oldRun.byMode)
        diff.modes.push_back({mode.mode, {mode.totalW, 0.0, false}});
    for (const ModeTotal& mode : newRun.byMode) {
        ModeChange* kept = nullptr;
        for (ModeChange& change : diff.modes) {
            if (change.mode == mode.mode)
                kept = &change;
        }
        if (kept == nullptr) {
            diff.modes.push_back({mode.mode, {0.0, mode.totalW, false}});
        } else {
            kept->power.newW = mode.totalW;
        }
    }
    for (ModeChange& mode : diff.modes)
        mode.power = powerChange(mode.power.oldW, mode.power.newW, tolerancePct);
    diff.total = powerChange(oldRun.totalW, newRun.totalW, tolerancePct);

    diff.errorsAdded = missingErrors(newRun.errors, oldRun.errors);
    diff.errorsRemoved = missingErrors(oldRun.errors, newRun.errors);

    diff.oldVersion = oldRun.source.version;
    diff.newVersion = newRun.source.version;
    diff.sourceMissing = !oldRun.hasSource || !newRun.hasSource;
    const std::map<std::string, PartSource> oldParts = partsOf(oldRun);
    const std::map<std::string, PartSource> newParts = partsOf(newRun);
    std::map<std::string, DeviceChange> devices;
    for (const auto& [name, source] : oldParts)
        devices[name].oldSource = source;
    for (const auto& [name, source] : newParts)
        devices[name].newSource = source;
    for (auto& [name, device] : devices) {
        device.part = name;
        if (device.oldSource && device.newSource) {
            const PartSource& a = *device.oldSource;
            const PartSource& b = *device.newSource;
            // Without fingerprints on both sides the data cannot be compared:
            // that is said (sourceMissing), not counted.
            device.dataDiffers = !diff.sourceMissing && a.sha256 != b.sha256;
            device.vccintDiffers = a.vccintV != b.vccintV;
            device.pathDiffers = a.deviceFile != b.deviceFile;
            if (!device.dataDiffers && !device.vccintDiffers && !device.pathDiffers)
                continue;
        }
        diff.devices.push_back(device);
    }
    return diff;
}

// ------------------------------------------------------------- output

namespace {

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
    text += ", Vccint " + shortestText(source.vccintV) + " V";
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
    return {{"line", row->line},
            {"name", row->name},
            {"count", row->count},
            {"mode", row->mode},
            {"totalW", row->totalW}};
}

nlohmann::ordered_json errorJson(const BatchError& error) {
    nlohmann::ordered_json json;
    json["line"] = error.line ? nlohmann::ordered_json(*error.line) : nlohmann::ordered_json();
    json["message"] = error.message;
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
                   error.message + '\n';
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
    const std::string tolerance = "the tolerance of " + shortestText(diff.tolerancePct) + "%";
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
