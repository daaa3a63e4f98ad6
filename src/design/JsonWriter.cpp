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

// Writes one complete object. end() asks for the current only when there is at most one part,
// because currents drawn from different rails cannot be added up.
void appendModeTotalJson(std::string& b, const ModeTotal& total, bool withCurrent) {
    keys::appendJsonKey(b, "{", keys::kCount);
    appendInteger(b, total.count);
    keys::appendJsonKey(b, ", ", keys::kSites);
    appendNumber(b, total.sites);
    keys::appendJsonKey(b, ", ", keys::kTotalW);
    appendNumber(b, total.totalW);
    if (withCurrent) {
        keys::appendJsonKey(b, ", ", keys::kVccintA);
        appendNumber(b, total.vccintA);
    }
    b += '}';
}

// Writes members without braces, so that a caller can put them in the middle of an object; `lead`
// is the text that joins them to what stands before.
void appendPartVccintJson(std::string& b, std::string_view lead, const PartTotal& part) {
    keys::appendJsonKey(b, lead, keys::kFamily);
    appendJsonString(b, part.family);
    keys::appendJsonKey(b, ", ", keys::kVccint);
    appendNumber(b, part.vccint);
    keys::appendJsonKey(b, ", ", keys::kVccintSource);
    b += '"';
    // Goes in between plain quotes, so the names must need no JSON escaping.
    b += vccintSourceName(part.vccintSource);
    b += '"';
}

namespace {

// What a row writes before each of its values, in one piece each.
constexpr keys::JsonKeyText kRowStart = keys::jsonKey(",\n  {", kPositionKey);
constexpr keys::JsonKeyText kRowName = keys::jsonKey(", ", keys::kName);
constexpr keys::JsonKeyText kRowPart = keys::jsonKey(", ", keys::kPart);
constexpr keys::JsonKeyText kRowCount = keys::jsonKey(", ", keys::kCount);
// Ends with the opening quote of the mode's value; formatRow() writes the closing one after the
// name.
constexpr keys::JsonKeyText kRowMode = keys::jsonKey(", ", keys::kMode, "\"");
constexpr keys::JsonKeyText kRowVccintA = keys::jsonKey(", ", keys::kVccintA);
// Opens the array that formatRow() closes after its single text.
constexpr keys::JsonKeyText kRowNotes = keys::jsonKey(", ", keys::kNotes, "[");
constexpr keys::JsonKeyText kRowExplain = keys::jsonKey(",\n  ", keys::kExplain);

// Streams the rows as they come and keeps the problems aside, because the errors array stands
// after the rows in the object. begin() opens the object and the rows array, row() or rows() fill
// it, and end() closes it and writes the rest, so the calls must come in that order.
class JsonWriter final : public RowSink {
public:
    JsonWriter(OutputTarget& out, bool withInputs) : m_withInputs(withInputs), m_out(out) {}

    void begin(const BatchHeader& header) override {
        std::string& b = m_out.buffer();
        // A design of one part known from the start opens with it; a board
        // lists its parts at the end.
        m_partWritten = !header.part.empty();
        if (m_partWritten) {
            appendJsonOpening(b, header.part, header.family, header.vccint, {});
            b += ",\n ";
        } else {
            b += '{';
        }
        if (!header.overrides.empty()) {
            keys::appendJsonKey(b, {}, keys::kOverrides);
            b += '[';
            for (std::size_t i = 0; i < header.overrides.size(); ++i) {
                if (i > 0)
                    b += ", ";
                appendJsonString(b, header.overrides[i]);
            }
            b += "],\n ";
        }
        keys::appendJsonKey(b, {}, keys::kRows);
        // Stays open for the rows; end() writes the closing bracket.
        b += '[';
        m_out.maybeFlush();
    }

    // Changes no member, so a row can be formatted apart from the writing and before its turn. The
    // text therefore cannot know whether it comes first: it starts with a comma, which row() or
    // rows() takes off.
    void prepare(const RowResult& row, std::string& out) const override { formatRow(out, row); }

    void row(const RowResult& row, std::string_view prepared) override {
        // Declared outside the block because `prepared` may point into it until the write below.
        std::string formatted;
        if (prepared.empty()) {
            formatRow(formatted, row);
            prepared = formatted;
        }
        // Row texts start with ",\n  {"; dropping one byte leaves the line break and the brace. An
        // empty text does not use up the flag, so the comma is still removed from the first real
        // row.
        if (m_firstRow && !prepared.empty()) {
            prepared.remove_prefix(1);  // the first row follows no other
            m_firstRow = false;
        }
        m_modesSeen[static_cast<int>(row.mode)] = true;
        m_out.write(prepared);
    }
    // rows() takes nothing from the totals but the modes; everything it writes is in the prepared
    // text.
    bool textsSuffice() const override { return true; }
    // `prepared` is a run of row texts. At most the comma at its very start is removed; the others
    // are what separates the rows.
    void rows(const RowTotals* totals, std::size_t count, std::string_view prepared) override {
        if (m_firstRow && !prepared.empty()) {
            prepared.remove_prefix(1);  // the first row follows no other
            m_firstRow = false;
        }
        for (std::size_t i = 0; i < count; ++i)
            m_modesSeen[static_cast<int>(totals[i].mode)] = true;
        m_out.write(prepared);
    }

