#include "tessarel/design/Writers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tessarel/design/Explain.h"
#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

RowReport rowReport(const RowResult& result) {
    return RowReport{result.position,
                     result.name,
                     result.count,
                     result.mode,
                     result.power,
                     result.totalW,
                     result.messages,
                     0,
                     result.vccint,
                     result.notes,
                     nullptr,
                     nullptr,
                     result.namedPart ? std::string_view(result.part) : std::string_view()};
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
    if (space != std::string::npos && displayWidth(std::string_view(cell).substr(space + 1)) == 1)
        cell += ' ';
    return cell;
}

namespace {

// Text kept aside until the end of a run: in a temporary file, or in memory
// when no temporary file can be made.
class Spool {
public:
    Spool() : m_file(std::tmpfile()) {}
    ~Spool() {
        if (m_file != nullptr)
            std::fclose(m_file);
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
            if (last == std::string::npos)
                continue;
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
            if (end == std::string_view::npos)
                break;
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
    JsonWriter(OutputTarget& out, bool withInputs) : m_out(out), m_withInputs(withInputs) {}

    void begin(const BatchHeader& header) override {
        m_key = positionKey(header.designFormat);
        std::string& b = m_out.buffer();
        appendJsonOpening(b, header.part, header.family, header.vccint, header.source);
        if (!header.overrides.empty()) {
            b += ",\n \"overrides\": [";
            for (std::size_t i = 0; i < header.overrides.size(); ++i) {
                if (i > 0)
                    b += ", ";
                appendJsonString(b, header.overrides[i]);
            }
            b += ']';
        }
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
        if (m_withInputs && row.inputs != nullptr) {
            b += ", ";
            appendInputsJson(b, *row.inputs);
            b += ",\n   ";
        } else {
            b += ", \"name\": ";
            appendJsonString(b, row.name);
            if (!row.partName.empty()) {
                b += ", \"part\": ";
                appendJsonString(b, row.partName);
            }
            b += ", \"count\": ";
            appendInteger(b, row.count);
            b += ", \"mode\": \"";
            b += modeName(row.mode);
            b += "\", ";
        }
        appendJsonPowers(b, row.power, row.totalW);
        b += ", \"vccintA\": ";
        appendNumber(b, row.vccint > 0.0 ? row.totalW / row.vccint : 0.0);
        b += ", ";
        appendJsonMessages(b, row.messages);
        if (!row.notes.empty()) {
            b += ", \"notes\": [";
            appendJsonString(b, row.notes);
            b += ']';
        }
        if (row.explain != nullptr) {
            b += ",\n  \"explain\": ";
            appendExplainJson(b, *row.explain);
        }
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
            if (total.count == 0 && total.totalW == 0.0 && !m_modesSeen[mode])
                continue;
            b += first ? "\n  \"" : ",\n  \"";
            first = false;
            b += modeName(static_cast<Tessarel::BRAM_MODE>(mode));
            b += "\": {\"count\": ";
            appendInteger(b, total.count);
            b += ", \"sites\": ";
            appendNumber(b, total.sites);
            b += ", \"totalW\": ";
            appendNumber(b, total.totalW);
            b += ", \"vccintA\": ";
            appendNumber(b, total.vccintA);
            b += '}';
        }
        b += first ? "},\n " : "\n },\n ";
        appendSummaryJson(b, summary);
        b += ",\n \"totalW\": ";
        appendNumber(b, summary.totalW);
        b += ", \"vccintA\": ";
        appendNumber(b, summary.vccintA);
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
    bool m_withInputs;
    const char* m_key = "line";
    bool m_firstRow = true;
    Spool m_errors;
    std::string m_line;
    std::array<bool, kModeCount> m_modesSeen{};
};

// ---------------------------------------------------------------- CSV

class CsvWriter final : public BatchWriter {
public:
    CsvWriter(OutputTarget& out, bool withInputs) : m_out(out), m_withInputs(withInputs) {}

    void begin(const BatchHeader& header) override {
        m_out.write(positionKey(header.designFormat));
        if (m_withInputs) {
            std::string& b = m_out.buffer();
            b += ',';
            appendInputsCsvHeader(b);
            b += ",powerW,portAW,portBW,routingW,totalW,vccintA\n";
        } else {
            m_out.write(",name,count,mode,powerW,portAW,portBW,routingW,totalW,vccintA\n");
        }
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
        if (m_withInputs && row.inputs != nullptr) {
            appendInputsCsv(b, *row.inputs);
        } else {
            appendCsvField(b, row.name);
            b += ',';
            appendInteger(b, row.count);
            b += ',';
            b += modeName(row.mode);
        }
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
        b += ',';
        appendNumber(b, row.vccint > 0.0 ? row.totalW / row.vccint : 0.0);
        b += '\n';
    }

