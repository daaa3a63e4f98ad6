#include "tessarel/design/Writers.h"

#include <array>
#include <cstring>
#include <vector>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

void BatchSummary::add(const RowReport& row) {
    ModeTotal& mode = byMode[static_cast<int>(row.mode)];
    mode.count += row.count;
    mode.totalW += row.totalW;
    count += row.count;
    totalW += row.totalW;
    ++rows;
    if (!row.messages.empty()) ++rowsWithMessages;
}

RowReport rowReport(const RowResult& result) {
    return RowReport{result.position, result.name,   result.count,   result.mode,
                     result.power,    result.totalW, result.messages};
}

void appendJsonOpening(std::string& b, std::string_view part, std::string_view family,
                       double vccint, std::string_view source) {
    b += "{\"part\": ";
    appendJsonString(b, part);
    b += ", \"family\": ";
    appendJsonString(b, family);
    b += ", \"vccint\": ";
    appendNumber(b, vccint);
    if (!source.empty()) {
        b += ",\n \"source\": ";
        b.append(source.data(), source.size());
    }
}

void appendJsonPowers(std::string& b, const BramPower& power, double totalW) {
    b += "\"powerW\": ";
    appendNumber(b, power.totalW);
    b += ", \"portAW\": ";
    appendNumber(b, power.portAW);
    b += ", \"portBW\": ";
    appendNumber(b, power.portBW);
    b += ", \"routingW\": ";
    appendNumber(b, power.routingW);
    b += ", \"totalW\": ";
    appendNumber(b, totalW);
}

void appendJsonMessages(std::string& b, std::string_view messages) {
    b += "\"messages\": [";
    bool first = true;
    forEachMessageLine(messages, [&](std::string_view line) {
        if (!first) b += ", ";
        first = false;
        appendJsonString(b, line);
    });
    b += ']';
}

std::string powerCell(double watts) {
    std::string cell = formatPower(watts);
    const std::size_t space = cell.rfind(' ');
    if (space != std::string::npos && displayWidth(std::string_view(cell).substr(space + 1)) == 1) cell += ' ';
    return cell;
}

namespace {

// Text kept aside until the end of a run: in a temporary file, or in memory
// when no temporary file can be made.
class Spool {
public:
    Spool() : m_file(std::tmpfile()) {}
    ~Spool() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void append(std::string_view text) {
        if (m_file == nullptr) {
            m_memory.append(text.data(), text.size());
        } else if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size()) {
            m_failed = true;
        }
        m_empty = m_empty && text.empty();
    }
    bool empty() const { return m_empty; }
    bool failed() const { return m_failed; }

    // Calls `line` for each '\n'-ended line, without the '\n'.
    template <typename LineFn>
    void replay(LineFn&& line) {
        if (m_file == nullptr) {
            forEachLine(m_memory, line);
            return;
        }
        std::rewind(m_file);
        std::vector<char> block(1 << 16);
        std::string pending;
        std::size_t got = 0;
        while ((got = std::fread(block.data(), 1, block.size(), m_file)) > 0) {
            pending.append(block.data(), got);
            const std::size_t last = pending.rfind('\n');
            if (last == std::string::npos) continue;
            forEachLine(std::string_view(pending).substr(0, last + 1), line);
            pending.erase(0, last + 1);
        }
    }

private:
    template <typename LineFn>
    static void forEachLine(std::string_view text, LineFn& line) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) break;
            line(text.substr(start, end - start));
            start = end + 1;
        }
    }

    std::FILE* m_file;
    std::string m_memory;
    bool m_empty = true;
    bool m_failed = false;
};

// Rows and errors are identified under the key "line" whatever the design's
// format, so that readers of the output need one schema: a CSV design's line
// number, or a JSON design's index in "brams" (from 0).
const char* positionKey(DesignFormat) { return "line"; }

// ---------------------------------------------------------------- JSON

class JsonWriter final : public BatchWriter {
public:
    explicit JsonWriter(OutputTarget& out) : m_out(out) {}

    void begin(const BatchHeader& header) override {
        m_key = positionKey(header.designFormat);
        std::string& b = m_out.buffer();
        appendJsonOpening(b, header.part, header.family, header.vccint, header.source);
        b += ",\n \"rows\": [";
        m_out.maybeFlush();
    }

