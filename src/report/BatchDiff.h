#pragma once

// The comparison of two outputs of `tessarel batch --format json`: rows
// added, removed and changed (matched by name, then by line), the change of
// every mode's total and of the whole, errors that appeared or went away, and
// whether the two ran on other device data, Vccint or version.
//
// A power counts as changed when it moved by more than the tolerance, in
// percent of the old value (any move at all from 0, or with tolerance 0).
// A changed mode or count of a row, another part, another Vccint, other device
// data (their SHA-256) and errors that differ count as changes too; another
// Tessarel version or another path of the same device data is reported but
// changes nothing by itself.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchOutput.h"
#include "Fingerprint.h"

namespace TessarelImpl::report {

struct PowerChange {
    double oldW = 0.0;
    double newW = 0.0;
    bool changed = false;  // beyond the tolerance
    double changeW() const { return newW - oldW; }
    std::optional<double> changePct() const;  // none from 0
};

inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

struct RowChange {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Changed;
    std::size_t oldRow = kNoRow;  // in the old output's rows; kNoRow for Added
    std::size_t newRow = kNoRow;  // in the new output's; kNoRow for Removed
    PowerChange power;
};

struct ModeChange {
    std::string mode;
    PowerChange power;
};

struct DeviceChange {
    std::string part;
    std::optional<PartSource> oldSource;  // absent: the part was not used before
    std::optional<PartSource> newSource;
    bool dataDiffers = false;  // SHA-256 differ (or one is unknown)
    bool vccintDiffers = false;
    bool pathDiffers = false;  // reported only
};

// The diff keeps the two outputs and tells its rows and errors by their
// place in them.
struct BatchDiff {
    BatchOutput oldRun, newRun;
    double tolerancePct = 0.0;
    std::vector<RowChange> rows;    // changed (new order), added (new order), removed (old order)
    std::vector<ModeChange> modes;  // every mode of either output
    PowerChange total;
    std::vector<std::size_t> errorsAdded;    // in the new output's errors
    std::vector<std::size_t> errorsRemoved;  // in the old output's
    std::string oldVersion, newVersion;
    bool sourceMissing = false;         // one of the outputs has no "source"
    std::vector<DeviceChange> devices;  // only those that differ somehow

    bool versionDiffers() const { return oldVersion != newVersion; }
    // The row's name: the new one's, the old one's for a removed row.
    std::string_view name(const RowChange& row) const {
        return row.newRow != kNoRow ? newRun.name(row.newRow) : oldRun.name(row.oldRow);
    }
    const BatchError& errorAdded(std::size_t i) const { return newRun.errors[errorsAdded[i]]; }
    const BatchError& errorRemoved(std::size_t i) const { return oldRun.errors[errorsRemoved[i]]; }
    // The number of changes that make the outputs differ.
    std::size_t changeCount() const;
};

BatchDiff compareBatchOutputs(BatchOutput oldRun, BatchOutput newRun, double tolerancePct);

// Where a report goes as it is written, a piece at a time; false stops it.
using DiffSink = std::function<bool(std::string_view)>;

// For people: what changed, then the totals and a closing line.
bool writeDiffText(const BatchDiff& diff, const std::string& oldLabel, const std::string& newLabel,
                   const DiffSink& sink);
std::string diffText(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel);
// For scripts: the JSON document, with a closing newline.
bool writeDiffJson(const BatchDiff& diff, const std::string& oldLabel, const std::string& newLabel,
                   const DiffSink& sink);
std::string diffJson(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel);

}  // namespace TessarelImpl::report
