#pragma once

// The three outputs of `tessarel batch`. JSON and CSV are written row by row
// as the rows are estimated; the text table needs its column widths first,
// so it keeps its rows in a spool file until the end. Nothing grows in
// memory with the number of rows.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "BramParams.h"
#include "DesignReader.h"
#include "Estimator.h"

namespace tessarel::host {

enum class OutputFormat { Text, Csv, Json };

struct BatchHeader {
    std::string design;  // the design file as given
    DesignFormat designFormat = DesignFormat::Csv;
    std::string part;
    std::string family;
    double vccint = 0.0;  // V
    std::string source;   // JSON object: version and device-data fingerprints
};

struct RowReport {
    std::int64_t position;  // CSV line or JSON index
    std::string_view name;
    std::int64_t count;
    Tessarel::BRAM_MODE mode;
    BramPower power;             // one instance
    double totalW;               // count times power.totalW
    std::string_view messages;   // what the library printed for the row
};

struct ModeTotal {
    std::int64_t count = 0;  // BRAMs
    double totalW = 0.0;
};

struct BatchSummary {
    ModeTotal byMode[kModeCount];
    std::int64_t count = 0;  // BRAMs in the total
    double totalW = 0.0;
    std::int64_t rows = 0;               // rows estimated
    std::int64_t problems = 0;           // bad rows and design problems
    std::int64_t rowsWithMessages = 0;

    void add(const RowReport& row);
};

class BatchWriter {
public:
    virtual ~BatchWriter() = default;
    virtual void begin(const BatchHeader& header) = 0;
    virtual void row(const RowReport& row) = 0;
    virtual void problem(std::int64_t position, std::string_view message) = 0;
    virtual void end(const BatchSummary& summary) = 0;
    // False when the output could not be written completely.
    virtual bool ok() const = 0;
};

std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format, std::FILE* out);

}  // namespace tessarel::host