    void problem(std::int64_t position, std::string_view message) override {
        m_line = "  {";
        // A problem that belongs to no element has no position, and the key is left out rather
        // than given a made-up number.
        if (position != kNoPosition) {
            keys::appendJsonKey(m_line, {}, kPositionKey);
            appendInteger(m_line, position);
            m_line += ", ";
        }
        keys::appendJsonKey(m_line, {}, keys::kMessage);
        appendJsonString(m_line, message);
        m_line += "}\n";
        m_errors.append(m_line);
    }

    // Each section starts by closing the bracket of the one before it, so moving a section means
    // moving its brackets as well.
    void end(const BatchSummary& summary) override {
        std::string& b = m_out.buffer();
        // If no row was written, the bracket closes on the same line and gives "[]"; otherwise it
        // stands on a line of its own.
        keys::appendJsonKey(b, m_firstRow ? "],\n " : "\n ],\n ", keys::kErrors);
        b += '[';
        bool firstError = true;
        m_errors.replay([&](std::string_view line) {
            // The separator goes before each error, not after it, so no comma is left over at the
            // end. `firstError` then also tells how the array must be closed.
            b += firstError ? "\n" : ",\n";
            firstError = false;
            b.append(line.data(), line.size());
            m_out.maybeFlush();
        });
        keys::appendJsonKey(b, firstError ? "],\n " : "\n ],\n ", keys::kByMode);
        b += '{';
        bool first = true;
        for (int mode = 0; mode < kModeCount; ++mode) {
            const ModeTotal& total = summary.byMode[mode];
            // A mode is listed if it has a count, power or at least one row. m_modesSeen covers
            // the last case: a mode whose rows all have count 0 still appears, with its zeros.
            if (total.count == 0 && total.totalW == 0.0 && !m_modesSeen[mode])
                continue;
            b += first ? "\n  \"" : ",\n  \"";
            first = false;
            b += modeName(static_cast<Tessarel::BRAM_MODE>(mode));
            b += "\": ";
            appendModeTotalJson(b, total, summary.partCount() <= 1);
        }
        b += first ? "},\n " : "\n },\n ";
        appendSummaryJson(b, summary);
        appendParts(b, summary);
        // Only when begin() did not open with the part; otherwise these keys would stand twice in
        // the same object.
        if (!m_partWritten && summary.partCount() == 1) {
            // A design of one part that its rows name: its part as for any other.
            for (const PartTotal& part : summary.parts) {
                if (part.name.empty())
                    continue;
                keys::appendJsonKey(b, ",\n ", keys::kPart);
                appendJsonString(b, part.name);
                keys::appendJsonKey(b, ", ", keys::kFamily);
                appendJsonString(b, part.family);
                keys::appendJsonKey(b, ", ", keys::kVccint);
                appendNumber(b, part.vccint);
            }
        }
        keys::appendJsonKey(b, ",\n ", keys::kTotalW);
        appendNumber(b, summary.totalW);
        // The current of one rail; a board's parts have rails of their own
        // (see "parts").
        const double vccintA = summary.singlePartVccintA();
        // NaN means that there is no single current to give. JSON has no NaN, so the key is left
        // out.
        if (!std::isnan(vccintA)) {
            keys::appendJsonKey(b, ", ", keys::kVccintA);
            appendNumber(b, vccintA);
        }
        b += "\n}\n";
        m_out.flush();
    }

