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

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Fingerprint.h"

namespace TessarelImpl::report {

struct BatchRow {
    std::int64_t line = 0;  // CSV line or JSON index
    std::string name;
    std::int64_t count = 0;
    std::string mode;
    double totalW = 0.0;  // the row's count times one BRAM's power
};

struct BatchError {
    std::optional<std::int64_t> line;
    // Never null. The errors of an output that say the same share one text
    // (a run's errors mostly repeat a few messages).
    std::shared_ptr<const std::string> message;
};

struct ModeTotal {
    std::string mode;
    std::int64_t count = 0;
    double totalW = 0.0;
};

// What a diff reads from one batch output.
struct BatchOutput {
    std::string part;
    double vccintV = 0.0;
    bool hasSource = false;
    RunSource source;
    std::vector<BatchRow> rows;
    std::vector<BatchError> errors;
    std::vector<ModeTotal> byMode;  // in the output's order
    double totalW = 0.0;
};

// Reads a batch output; none, with the reason in `error` (out), for text that
// is not JSON or not a batch output. One pass, without a document tree: the
// memory is that of the rows and errors kept, not of the text.
std::optional<BatchOutput> readBatchOutput(const std::string& text, std::string& error);
std::optional<BatchOutput> readBatchOutput(std::istream& in, std::string& error);

struct PowerChange {
    double oldW = 0.0;
    double newW = 0.0;
    bool changed = false;  // beyond the tolerance
    double changeW() const { return newW - oldW; }
    std::optional<double> changePct() const;  // none from 0
};

struct RowChange {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Changed;
    std::string name;
    std::optional<BatchRow> oldRow;  // absent for Added
    std::optional<BatchRow> newRow;  // absent for Removed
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

struct BatchDiff {
    double tolerancePct = 0.0;
    std::vector<RowChange> rows;    // changed (new order), added (new order), removed (old order)
    std::vector<ModeChange> modes;  // every mode of either output
    PowerChange total;
    std::vector<BatchError> errorsAdded;
    std::vector<BatchError> errorsRemoved;
    std::string oldVersion, newVersion;
    bool sourceMissing = false;         // one of the outputs has no "source"
    std::vector<DeviceChange> devices;  // only those that differ somehow

    bool versionDiffers() const { return oldVersion != newVersion; }
    // The number of changes that make the outputs differ.
    std::size_t changeCount() const;
};

BatchDiff compareBatchOutputs(const BatchOutput& oldRun, const BatchOutput& newRun,
                              double tolerancePct);

// For people: what changed, then the totals and a closing line.
std::string diffText(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel);
// For scripts.
nlohmann::ordered_json diffJson(const BatchDiff& diff, const std::string& oldLabel,
                                const std::string& newLabel);

}  // namespace TessarelImpl::report
