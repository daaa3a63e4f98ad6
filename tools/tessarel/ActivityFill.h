#pragma once

// A design's activity fields filled from a simulation: the design's text is
// rewritten in its own format, every other column and key kept, and the
// coverage is reported on standard error and, when asked, as JSON. A
// workbook is not rewritten: its sheet's rows are filled as they are read.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Activity.h"
#include "tessarel/design/Reader.h"

namespace TessarelImpl::host {

struct ActivityFillOptions {
    std::string simulation;  // the VCD or SAIF file
    std::string design;      // the design file ("-" standard input)
    std::string sheet;       // a workbook's sheet (--sheet); empty: the first design sheet
    TessarelActivity::PortMap ports;
    TessarelActivity::TimeWindow window;
    std::optional<std::string> reportJson;  // --report-json FILE
    int threads = 0;                        // that read a large VCD; 0: every CPU
};

// Fills the design's rows into `filled` (its whole text): a CSV or JSON
// design in its own format, a workbook's sheet as a CSV design (`*asCsv` is
// then set), the workbook itself left as it is. Returns the exit status: 0
// every row filled, 1 a row not filled completely (or, in a workbook, a bad
// row left out), 2 unusable input (reported; `filled` is then empty).
int fillDesignActivity(const ActivityFillOptions& options, std::string& filled,
                       bool* asCsv = nullptr);

// `batch --activity`: the design filled into a copy of the same file name in
// a temporary directory, which the batch then reads; removed with the object.
// A workbook is read from its own file, each row of its sheet given the
// fields that the simulation filled for it.
class FilledDesignCopy {
public:
    FilledDesignCopy() = default;
    ~FilledDesignCopy();
    FilledDesignCopy(const FilledDesignCopy&) = delete;
    FilledDesignCopy& operator=(const FilledDesignCopy&) = delete;
    // The status of fillDesignActivity(); 2 also when the copy cannot be
    // written (reported).
    int make(const ActivityFillOptions& options);
    // The file that the run reads: the copy, or the workbook.
    const std::string& path() const { return m_path; }
    // Reads the filled design into `sink`, as readDesignFile() reads path().
    TessarelDesign::ReadResult read(TessarelDesign::DesignSink& sink,
                                    const TessarelDesign::ReadProgress& progress,
                                    const TessarelDesign::DesignReadOptions& options) const;

    // What the simulation gave one row of a workbook.
    struct RowFill {
        TessarelDesign::BramRow row;                // the filled row
        std::vector<TessarelDesign::Field> fields;  // the fields it filled
    };

private:
    std::string m_directory;
    std::string m_path;
    bool m_workbook = false;
    std::map<std::int64_t, RowFill> m_fills;  // a workbook's, by the rows' positions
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