    void problem(std::int64_t, std::string_view) override {}

    void end(const BatchSummary&) override { m_out.flush(); }

    bool ok() const override { return !m_out.failed(); }

private:
    OutputSink m_out;
    bool m_withInputs;
};

// ---------------------------------------------------------------- text

class TextWriter final : public BatchWriter {
public:
    explicit TextWriter(OutputTarget& out) : m_out(out) {
        static const char* const kTitles[kColumns] = {"Line",    "Name",     "Part",   "Count",
                                                      "Mode",    "Per BRAM", "Port A", "Port B",
                                                      "Routing", "Total",    "Current"};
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
        if (!header.part.empty()) {
            b += " on part ";
            b += printable(header.part);
            b += " (";
            b += printable(header.family);
            b += "), Vccint ";
            appendNumber(b, header.vccint);
            b += " V";
        }
        b += '\n';
        if (!header.overrides.empty()) {
            b += "What-if, for every row:";
            for (std::size_t i = 0; i < header.overrides.size(); ++i) {
                b += i == 0 ? " " : ", ";
                b += printable(header.overrides[i]);
            }
            b += '\n';
        }
        b += '\n';
    }

    // The spool keeps the numbers at full precision; the end chooses each
    // column's unit from its largest value.
    void row(const RowReport& row) override {
        std::string name = printable(row.name);
        if (displayWidth(name) > kMaxNameWidth) {
            name.resize(kMaxNameWidth - 3);
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
                name.pop_back();
            if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
                name.pop_back();
            const std::size_t escape = name.rfind('\\');  // nor inside an escape ("\x1b")
            if (escape != std::string::npos && escape + 4 > name.size())
                name.resize(escape);
            name += "...";
        }
        const double values[kColumns - kFirstNumber] = {
            row.power.totalW,   row.power.portAW, row.power.portBW,
            row.power.routingW, row.totalW,       row.vccint > 0.0 ? row.totalW / row.vccint : 0.0};
        m_line.clear();
        appendInteger(m_line, row.position);
        m_line += '\t';
        m_line += name;
        m_line += '\t';
        appendInteger(m_line, row.part);
        m_line += '\t';
        appendInteger(m_line, row.count);
        m_line += '\t';
        m_line += modeName(row.mode);
        m_widths[0] = std::max(m_widths[0],
                               displayWidth(std::string_view(m_line).substr(0, m_line.find('\t'))));
        m_widths[1] = std::max(m_widths[1], displayWidth(name));
        std::string count;
        appendInteger(count, row.count);
        m_widths[3] = std::max(m_widths[3], displayWidth(count));
        m_widths[4] = std::max(m_widths[4], displayWidth(modeName(row.mode)));
        for (int i = 0; i < kColumns - kFirstNumber; ++i) {
            m_line += '\t';
            appendNumber(m_line, values[i]);
            if (std::isfinite(values[i]))
                m_largest[i] = std::max(m_largest[i], std::fabs(values[i]));
        }
        m_line += '\n';
        m_rows.append(m_line);
        if (row.explain != nullptr) {
            m_explanation = "\nRow ";
            appendInteger(m_explanation, row.position);
            m_explanation += " (" + name + "), one BRAM of ";
            appendInteger(m_explanation, row.count);
            m_explanation += ":\n";
            appendExplainText(m_explanation, *row.explain);
        }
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
            writeRows(summary);
        }
        writeSummary(summary);
        m_out.write(m_explanation);
        m_out.flush();
    }

    bool ok() const override { return !m_out.failed() && !m_rows.failed(); }

private:
    static constexpr int kColumns = 11;
    static constexpr int kPartColumn = 2;
    static constexpr int kFirstNumber = 5;
    static constexpr std::size_t kMaxNameWidth = 40;
    static constexpr bool kLeftAligned[kColumns] = {false, true,  true,  false, true, false,
                                                    false, false, false, false, false};

