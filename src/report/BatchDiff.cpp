#include "BatchDiff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace TessarelImpl::report {

namespace {

using Json = nlohmann::json;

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

// Errors of `from` that `other` lacks (as many times as they are missing),
// in the order of `from`: one pass over each, whatever their number.
std::vector<BatchError> missingErrors(const std::vector<BatchError>& from,
                                      const std::vector<BatchError>& other) {
    const auto keyOf = [](const BatchError& error) {
        return std::make_pair(error.line.value_or(INT64_MIN), std::string_view(*error.message));
    };
    struct KeyHash {
        std::size_t operator()(const std::pair<std::int64_t, std::string_view>& key) const {
            return std::hash<std::string_view>()(key.second) ^
                   (std::hash<std::int64_t>()(key.first) * 0x9e3779b97f4a7c15u);
        }
    };
    // An error without a line and one on line INT64_MIN are told apart by
    // the count of each kind.
    std::unordered_map<std::pair<std::int64_t, std::string_view>, std::array<std::size_t, 2>,
                       KeyHash>
        available;
    available.reserve(other.size());
    for (const BatchError& error : other)
        ++available[keyOf(error)][error.line ? 1 : 0];
    std::vector<BatchError> missing;
    for (const BatchError& error : from) {
        const auto found = available.find(keyOf(error));
        std::size_t* left = found == available.end() ? nullptr : &found->second[error.line ? 1 : 0];
        if (left != nullptr && *left > 0) {
            --*left;
        } else {
            missing.push_back(error);
        }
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
    // Each key holds a queue of the old rows that have it, linked through
    // `next`: a few words per row, whatever the number of rows.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(oldRun.rows.size(), kNone);
    struct Queue {
        std::size_t head = kNone;
        std::size_t tail = kNone;
    };
    const auto push = [&](Queue& queue, std::size_t i) {
        if (queue.head == kNone) {
            queue.head = i;
        } else {
            next[queue.tail] = i;
        }
        queue.tail = i;
    };
    const auto pop = [&](Queue& queue) {
        const std::size_t i = queue.head;
        queue.head = next[i];
        return i;
    };
    std::unordered_map<std::string_view, Queue> oldByName;
    oldByName.reserve(oldRun.rows.size());
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i)
        push(oldByName[oldRun.rows[i].name], i);
    std::vector<std::optional<std::size_t>> partner(newRun.rows.size());
    std::vector<bool> oldMatched(oldRun.rows.size(), false);
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        const auto found = oldByName.find(newRun.rows[i].name);
        if (found == oldByName.end() || found->second.head == kNone)
            continue;
        partner[i] = pop(found->second);
        oldMatched[*partner[i]] = true;
    }
    oldByName = {};
    std::fill(next.begin(), next.end(), kNone);
    std::unordered_map<std::int64_t, Queue> oldByLine;
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i) {
        if (!oldMatched[i])
            push(oldByLine[oldRun.rows[i].line], i);
    }
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        if (partner[i])
            continue;
        const auto found = oldByLine.find(newRun.rows[i].line);
        if (found == oldByLine.end() || found->second.head == kNone)
            continue;
        partner[i] = pop(found->second);
        oldMatched[*partner[i]] = true;
    }
    oldByLine = {};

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
