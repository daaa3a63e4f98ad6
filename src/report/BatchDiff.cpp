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
// in the order of `from`, by their place in `from`: one pass over each,
// whatever their number. An error is its line (or none) and its message, the
// message told by its place among `other`'s distinct messages; the errors of
// `other` are counted in a table of open addressing.
std::vector<std::size_t> missingErrors(const BatchOutput& from, const BatchOutput& other) {
    constexpr std::uint32_t kNoMessage = static_cast<std::uint32_t>(-1);
    // `from`'s messages as `other`'s: the fewer distinct texts are indexed.
    std::vector<std::uint32_t> message(from.messages.size(), kNoMessage);
    {
        std::unordered_map<std::string_view, std::uint32_t> others;
        others.reserve(other.messages.size());
        for (std::uint32_t i = 0; i < other.messages.size(); ++i)
            others.emplace(other.messages[i], i);
        for (std::uint32_t i = 0; i < from.messages.size(); ++i) {
            const auto found = others.find(from.messages[i]);
            if (found != others.end())
                message[i] = found->second;
        }
    }
    struct Slot {
        std::int64_t line = 0;
        std::uint32_t message = kNoMessage;  // kNoMessage: a free slot
        bool hasLine = false;
        std::size_t left = 0;
    };
    std::size_t capacity = 16;
    while (capacity < other.errors.size() * 2)
        capacity *= 2;
    std::vector<Slot> slots(capacity);
    const auto find = [&](std::int64_t line, bool hasLine, std::uint32_t text) -> Slot& {
        std::size_t hash = static_cast<std::size_t>(line) * 0x9e3779b97f4a7c15u;
        hash ^= (static_cast<std::size_t>(text) << 1 | (hasLine ? 1 : 0)) * 0xc2b2ae3d27d4eb4fu;
        hash ^= hash >> 29;
        for (std::size_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
            Slot& slot = slots[i];
            if (slot.message == kNoMessage ||
                (slot.message == text && slot.hasLine == hasLine && slot.line == line))
                return slot;
        }
    };
    for (const BatchError& error : other.errors) {
        const std::int64_t line = error.line.value_or(0);
        Slot& slot = find(line, error.line.has_value(), error.message);
        slot.line = line;
        slot.message = error.message;
        slot.hasLine = error.line.has_value();
        ++slot.left;
    }
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < from.errors.size(); ++i) {
        const BatchError& error = from.errors[i];
        const std::uint32_t text = message[error.message];
        if (text != kNoMessage) {
            Slot& slot = find(error.line.value_or(0), error.line.has_value(), text);
            if (slot.message != kNoMessage && slot.left > 0) {
                --slot.left;
                continue;
            }
        }
        missing.push_back(i);
    }
    return missing;
}

// Old rows by name, each name with the queue of its rows (linked through
// `next`), in a table of open addressing: a few words per row. Each slot
// keeps its name's hash (made as the rows were read, on the reading
// threads), so that a probe reads a name only when the hashes
// agree, and the slots of the names a little ahead are fetched early: the
// rows come in nearly the same order in both outputs, the slots at random.
class RowsByName {
public:
    RowsByName(const BatchOutput& run, std::vector<std::size_t>& next) : m_run(run), m_next(next) {
        std::size_t capacity = 16;
        while (capacity < run.rows.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot{});
        for (std::size_t i = 0; i < run.rows.size(); ++i) {
            if (i + kAhead < run.rows.size())
                prefetch(run.rows[i + kAhead].nameHash);
            const std::size_t hash = run.rows[i].nameHash;
            Slot& slot = find(hash, run.name(i));
            if (slot.key == kNoRow) {
                slot.key = slot.head = i;
                slot.hash = hash;
            } else {
                m_next[slot.tail] = i;
            }
            slot.tail = i;
        }
    }

    void prefetch(std::size_t hash) const {
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }

    // The first old row of the name not taken yet, taken now; kNoRow if none.
    std::size_t take(std::size_t hash, std::string_view name) {
        Slot& slot = find(hash, name);
        if (slot.key == kNoRow || slot.head == kNoRow)
            return kNoRow;
        const std::size_t row = slot.head;
        slot.head = m_next[row];
        return row;
    }