    // Ask after end(): the last bytes are flushed and the kept errors read back only there, and
    // either can fail.
    bool ok() const override { return !m_out.failed() && !m_errors.failed(); }

private:
    // A row with the comma that puts it after another: a run of them is a
    // run of rows.
    void formatRow(std::string& b, const RowResult& row) const {
        b += kRowStart;
        appendInteger(b, row.position);
        // The inputs take the place of name, part, count and mode. A row without them gets the
        // short form even when inputs were asked for.
        if (m_withInputs && row.inputs) {
            b += ", ";
            appendInputsJson(b, *row.inputs);
            // Both branches end with a separator, because the powers follow directly in either
            // case.
            b += ",\n   ";
        } else {
            b += kRowName;
            appendJsonString(b, row.name);
            // Written only when the row itself names a part, so rows that take the design's part
            // do not repeat it.
            if (row.namedPart) {
                b += kRowPart;
                appendJsonString(b, row.part);
            }
            b += kRowCount;
            appendInteger(b, row.count);
            b += kRowMode;
            b += modeName(row.mode);
            b += "\", ";
        }
        appendJsonPowers(b, row.power, row.totalW);
        b += kRowVccintA;
        appendNumber(b, row.vccintA());
        b += ", ";
        appendJsonMessages(b, row.messages);
        // Notes are optional, unlike the messages before them, which are written for each row.
        if (!row.notes.empty()) {
            b += kRowNotes;
            appendJsonString(b, row.notes);
            b += ']';
        }
        if (row.explain) {
            b += kRowExplain;
            appendExplainJson(b, *row.explain);
        }
        b += '}';
    }

    // The parts of the design, each with its Vccint, device data and totals;
    // and where the numbers came from.
    void appendParts(std::string& b, const BatchSummary& summary) const {
        keys::appendJsonKey(b, ",\n ", keys::kParts);
        b += '[';
        bool first = true;
        bool described = false;
        for (const PartTotal& part : summary.parts) {
            // Entries without a name are passed over, so `first`, not the loop's position, decides
            // where a comma is needed.
            if (part.name.empty())
                continue;
            keys::appendJsonKey(b, first ? "\n  {" : ",\n  {", keys::kName);
            first = false;
            // One named part with a device file is enough to have the source block written after
            // the list.
            described = described || !part.deviceFile.empty();
            appendJsonString(b, part.name);
            appendPartVccintJson(b, ", ", part);
            keys::appendJsonKey(b, ", ", keys::kDeviceFile);
            appendJsonString(b, part.deviceFile);
            keys::appendJsonKey(b, ", ", keys::kSha256);
            appendJsonStringOrNull(b, part.sha256);
            keys::appendJsonKey(b, ",\n   ", keys::kCount);
            appendInteger(b, part.total.count);
            keys::appendJsonKey(b, ", ", keys::kSites);
            appendNumber(b, part.total.sites);
            keys::appendJsonKey(b, ", ", keys::kSitesAvailable);
            appendIntegerOrNull(b, part.sitesAvailable);
            keys::appendJsonKey(b, ", ", keys::kTotalW);
            appendNumber(b, part.total.totalW);
            keys::appendJsonKey(b, ", ", keys::kVccintA);
            appendNumber(b, part.total.vccintA);
            b += '}';
        }
        b += first ? "]" : "\n ]";
        if (!described)
            return;
        keys::appendJsonKey(b, ",\n ", keys::kSource);
        keys::appendJsonKey(b, "{", keys::kTessarel);
        // Joined at compile time from adjacent literals: the macro must be a string literal that
        // needs no JSON escaping.
        b += "\"" TESSAREL_VERSION_STRING "\"";
        keys::appendJsonKey(b, ", ", keys::kDevices);
        b += '[';
        first = true;
        // Goes through all named parts again, including those without a device file.
        for (const PartTotal& part : summary.parts) {
            if (part.name.empty())
                continue;
            keys::appendJsonKey(b, first ? "{" : ", {", keys::kPart);
            first = false;
            appendJsonString(b, part.name);
            keys::appendJsonKey(b, ", ", keys::kFile);
            appendJsonString(b, part.deviceFile);
            keys::appendJsonKey(b, ", ", keys::kSha256);
            appendJsonStringOrNull(b, part.sha256);
            keys::appendJsonKey(b, ", ", keys::kVccint);
            appendNumber(b, part.vccint);
            b += '}';
        }
        // Closes the devices array and the source object; end() goes on in the outer object.
        b += "]}";
    }

    // What the estimating threads read on every row (with the table of
    // functions), then what the run writes on every row, on cache lines of
    // its own.
    const bool m_withInputs;
    // The order of the members matters: one that prepare() reads for each row belongs above this
    // line, one that row() or rows() changes belongs below it.
    alignas(64) OutputSink m_out;
    bool m_partWritten = false;
    bool m_firstRow = true;
    Spool m_errors;
    std::string m_line;
    // Indexed by the mode's enum value, as summary.byMode is in end().
    std::array<bool, kModeCount> m_modesSeen{};
};

}  // namespace

// The class is local to this source, so callers hold the writer only as a RowSink.
std::unique_ptr<RowSink> makeJsonWriter(OutputTarget& out, bool withInputs) {
    return std::make_unique<JsonWriter>(out, withInputs);
}

}  // namespace TessarelDesign
