#pragma once

// A design's activity fields filled from a simulation: the design's text is
// rewritten in its own format, every other column and key kept, and the
// coverage is reported on standard error and, when asked, as JSON.

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Activity.h"

namespace TessarelImpl::host {

struct ActivityFillOptions {
    std::string simulation;  // the VCD or SAIF file
    std::string design;      // the design file ("-" standard input)
    TessarelActivity::PortMap ports;
    TessarelActivity::TimeWindow window;
    std::optional<std::string> reportJson;  // --report-json FILE
};

// Fills the design's rows into `filled` (its whole text). Returns the exit
// status: 0 every row filled, 1 a row not filled completely, 2 unusable input
// (reported; `filled` is then empty).
int fillDesignActivity(const ActivityFillOptions& options, std::string& filled);

// `batch --activity`: the design filled into a copy of the same file name in
// a temporary directory, which the batch then reads; removed with the object.
class FilledDesignCopy {
public:
    FilledDesignCopy() = default;
    ~FilledDesignCopy();
    FilledDesignCopy(const FilledDesignCopy&) = delete;
    FilledDesignCopy& operator=(const FilledDesignCopy&) = delete;
    // The status of fillDesignActivity(); 2 also when the copy cannot be
    // written (reported).
    int make(const ActivityFillOptions& options);
    const std::string& path() const { return m_path; }

private:
    std::string m_directory;
    std::string m_path;
};

// The options that name the port signals, the window and the report, as
// given on the command line (`activity`, and `batch --activity`).
struct ActivityOptionTexts {
    std::vector<std::string> ports;
    std::string portsFile;
    std::string from;
    std::string to;
    std::string reportJson;
};
bool addActivityOptions(CLI::App* app, ActivityOptionTexts& texts);
// Parses them into `options`; false with a message on standard error.
bool activityOptionsOf(const ActivityOptionTexts& texts, ActivityFillOptions& options);

}  // namespace TessarelImpl::host