    void row(const RowReport& row) override {
        rowStart(row);
        formatRow(m_out.buffer(), row);
        m_out.maybeFlush();
    }

    // All of a row after its position.
    bool formatsRowsApart() const override { return true; }
    void formatRow(std::string& b, const RowReport& row) const override {
        b += ", \"name\": ";
        appendJsonString(b, row.name);
        b += ", \"count\": ";
        appendInteger(b, row.count);
        b += ", \"mode\": \"";
        b += modeName(row.mode);
        b += "\", ";
        appendJsonPowers(b, row.power, row.totalW);
        b += ", ";
        appendJsonMessages(b, row.messages);
        b += '}';
    }
    void rowText(const RowReport& row, std::string_view text) override {
        rowStart(row);
        m_out.write(text);
    }

    void problem(std::int64_t position, std::string_view message) override {
        m_line = "  {";
        if (position != kNoPosition) {
            m_line += '"';
            m_line += m_key;
            m_line += "\": ";
            appendInteger(m_line, position);
            m_line += ", ";
        }
        m_line += "\"message\": ";
        appendJsonString(m_line, message);
        m_line += "}\n";
        m_errors.append(m_line);
    }

    void end(const BatchSummary& summary) override {
        std::string& b = m_out.buffer();
        b += m_firstRow ? "],\n \"errors\": [" : "\n ],\n \"errors\": [";
        bool firstError = true;
        m_errors.replay([&](std::string_view line) {
            b += firstError ? "\n" : ",\n";
            firstError = false;
            b.append(line.data(), line.size());
            m_out.maybeFlush();
        });
        b += firstError ? "],\n \"byMode\": {" : "\n ],\n \"byMode\": {";
        bool first = true;
        for (int mode = 0; mode < kModeCount; ++mode) {
            const ModeTotal& total = summary.byMode[mode];
            if (total.count == 0 && total.totalW == 0.0 && !m_modesSeen[mode]) continue;
            b += first ? "\n  \"" : ",\n  \"";
            first = false;
            b += modeName(static_cast<Tessarel::BRAM_MODE>(mode));
            b += "\": {\"count\": ";
            appendInteger(b, total.count);
            b += ", \"totalW\": ";
            appendNumber(b, total.totalW);
            b += '}';
        }
        b += first ? "},\n \"totalW\": " : "\n },\n \"totalW\": ";
        appendNumber(b, summary.totalW);
        b += "\n}\n";
        m_out.flush();
    }

    bool ok() const override { return !m_out.failed() && !m_errors.failed(); }

private:
    void rowStart(const RowReport& row) {
        std::string& b = m_out.buffer();
        b += m_firstRow ? "\n  {\"" : ",\n  {\"";
        m_firstRow = false;
        b += m_key;
        b += "\": ";
        appendInteger(b, row.position);
        m_modesSeen[static_cast<int>(row.mode)] = true;
    }

    OutputSink m_out;
    const char* m_key = "line";
    bool m_firstRow = true;
    Spool m_errors;
    std::string m_line;
    std::array<bool, kModeCount> m_modesSeen{};
};

// ---------------------------------------------------------------- CSV

class CsvWriter final : public BatchWriter {
public:
    explicit CsvWriter(OutputTarget& out) : m_out(out) {}

    void begin(const BatchHeader& header) override {
        m_out.write(positionKey(header.designFormat));
        m_out.write(",name,count,mode,powerW,portAW,portBW,routingW,totalW\n");
    }

    void row(const RowReport& row) override {
        formatRow(m_out.buffer(), row);
        m_out.maybeFlush();
    }

    bool formatsRowsApart() const override { return true; }
    void rowText(const RowReport&, std::string_view text) override { m_out.write(text); }
    void formatRow(std::string& b, const RowReport& row) const override {
        appendInteger(b, row.position);
        b += ',';
        appendCsvField(b, row.name);
        b += ',';
        appendInteger(b, row.count);
        b += ',';
        b += modeName(row.mode);
        b += ',';
        appendNumber(b, row.power.totalW);
        b += ',';
        appendNumber(b, row.power.portAW);
        b += ',';
        appendNumber(b, row.power.portBW);
        b += ',';
        appendNumber(b, row.power.routingW);
        b += ',';
        appendNumber(b, row.totalW);
        b += '\n';
    }