    void writeRows(const BatchSummary& summary) {
        // The part column only for a board; the parts by their index.
        const bool board = summary.partCount() > 1;
        std::vector<std::string> partNames;
        for (const PartTotal& part : summary.parts) {
            partNames.push_back(printable(part.name));
            m_widths[kPartColumn] = std::max(m_widths[kPartColumn], displayWidth(partNames.back()));
        }
        ColumnUnit units[kColumns - kFirstNumber];
        for (int i = 0; i < kColumns - kFirstNumber; ++i) {
            units[i] = columnUnit(m_largest[i], i == kColumns - kFirstNumber - 1 ? 'A' : 'W');
            m_titles[kFirstNumber + i] += std::string(" ") + units[i].name;
            std::string widest;
            appendInUnit(widest, m_largest[i], units[i]);
            m_widths[kFirstNumber + i] = std::max(
                {displayWidth(m_titles[kFirstNumber + i]), displayWidth(widest), std::size_t{1}});
        }
        writeCells(m_titles, board);
        std::string cells[kColumns];
        m_rows.replay([&](std::string_view line) {
            for (int i = 0; i < kColumns; ++i) {
                const std::size_t tab = line.find('\t');
                const std::string_view cell = line.substr(0, tab);
                line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
                cells[i].clear();
                if (i == kPartColumn) {
                    const std::size_t index =
                        static_cast<std::size_t>(std::atoll(std::string(cell).c_str()));
                    if (index < partNames.size())
                        cells[i] = partNames[index];
                } else if (i >= kFirstNumber) {
                    double value = 0.0;
                    std::from_chars(cell.data(), cell.data() + cell.size(), value);
                    if (cell == "null" || !std::isfinite(value)) {
                        cells[i].assign(cell.data(), cell.size());
                    } else {
                        appendInUnit(cells[i], value, units[i - kFirstNumber]);
                    }
                } else {
                    cells[i].assign(cell.data(), cell.size());
                }
            }
            writeCells(cells, board);
        });
    }

    void writeCells(const std::string (&cells)[kColumns], bool withPart) {
        std::string& b = m_out.buffer();
        bool first = true;
        for (int i = 0; i < kColumns; ++i) {
            if (i == kPartColumn && !withPart)
                continue;
            const std::string_view cell(cells[i]);
            const std::size_t pad = m_widths[i] - std::min(m_widths[i], displayWidth(cell));
            if (!first)
                b += "  ";
            first = false;
            if (!kLeftAligned[i])
                b.append(pad, ' ');
            b.append(cell.data(), cell.size());
            if (kLeftAligned[i] && i + 1 < kColumns)
                b.append(pad, ' ');
        }
        while (!b.empty() && b.back() == ' ')
            b.pop_back();
        b += '\n';
        m_out.maybeFlush();
    }

    void writeSummary(const BatchSummary& summary) {
        std::string& b = m_out.buffer();
        appendSummaryText(b, summary);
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
            b += summary.rowsWithMessages == 1 ? " row with library messages"
                                               : " rows with library messages";
        }
        if (summary.problems > 0 || summary.rowsWithMessages > 0)
            b += " (see standard error)";
        b += ".\n";
    }

    OutputSink m_out;
    std::string m_titles[kColumns];
    std::size_t m_widths[kColumns];
    double m_largest[kColumns - kFirstNumber] = {};
    std::string m_explanation;  // of the row that --explain names
    Spool m_rows;
    std::string m_line;
};

}  // namespace

std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format, OutputTarget& out) {
    return makeBatchWriter(format, out, WriterOptions{});
}

std::unique_ptr<BatchWriter> makeBatchWriter(OutputFormat format, OutputTarget& out,
                                             const WriterOptions& options) {
    switch (format) {
        case OutputFormat::Json:
            return std::make_unique<JsonWriter>(out, options.withInputs);
        case OutputFormat::Csv:
            return std::make_unique<CsvWriter>(out, options.withInputs);
        case OutputFormat::Text:
            return std::make_unique<TextWriter>(out);
    }
    return nullptr;
}

namespace {

// A C stream as an output target.
class StreamTarget final : public OutputTarget {
public:
    explicit StreamTarget(std::FILE* file) : m_file(file) {}
    bool write(std::string_view data) override {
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
    std::FILE* m_file;
    bool m_failed = false;
};

// A writer on a C stream: the stream is flushed at the end and its errors
// count.
class StreamWriter final : public BatchWriter {
public:
    StreamWriter(OutputFormat format, std::FILE* file)
        : m_stream(file), m_writer(makeBatchWriter(format, m_stream)) {}
    void begin(const BatchHeader& header) override { m_writer->begin(header); }
    void row(const RowReport& row) override { m_writer->row(row); }
    void problem(std::int64_t position, std::string_view message) override {
        m_writer->problem(position, message);
    }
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
