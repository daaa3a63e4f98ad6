/*
 * Appends the opening, power and message pieces of a JSON object to a caller's string, pads power
 * texts for display, and picks the row writer for an output format. The JSON pieces never close
 * the object; that is left to the caller. A writer on a C stream wraps the one picked for its
 * format, passes each call on, and adds the stream's errors to the writer's own in ok().
 */
#include "tessarel/design/Writers.h"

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

void appendJsonOpening(std::string& b, std::string_view part, std::string_view family,
                       double vccint, std::string_view source) {
    keys::appendJsonKey(b, "{", keys::kPart);
    appendJsonString(b, part);
    keys::appendJsonKey(b, ", ", keys::kFamily);
    appendJsonString(b, family);
    keys::appendJsonKey(b, ", ", keys::kVccint);
    appendNumber(b, vccint);
    if (!source.empty()) {
        keys::appendJsonKey(b, ",\n ", keys::kSource);
        // Appended as it stands, unlike the strings above: `source` must already be valid JSON.
        // When it is empty the key is left out too.
        b.append(source.data(), source.size());
    }
}

// Two totals are written: the one in `power` comes first, under kPowerW, and the parameter
// `totalW` comes last, under kTotalW. The first key has no separator in front, so the caller
// writes whatever must precede it.
void appendJsonPowers(std::string& b, const BramPower& power, double totalW) {
    // Written on every row: each key in one piece.
    static constexpr keys::JsonKeyText kPowerW = keys::jsonKey({}, keys::kPowerW);
    static constexpr keys::JsonKeyText kPortAW = keys::jsonKey(", ", keys::kPortAW);
    static constexpr keys::JsonKeyText kPortBW = keys::jsonKey(", ", keys::kPortBW);
    static constexpr keys::JsonKeyText kRoutingW = keys::jsonKey(", ", keys::kRoutingW);
    static constexpr keys::JsonKeyText kTotalW = keys::jsonKey(", ", keys::kTotalW);
    b += kPowerW;
    appendNumber(b, power.totalW);
    b += kPortAW;
    appendNumber(b, power.portAW);
    b += kPortBW;
    appendNumber(b, power.portBW);
    b += kRoutingW;
    appendNumber(b, power.routingW);
    b += kTotalW;
    appendNumber(b, totalW);
}

void appendJsonMessages(std::string& b, std::string_view messages) {
    static constexpr keys::JsonKeyText kMessages = keys::jsonKey({}, keys::kMessages, "[");
    b += kMessages;
    bool first = true;
    // The separator goes before each line but the first, so no lines at all give an empty array.
    forEachMessageLine(messages, [&](std::string_view line) {
        if (!first)
            b += ", ";
        first = false;
        appendJsonString(b, line);
    });
    b += ']';
}

std::string powerCell(double watts) {
    std::string cell = formatPower(watts);
    const std::size_t space = cell.rfind(' ');
    // A last word one column wide gets a space after it: a text ending in " W" grows by one column
    // and one ending in " mW" stays, so the numbers line up when cells are aligned right.
    if (space != std::string::npos && displayWidth(std::string_view(cell).substr(space + 1)) == 1)
        cell += ' ';
    return cell;
}

std::unique_ptr<RowSink> makeBatchWriter(OutputFormat format, OutputTarget& out) {
    return makeBatchWriter(format, out, WriterOptions{});
}

std::unique_ptr<RowSink> makeBatchWriter(OutputFormat format, OutputTarget& out,
                                         const WriterOptions& options) {
    switch (format) {
        case OutputFormat::Json:
            return makeJsonWriter(out, options.withInputs);
        case OutputFormat::Csv:
            return makeCsvWriter(out, options.withInputs);
        case OutputFormat::Text:
            return makeTextWriter(out);
        case OutputFormat::Xlsx:
            return makeXlsxWriter(out, options.withInputs);
    }
    // Reached only with a value that is none of the cases above; the caller then gets a null
    // pointer.
    return nullptr;
}

namespace {

// A C stream as an output target.
class StreamTarget final : public OutputTarget {
public:
    explicit StreamTarget(std::FILE* file) : m_file(file) {}
    bool write(std::string_view data) override {
        // The first short write is remembered and nothing is written after it, so the output has
        // no gap followed by later data.
        if (!m_failed)
            m_failed = std::fwrite(data.data(), 1, data.size(), m_file) != data.size();
        return !m_failed;
    }
    void flush() {
        if (!m_failed)
            m_failed = std::fflush(m_file) != 0;
    }
    bool failed() const { return m_failed; }

private:
    // Not closed here: the stream stays the caller's.
    std::FILE* m_file;
    bool m_failed = false;
};

// A writer on a C stream: the stream is flushed at the end and its errors
// count.
class StreamWriter final : public RowSink {
public:
    StreamWriter(OutputFormat format, std::FILE* file)
        : m_stream(file), m_writer(makeBatchWriter(format, m_stream)) {}
    void begin(const BatchHeader& header) override { m_writer->begin(header); }
    void prepare(const RowResult& row, std::string& out) const override {
        m_writer->prepare(row, out);
    }
    void row(const RowResult& row, std::string_view prepared) override {
        m_writer->row(row, prepared);
    }
    void problem(std::int64_t position, std::string_view message) override {
        m_writer->problem(position, message);
    }
    void end(const BatchSummary& summary) override {
        m_writer->end(summary);
        // Flushed after the writer's end, which may still write. Buffered data can fail as late as
        // this, so ok() is conclusive only after end().
        m_stream.flush();
    }
    bool ok() const override { return m_writer->ok() && !m_stream.failed(); }

private:
    // Declared before m_writer, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the target outlives the writer.
    StreamTarget m_stream;
    std::unique_ptr<RowSink> m_writer;
};

}  // namespace

std::unique_ptr<RowSink> makeBatchWriter(OutputFormat format, std::FILE* out) {
    return std::make_unique<StreamWriter>(format, out);
}

}  // namespace TessarelDesign
