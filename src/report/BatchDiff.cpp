#include "BatchDiff.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>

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

}  // namespace TessarelImpl::report