    void problem(std::int64_t, std::string_view) override {}

    void end(const BatchSummary&) override {
        m_out.flush();
    }

    bool ok() const override { return !m_out.failed(); }

private:
    OutputSink m_out;
};

// ---------------------------------------------------------------- text

class TextWriter final : public BatchWriter {
public:
    explicit TextWriter(OutputTarget& out) : m_out(out) {
        static const char* const kTitles[kColumns] = {"Line", "Name", "Count", "Mode", "Per BRAM",
                                                      "Port A", "Port B", "Routing", "Total"};
        for (int i = 0; i < kColumns; ++i) {
            m_titles[i] = kTitles[i];
            m_widths[i] = displayWidth(kTitles[i]);
        }
    }

    void begin(const BatchHeader& header) override {
        if (header.designFormat == DesignFormat::Json) {
            m_titles[0] = "Index";
            m_widths[0] = std::max(m_widths[0], displayWidth(m_titles[0]));
        }
        std::string& b = m_out.buffer();
        b += "Design ";
        b += printable(header.design);
        b += " on part ";
        b += printable(header.part);
        b += " (";
        b += printable(header.family);
        b += "), Vccint ";
        appendNumber(b, header.vccint);
        b += " V\n\n";
    }

    void row(const RowReport& row) override {
        std::string name = printable(row.name);
        if (displayWidth(name) > kMaxNameWidth) {
            name.resize(kMaxNameWidth - 3);
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
            if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
            const std::size_t escape = name.rfind('\\');  // nor inside an escape ("\x1b")
            if (escape != std::string::npos && escape + 4 > name.size()) name.resize(escape);
            name += "...";
        }
        std::string cells[kColumns];
        appendInteger(cells[0], row.position);
        cells[1] = std::move(name);
        appendInteger(cells[2], row.count);
        cells[3] = modeName(row.mode);
        cells[4] = powerCell(row.power.totalW);
        cells[5] = powerCell(row.power.portAW);
        cells[6] = powerCell(row.power.portBW);
        cells[7] = powerCell(row.power.routingW);
        cells[8] = powerCell(row.totalW);
        m_line.clear();
        for (int i = 0; i < kColumns; ++i) {
            m_widths[i] = std::max(m_widths[i], displayWidth(cells[i]));
            if (i > 0) m_line += '\t';
            m_line += cells[i];
        }
        m_line += '\n';
        m_rows.append(m_line);
    }

    void problem(std::int64_t, std::string_view) override {}

    void end(const BatchSummary& summary) override {
        if (summary.rows == 0 && summary.problems == 0) {
            m_out.write("The design has no BRAM rows.\n");
            m_out.flush();
            return;
        }
        if (m_rows.empty()) {
            m_out.write("No BRAM rows were estimated.\n");
        } else {
            writeCells(m_titles);
            m_rows.replay([&](std::string_view line) {
                std::string_view cells[kColumns];
                for (int i = 0; i < kColumns; ++i) {
                    const std::size_t tab = line.find('\t');
                    cells[i] = line.substr(0, tab);
                    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
                }
                writeCells(cells);
            });
        }
        writeSummary(summary);
        m_out.flush();
    }

    bool ok() const override { return !m_out.failed() && !m_rows.failed(); }

private:
    static constexpr int kColumns = 9;
    static constexpr std::size_t kMaxNameWidth = 40;
    static constexpr bool kLeftAligned[kColumns] = {false, true, false, true, false,
                                                     false, false, false, false};

    template <typename Cell>
    void writeCells(const Cell (&cells)[kColumns]) {
        std::string& b = m_out.buffer();
        for (int i = 0; i < kColumns; ++i) {
            const std::string_view cell(cells[i]);
            const std::size_t pad = m_widths[i] - std::min(m_widths[i], displayWidth(cell));
            if (i > 0) b += "  ";
            if (!kLeftAligned[i]) b.append(pad, ' ');
            b.append(cell.data(), cell.size());
            if (kLeftAligned[i] && i + 1 < kColumns) b.append(pad, ' ');
        }
        while (!b.empty() && b.back() == ' ') b.pop_back();
        b += '\n';
        m_out.maybeFlush();
    }