    static constexpr std::size_t kAhead = 16;

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t key = kNoRow;  // a row of the name
        std::size_t head = kNoRow;
        std::size_t tail = kNoRow;
    };

    Slot& find(std::size_t hash, std::string_view name) {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.key == kNoRow || (slot.hash == hash && m_run.name(slot.key) == name))
                return slot;
        }
    }

    const BatchOutput& m_run;
    std::vector<std::size_t>& m_next;
    std::vector<Slot> m_slots;
};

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

BatchDiff compareBatchOutputs(BatchOutput oldRunIn, BatchOutput newRunIn, double tolerancePct) {
    BatchDiff diff;
    diff.oldRun = std::move(oldRunIn);
    diff.newRun = std::move(newRunIn);
    const BatchOutput& oldRun = diff.oldRun;
    const BatchOutput& newRun = diff.newRun;
    diff.tolerancePct = tolerancePct;

    // Rows: by name (the k-th of a name with the k-th), then the rest by line.
    std::vector<std::size_t> partner(newRun.rows.size(), kNoRow);
    std::vector<bool> oldMatched(oldRun.rows.size(), false);
    std::vector<std::size_t> next(oldRun.rows.size(), kNoRow);
    {
        RowsByName oldByName(oldRun, next);
        for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
            if (i + RowsByName::kAhead < newRun.rows.size())
                oldByName.prefetch(newRun.rows[i + RowsByName::kAhead].nameHash);
            partner[i] = oldByName.take(newRun.rows[i].nameHash, newRun.name(i));
            if (partner[i] != kNoRow)
                oldMatched[partner[i]] = true;
        }
    }
    struct Queue {
        std::size_t head = kNoRow;
        std::size_t tail = kNoRow;
    };
    std::fill(next.begin(), next.end(), kNoRow);
    std::unordered_map<std::int64_t, Queue> oldByLine;
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i) {
        if (oldMatched[i])
            continue;
        Queue& queue = oldByLine[oldRun.rows[i].line];
        if (queue.head == kNoRow) {
            queue.head = i;
        } else {
            next[queue.tail] = i;
        }
        queue.tail = i;
    }
    for (std::size_t i = 0; i < newRun.rows.size() && !oldByLine.empty(); ++i) {
        if (partner[i] != kNoRow)
            continue;
        const auto found = oldByLine.find(newRun.rows[i].line);
        if (found == oldByLine.end() || found->second.head == kNoRow)
            continue;
        partner[i] = found->second.head;
        found->second.head = next[partner[i]];
        oldMatched[partner[i]] = true;
    }
    oldByLine = {};
    next = {};

    // Room for every row that can change: the room never used takes no
    // memory, and growing would copy the changes again and again.
    diff.rows.reserve(newRun.rows.size() + oldRun.rows.size());
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        if (partner[i] == kNoRow)
            continue;
        const BatchRow& row = newRun.rows[i];
        const BatchRow& old = oldRun.rows[partner[i]];
        const PowerChange power = powerChange(old.totalW, row.totalW, tolerancePct);
        if (power.changed || oldRun.mode(old) != newRun.mode(row) || old.count != row.count)
            diff.rows.push_back({RowChange::Kind::Changed, partner[i], i, power});
    }
    for (std::size_t i = 0; i < newRun.rows.size(); ++i) {
        if (partner[i] == kNoRow)
            diff.rows.push_back(
                {RowChange::Kind::Added, kNoRow, i, {0.0, newRun.rows[i].totalW, true}});
    }
    partner = {};
    for (std::size_t i = 0; i < oldRun.rows.size(); ++i) {
        if (!oldMatched[i])
            diff.rows.push_back(
                {RowChange::Kind::Removed, i, kNoRow, {oldRun.rows[i].totalW, 0.0, true}});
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

    diff.errorsAdded = missingErrors(newRun, oldRun);
    diff.errorsRemoved = missingErrors(oldRun, newRun);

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
