// The JSON output of a batch run.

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

void appendModeTotalJson(std::string& b, const ModeTotal& total) {
    b += "{\"count\": ";
    appendInteger(b, total.count);
    b += ", \"sites\": ";
    appendNumber(b, total.sites);
    b += ", \"totalW\": ";
    appendNumber(b, total.totalW);
    b += ", \"vccintA\": ";
    appendNumber(b, total.vccintA);
    b += '}';
}

namespace {

class JsonWriter final : public BatchWriter {
public:
    JsonWriter(OutputTarget& out, bool withInputs) : m_out(out), m_withInputs(withInputs) {}

    void begin(const BatchHeader& header) override {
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
        std::string& b = m_out.buffer();
        const std::size_t start = b.size();
        formatRow(b, row);
        if (m_firstRow)
            b.erase(start, 1);  // the first row follows no other
        m_firstRow = false;
        m_modesSeen[static_cast<int>(row.mode)] = true;
        m_out.maybeFlush();
    }

    // A row with the comma that puts it after another: a run of them is a
    // run of rows.
    bool formatsRowsApart() const override { return true; }
    void formatRow(std::string& b, const RowReport& row) const override {
        b += ",\n  {\"";
        b += kPositionKey;
        b += "\": ";
        appendInteger(b, row.position);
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
        m_modesSeen[static_cast<int>(row.mode)] = true;
        writeRows(text);
    }
    bool takesRowTexts() const override { return true; }
    void rowTexts(const RowTotals* rows, std::size_t count, std::string_view text) override {
        for (std::size_t i = 0; i < count; ++i)
            m_modesSeen[static_cast<int>(rows[i].mode)] = true;
        writeRows(text);
    }

    void problem(std::int64_t position, std::string_view message) override {
        m_line = "  {";
        if (position != kNoPosition) {
            m_line += '"';
            m_line += kPositionKey;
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
            b += "\": ";
            appendModeTotalJson(b, total);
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
    // Rows formatted by formatRow(), one after the other.
    void writeRows(std::string_view text) {
        if (m_firstRow && !text.empty()) {
            text.remove_prefix(1);  // the first row follows no other
            m_firstRow = false;
        }
        m_out.write(text);
    }

    OutputSink m_out;
    bool m_withInputs;
    bool m_firstRow = true;
    Spool m_errors;
    std::string m_line;
    std::array<bool, kModeCount> m_modesSeen{};
};

}  // namespace

std::unique_ptr<BatchWriter> makeJsonWriter(OutputTarget& out, bool withInputs) {
    return std::make_unique<JsonWriter>(out, withInputs);
}

}  // namespace TessarelDesign
