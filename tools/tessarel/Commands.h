#pragma once

// The sub-commands of the tessarel program. Each returns the exit status:
// 0 success, 1 an estimate ran but reported problems, 2 usage errors or
// unusable input.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostDesign.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitUsage = 2;

// --device-path: replaces TESSAREL_DEVICE_PATH when given; entries that do
// not exist are named on standard error.
void applyDevicePath(const std::optional<std::string>& devicePath);

struct PartsOptions {
    std::optional<std::string> family;  // substring, letter case ignored
    OutputFormat format = OutputFormat::Text;
};
int runParts(const PartsOptions& options);

struct EstimateOptions {
    std::string part;
    std::optional<VccintChoice> vccint;
    BramRow row;  // mode and the given parameters
    OutputFormat format = OutputFormat::Text;
    bool report = false;
    bool explain = false;  // --explain
};
int runEstimate(const EstimateOptions& options);

// The design, --part, --vccint, --set, --scale, --with-inputs, --explain ROW
// and --sheet in RunOptions.
struct BatchOptions : RunOptions {
    OutputFormat format = OutputFormat::Text;  // --format
    std::optional<std::string> summaryFile;    // --summary FILE
    std::optional<std::string> output;         // -o FILE
    std::optional<std::string> html;           // --html FILE
    // What the run read besides `design`, which no output may replace
    // (--activity: the user's design and the simulation).
    std::vector<std::string> otherInputs;
    // Reads the design in place of readDesignFile() when set (--activity:
    // the filled design).
    DesignRead designRead;
};
// --jobs at most.
inline constexpr int kMaxJobs = TessarelDesign::kMaxJobs;
int runBatch(const BatchOptions& options);

struct CheckDevicesOptions {
    std::vector<std::string> paths;  // empty: the device path
};
int runCheckDevices(const CheckDevicesOptions& options);

struct DiffOptions {
    std::string oldPath;
    std::string newPath;
    double tolerancePct = 0.0;
    OutputFormat format = OutputFormat::Text;
};
// 0 nothing changed beyond the tolerance, 1 something did, 2 unusable input.
int runDiff(const DiffOptions& options);

struct SweepOptions {
    std::vector<std::string> parts;  // one, or one curve each
    bool curvePerPart = false;
    std::optional<double> vccint;       // V
    BramRow row;                        // mode and the fixed parameters
    std::vector<std::string> vary;      // FIELD=START:STOP:STEP or FIELD=V1,V2,...
    std::string format = "text";        // text, csv, json or svg
    std::optional<std::string> svg;     // --svg FILE
    std::optional<std::string> output;  // -o FILE
};
int runSweep(const SweepOptions& options);

// The "source" of JSON outputs: this program's version and the open part's
// device data.
nlohmann::ordered_json runSource(const Estimator& estimator);

}  // namespace TessarelImpl::host