    void writeSummary(const BatchSummary& summary) {
        struct Line {
            std::string label;
            std::string count;
            std::string total;
        };
        std::vector<Line> lines;
        lines.push_back({"Mode", "BRAMs", "Power"});
        for (int mode = 0; mode < kModeCount; ++mode) {
            const ModeTotal& total = summary.byMode[mode];
            if (total.count == 0 && total.totalW == 0.0) continue;
            Line line{modeName(static_cast<Tessarel::BRAM_MODE>(mode)), "", powerCell(total.totalW)};
            appendInteger(line.count, total.count);
            lines.push_back(std::move(line));
        }
        Line all{"Total", "", powerCell(summary.totalW)};
        appendInteger(all.count, summary.count);
        lines.push_back(std::move(all));
        std::size_t widths[3] = {0, 0, 0};
        for (const Line& line : lines) {
            widths[0] = std::max(widths[0], displayWidth(line.label));
            widths[1] = std::max(widths[1], displayWidth(line.count));
            widths[2] = std::max(widths[2], displayWidth(line.total));
        }
        std::string& b = m_out.buffer();
        b += '\n';
        for (const Line& line : lines) {
            b += line.label;
            b.append(widths[0] - displayWidth(line.label) + 2 + widths[1] - displayWidth(line.count), ' ');
            b += line.count;
            b.append(widths[2] - displayWidth(line.total) + 2, ' ');
            b += line.total;
            while (b.back() == ' ') b.pop_back();
            b += '\n';
        }
        b += '\n';
        appendInteger(b, summary.rows);
        b += summary.rows == 1 ? " row estimated" : " rows estimated";
        if (summary.problems > 0) {
            b += "; ";
            appendInteger(b, summary.problems);
            b += summary.problems == 1 ? " problem in the design" : " problems in the design";
        }
        if (summary.rowsWithMessages > 0) {
            b += "; ";
            appendInteger(b, summary.rowsWithMessages);
            b += summary.rowsWithMessages == 1 ? " row with library messages" : " rows with library messages";
        }
        if (summary.problems > 0 || summary.rowsWithMessages > 0) b += " (see standard error)";
        b += ".\n";
    }

    OutputSink m_out;
    std::string m_titles[kColumns];
    std::size_t m_widths[kColumns];
    Spool m_rows;
    std::string m_line;
};

}  // namespace

std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format, OutputTarget& out) {
    switch (format) {
        case OutputFormat::Json: return std::make_unique<JsonWriter>(out);
        case OutputFormat::Csv: return std::make_unique<CsvWriter>(out);
        case OutputFormat::Text: return std::make_unique<TextWriter>(out);
    }
    return nullptr;
}

namespace {

// A C stream as an output target.
class StreamTarget final : public OutputTarget {
public:
    explicit StreamTarget(std::FILE* file) : m_file(file) {}
    bool write(std::string_view data) override {
        if (!m_failed) m_failed = std::fwrite(data.data(), 1, data.size(), m_file) != data.size();
        return !m_failed;
    }
    void flush() {
        if (!m_failed) m_failed = std::fflush(m_file) != 0;
    }
    bool failed() const { return m_failed; }

private:
    std::FILE* m_file;
    bool m_failed = false;
};

// A writer on a C stream: the stream is flushed at the end and its errors
// count.
class StreamWriter final : public BatchWriter {
public:
    StreamWriter(OutputFormat format, std::FILE* file) : m_stream(file), m_writer(makeBatchWriter(format, m_stream)) {}
    void begin(const BatchHeader& header) override { m_writer->begin(header); }
    void row(const RowReport& row) override { m_writer->row(row); }
    void problem(std::int64_t position, std::string_view message) override { m_writer->problem(position, message); }
    void end(const BatchSummary& summary) override {
        m_writer->end(summary);
        m_stream.flush();
    }
    bool ok() const override { return m_writer->ok() && !m_stream.failed(); }

private:
    StreamTarget m_stream;
    std::unique_ptr<BatchWriter> m_writer;
};

}  // namespace

std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format, std::FILE* out) {
    return std::make_unique<StreamWriter>(format, out);
}

}  // namespace TessarelDesign
