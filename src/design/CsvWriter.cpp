// The CSV output of a batch run.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FormatWriters.h"
#include "tessarel/design/Explain.h"
#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

// Writes one header line and then one line per row. A row reaches the output either formatted here
// or as text that prepare made beforehand, and both go through formatRow, so the bytes are the
// same. The columns of begin and formatRow must stay in the same order: a column added to one has
// to be added to the other at the same place.
class CsvWriter final : public RowSink {
public:
    CsvWriter(OutputTarget& out, bool withInputs) : m_withInputs(withInputs), m_out(out) {}

    void begin(const BatchHeader&) override {
        std::string& b = m_out.buffer();
        b += kPositionKey;
        if (m_withInputs) {
            b += ',';
            appendInputsCsvHeader(b);
        } else {
            keys::appendCsvKeys(b, {keys::kName, keys::kCount, keys::kMode}, true);
        }
        keys::appendCsvKeys(b,
                            {keys::kPowerW, keys::kPortAW, keys::kPortBW, keys::kRoutingW,
                             keys::kTotalW, keys::kVccintA},
                            true);
        b += '\n';
        m_out.maybeFlush();
    }

    // Touches nothing but the given string and the constant m_withInputs, never the output, so it
    // can run on an estimating thread while another one writes.
    void prepare(const RowResult& row, std::string& out) const override { formatRow(out, row); }
    void row(const RowResult& row, std::string_view prepared) override {
        // Empty means that nobody prepared this row: a prepared one holds at least its line end.
        if (prepared.empty()) {
            formatRow(m_out.buffer(), row);
            m_out.maybeFlush();
        } else {
            m_out.write(prepared);
        }
    }
    bool textsSuffice() const override { return true; }
    // The texts already hold everything that CSV shows, so the totals are ignored.
    void rows(const RowTotals*, std::size_t, std::string_view prepared) override {
        m_out.write(prepared);
    }

private:
    void formatRow(std::string& b, const RowResult& row) const {
        appendInteger(b, row.position);
        b += ',';
        if (m_withInputs && row.inputs) {
            appendInputsCsv(b, *row.inputs);
        } else {
            appendCsvField(b, row.name);
            b += ',';
            appendInteger(b, row.count);
            b += ',';
            b += modeName(row.mode);
        }
        b += ',';
        // The four power values are for one BRAM, while row.totalW below is multiplied by the
        // count: 0.5 W with a count of 4 gives 0.5 here and 2 there.
        appendNumber(b, row.power.totalW);
        b += ',';
        appendNumber(b, row.power.portAW);
        b += ',';
        appendNumber(b, row.power.portBW);
        b += ',';
        appendNumber(b, row.power.routingW);
        b += ',';
        appendNumber(b, row.totalW);
        b += ',';
        appendNumber(b, row.vccintA());
        b += '\n';
    }

public:
    // A line that gave no row leaves no trace in the CSV.
    void problem(std::int64_t, std::string_view) override {}

    // Pushes out what is still buffered, so that a failure of the last write shows in an ok()
    // asked afterwards.
    void end(const BatchSummary&) override { m_out.flush(); }

    bool ok() const override { return !m_out.failed(); }

private:
    // What the estimating threads read on every row (with the table of
    // functions), then what the run writes on every row, on cache lines of
    // its own.
    const bool m_withInputs;
    alignas(64) OutputSink m_out;
};

}  // namespace

std::unique_ptr<RowSink> makeCsvWriter(OutputTarget& out, bool withInputs) {
    return std::make_unique<CsvWriter>(out, withInputs);
}

}  // namespace TessarelDesign
