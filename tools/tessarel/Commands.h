#pragma once

// The sub-commands of the tessarel program. Each returns the exit status:
// 0 success, 1 an estimate ran but reported problems, 2 usage errors or
// unusable input.

#include <optional>
#include <string>
#include <vector>

#include "HostDesign.h"


namespace tessarel::host {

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
    std::optional<double> vccint;  // V
    BramRow row;                   // mode and the given parameters
    OutputFormat format = OutputFormat::Text;
    bool report = false;
};
int runEstimate(const EstimateOptions& options);

struct BatchOptions {
    std::string design;  // path, "-" for standard input
    std::optional<std::string> part;
    std::optional<double> vccint;  // V
    OutputFormat format = OutputFormat::Text;
    std::optional<std::string> output;  // -o FILE
};
int runBatch(const BatchOptions& options);

struct CheckDevicesOptions {
    std::vector<std::string> paths;  // empty: the device path
};
int runCheckDevices(const CheckDevicesOptions& options);

}  // namespace tessarel::host
