// A batch diff for people (a text table) and for programs (JSON).

#include "BatchDiff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "ChartScale.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/OutputKeys.h"

namespace TessarelImpl::report {

namespace {

namespace keys = TessarelDesign::keys;

// Where a report goes: a buffer handed to the sink whenever it has grown
// past a few hundred KiB, so that a report of any size takes little memory.
class Out {
public:
    explicit Out(const DiffSink& sink) : m_sink(sink) {}

    std::string& text() { return m_buffer; }
    void operator+=(std::string_view text) {
        m_buffer += text;
        spill();
    }
    void spill() {
        if (m_buffer.size() >= kSpillBytes)
            flush();
    }
    bool flush() {
        if (m_ok && !m_buffer.empty())
            m_ok = m_sink(m_buffer);
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr std::size_t kSpillBytes = 256 * 1024;
    const DiffSink& m_sink;
    std::string m_buffer;
    bool m_ok = true;
};

// Aligned columns, two blanks apart; the first `leftColumns` left-aligned.
// The cells are kept in one arena until the widths are known.
class Table {
public:
    // For `rows` rows besides the header.
    Table(std::initializer_list<const char*> header, std::size_t leftColumns, std::size_t rows)
        : m_columns(header.size()), m_left(leftColumns), m_widths(header.size(), 0) {
        m_ends.reserve((rows + 1) * m_columns);
        m_cells.reserve((rows + 1) * m_columns * kCellBytes);
        for (const char* cell : header)
            add(cell);
    }

    void add(std::string_view cell) {
        const std::size_t column = m_ends.size() % m_columns;
        m_widths[column] = std::max(m_widths[column], columns(cell));
        m_cells += cell;
        m_ends.push_back(m_cells.size());
    }
    std::size_t rows() const { return m_ends.size() / m_columns; }

    void write(Out& out) const {
        std::string line;
        std::size_t begin = 0;
        for (std::size_t row = 0; row < rows(); ++row) {
            line.assign("  ");
            for (std::size_t i = 0; i < m_columns; ++i) {
                const std::size_t end = m_ends[row * m_columns + i];
                const std::string_view cell = std::string_view(m_cells).substr(begin, end - begin);
                begin = end;
                const std::size_t pad = m_widths[i] - columns(cell);
                if (i > 0)
                    line += "  ";
                if (i >= m_left)
                    line.append(pad, ' ');
                line += cell;
                if (i < m_left)
                    line.append(pad, ' ');
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            line += '\n';
            out += line;
        }
    }

private:
    static constexpr std::size_t kCellBytes = 10;  // a guess, to grow seldom

    static std::size_t columns(std::string_view text) {
        std::size_t count = 0;
        for (const char c : text)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        return count;
    }

    std::size_t m_columns;
    std::size_t m_left;
    std::vector<std::size_t> m_widths;
    std::string m_cells;
    std::vector<std::size_t> m_ends;
};

std::string signedPower(double watts) {
    const std::string text = withUnit(watts, "W");
    return watts > 0.0 ? "+" + text : text;
}

// "+1.50 mW (+6.4%)", "+3.00 mW (new)".
std::string changeText(const PowerChange& change) {
    std::string text = signedPower(change.changeW());
    const std::optional<double> pct = change.changePct();
    if (pct) {
        text += " (";
        text += *pct > 0.0 ? "+" : "";
        text += fixedText(*pct, std::fabs(*pct) < 0.1 ? 3 : 1);
        text += "%)";
    }
    return text;
}

std::string sourceText(const PartSource& source) {
    std::string text = source.deviceFile.empty() ? "no device file" : source.deviceFile;
    if (!source.sha256.empty())
        text += " sha256 " + source.sha256.substr(0, 12);
    text += ", Vccint " + TessarelDesign::readableNumber(source.vccintV) + " V";
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// JSON as nlohmann's dump with an indent of 1 writes it, a value at a time:
// containers opened and closed as they stream out, small members given as
// trees.
class JsonOut {
public:
    explicit JsonOut(Out& out) : m_out(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    JsonOut& key(std::string_view name) {
        element();
        string(name);
        m_out.text() += ": ";
        m_afterKey = true;
        return *this;
    }

    void value(std::string_view text) {
        element();
        string(text);
    }
    void value(std::int64_t number) {
        element();
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, number);
        m_out.text().append(text, result.ptr);
    }
    void value(double number) {
        element();
        if (!std::isfinite(number)) {
            m_out.text() += "null";
            return;
        }
        char text[64];
        m_out.text().append(text, nlohmann::detail::to_chars(text, text + sizeof text, number));
    }
    void value(bool flag) {
        element();
        m_out.text() += flag ? "true" : "false";
    }
    void null() {
        element();
        m_out.text() += "null";
    }
    // A small tree, as the library writes it at this depth.
    void tree(const nlohmann::ordered_json& json) {
        element();
        const std::string text = json.dump(1);
        for (const char c : text) {
            m_out.text() += c;
            if (c == '\n')
                m_out.text().append(m_depth, ' ');
        }
    }

private:
    // Before any value: the comma and the indent of an element.
    void element() {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_depth == 0)
            return;
        std::string& text = m_out.text();
        if (m_count.back()++ > 0)
            text += ',';
        text += '\n';
        text.append(m_depth, ' ');
        m_out.spill();
    }
    void open(char bracket) {
        element();
        m_out.text() += bracket;
        m_count.push_back(0);
        ++m_depth;
    }
    void close(char bracket) {
        --m_depth;
        if (m_count.back() > 0) {
            m_out.text() += '\n';
            m_out.text().append(m_depth, ' ');
        }
        m_count.pop_back();
        m_out.text() += bracket;
    }

    // A string with the escapes of the library (control characters as
    // \u00xx, everything else as it stands).
    void string(std::string_view text) {
        std::string& out = m_out.text();
        out += '"';
        for (const char c : text) {
            switch (c) {
                case '\b':
                    out += "\\b";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    if (static_cast<unsigned char>(c) <= 0x1F) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        out += "\\u00";
                        out += kHex[(c >> 4) & 0xF];
                        out += kHex[c & 0xF];
                    } else {
                        out += c;
                    }
            }
        }
        out += '"';
    }

    Out& m_out;
    std::size_t m_depth = 0;
    std::vector<std::size_t> m_count;  // the elements of each open container
    bool m_afterKey = false;
};

void rowJson(JsonOut& json, const BatchOutput& run, std::size_t i) {
    const BatchRow& row = run.rows[i];
    json.beginObject();
    json.key(keys::kLine).value(row.line);
    json.key(keys::kName).value(run.name(i));
    json.key(keys::kCount).value(row.count);
    json.key(keys::kMode).value(std::string_view(run.mode(row)));
    json.key(keys::kTotalW).value(row.totalW);
    json.endObject();
}

void powerJson(JsonOut& json, const PowerChange& change) {
    json.beginObject();
    json.key("oldW").value(change.oldW);
    json.key("newW").value(change.newW);
    json.key("changeW").value(change.changeW());
    const std::optional<double> pct = change.changePct();
    if (pct) {
        json.key("changePct").value(*pct);
    } else {
        json.key("changePct").null();
    }
    json.key("changed").value(change.changed);
    json.endObject();
}

void errorsJson(JsonOut& json, const BatchOutput& run, const std::vector<std::size_t>& errors) {
    json.beginArray();
    for (const std::size_t i : errors) {
        const BatchError& error = run.errors[i];
        json.beginObject();
        if (error.line) {
            json.key("line").value(*error.line);
        } else {
            json.key("line").null();
        }
        json.key("message").value(std::string_view(run.message(error)));
        json.endObject();
    }
    json.endArray();
}

nlohmann::ordered_json partJson(const std::optional<PartSource>& source) {
    if (!source)
        return nullptr;
    return {{"file", source->deviceFile},
            {"sha256", source->sha256.empty() ? nlohmann::ordered_json()
                                              : nlohmann::ordered_json(source->sha256)},
            {"vccint", source->vccintV}};
}

}  // namespace

bool writeDiffText(const BatchDiff& diff, const std::string& oldLabel, const std::string& newLabel,
                   const DiffSink& sink) {
    Out out(sink);
    if (diff.versionDiffers()) {
        out += "Tessarel version: " + (diff.oldVersion.empty() ? "unknown" : diff.oldVersion) +
               " -> " + (diff.newVersion.empty() ? "unknown" : diff.newVersion) + '\n';
    }
    if (diff.sourceMissing) {
        out +=
            "Device data: not compared (an output without \"source\"; it comes from an older "
            "tessarel)\n";
    }
    for (const DeviceChange& device : diff.devices) {
        if (!device.oldSource) {
            out += "Part " + device.part + " is new: " + sourceText(*device.newSource) + '\n';
        } else if (!device.newSource) {
            out += "Part " + device.part + " is no longer used (was " +
                   sourceText(*device.oldSource) + ")\n";
        } else {
            std::vector<std::string> what;
            if (device.dataDiffers)
                what.push_back("device data differ");
            if (device.vccintDiffers)
                what.push_back("Vccint differs");
            if (device.pathDiffers && !device.dataDiffers)
                what.push_back("same device data at another path");
            std::string list;
            for (const std::string& item : what)
                list += (list.empty() ? "" : ", ") + item;
            out += "Part " + device.part + ": " + list + '\n';
            out += "  old: " + sourceText(*device.oldSource) + '\n';
            out += "  new: " + sourceText(*device.newSource) + '\n';
        }
    }

    // One table at a time, so that only its cells are kept until it is out.
    const auto rows = [&](RowChange::Kind kind, const char* title) {
        const bool changed = kind == RowChange::Kind::Changed;
        const auto count = static_cast<std::size_t>(
            std::count_if(diff.rows.begin(), diff.rows.end(),
                          [&](const RowChange& row) { return row.kind == kind; }));
        Table table =
            changed ? Table({"Name", "Line", "Mode", "Count", "Old", "New", "Change"}, 3, count)
                    : Table({"Name", "Line", "Mode", "Count", "Power"}, 3, count);
        std::string cell;
        for (const RowChange& row : diff.rows) {
            if (row.kind != kind)
                continue;
            table.add(diff.name(row));
            if (!changed) {
                const BatchOutput& run = kind == RowChange::Kind::Added ? diff.newRun : diff.oldRun;
                const BatchRow& r =
                    run.rows[kind == RowChange::Kind::Added ? row.newRow : row.oldRow];
                table.add(std::to_string(r.line));
                table.add(run.mode(r));
                table.add(std::to_string(r.count));
                table.add(withUnit(r.totalW, "W"));
                continue;
            }
            const BatchRow& a = diff.oldRun.rows[row.oldRow];
            const BatchRow& b = diff.newRun.rows[row.newRow];
            const std::string& aMode = diff.oldRun.mode(a);
            const std::string& bMode = diff.newRun.mode(b);
            table.add(a.line == b.line ? std::to_string(b.line)
                                       : std::to_string(a.line) + " -> " + std::to_string(b.line));
            table.add(aMode == bMode ? bMode : aMode + " -> " + bMode);
            table.add(a.count == b.count
                          ? std::to_string(b.count)
                          : std::to_string(a.count) + " -> " + std::to_string(b.count));
            table.add(withUnit(row.power.oldW, "W"));
            table.add(withUnit(row.power.newW, "W"));
            table.add(row.power.changed ? changeText(row.power) : "within tolerance");
        }
        if (table.rows() > 1) {
            out += std::string(title) + " (" + std::to_string(table.rows() - 1) + "):\n";
            table.write(out);
        }
    };
    rows(RowChange::Kind::Changed, "Changed rows");
    rows(RowChange::Kind::Added, "Added rows");
    rows(RowChange::Kind::Removed, "Removed rows");
    const auto errors = [&](const char* title, const BatchOutput& run,
                            const std::vector<std::size_t>& list) {
        if (list.empty())
            return;
        out += std::string(title) + " (" + std::to_string(list.size()) + "):\n";
        for (const std::size_t i : list) {
            const BatchError& error = run.errors[i];
            std::string& text = out.text();
            text += "  ";
            if (error.line) {
                text += "line ";
                text += std::to_string(*error.line);
                text += ": ";
            }
            text += run.message(error);
            text += '\n';
            out.spill();
        }
    };
    errors("New errors", diff.newRun, diff.errorsAdded);
    errors("Errors gone", diff.oldRun, diff.errorsRemoved);

    Table totals({"Mode", "Old", "New", "Change"}, 1, diff.modes.size() + 1);
    for (const ModeChange& mode : diff.modes) {
        totals.add(mode.mode);
        totals.add(withUnit(mode.power.oldW, "W"));
        totals.add(withUnit(mode.power.newW, "W"));
        totals.add(mode.power.changed ? changeText(mode.power) : "=");
    }
    totals.add("Total");
    totals.add(withUnit(diff.total.oldW, "W"));
    totals.add(withUnit(diff.total.newW, "W"));
    totals.add(diff.total.changed ? changeText(diff.total) : "=");
    out += "Power by mode, " + oldLabel + " -> " + newLabel + ":\n";
    totals.write(out);

    const std::size_t count = diff.changeCount();
    const std::string tolerance =
        "the tolerance of " + TessarelDesign::readableNumber(diff.tolerancePct) + "%";
    out += count == 0 ? "No change beyond " + tolerance + ".\n"
                      : plural(count, "change", "changes") + " beyond " + tolerance + ".\n";
    return out.flush();
}

bool writeDiffJson(const BatchDiff& diff, const std::string& oldLabel, const std::string& newLabel,
                   const DiffSink& sink) {
    Out out(sink);
    JsonOut json(out);
    json.beginObject();
    json.key("old").tree({{"file", oldLabel}, {"tessarel", diff.oldVersion}});
    json.key("new").tree({{"file", newLabel}, {"tessarel", diff.newVersion}});
    json.key("tolerancePct").value(diff.tolerancePct);
    json.key("changes").value(static_cast<std::int64_t>(diff.changeCount()));
    json.key("rows").beginObject();
    json.key("changed").beginArray();
    for (const RowChange& row : diff.rows) {
        if (row.kind != RowChange::Kind::Changed)
            continue;
        json.beginObject();
        json.key("name").value(diff.name(row));
        json.key("old");
        rowJson(json, diff.oldRun, row.oldRow);
        json.key("new");
        rowJson(json, diff.newRun, row.newRow);
        json.key("power");
        powerJson(json, row.power);
        json.endObject();
    }
    json.endArray();
    for (const RowChange::Kind kind : {RowChange::Kind::Added, RowChange::Kind::Removed}) {
        const bool added = kind == RowChange::Kind::Added;
        json.key(added ? "added" : "removed").beginArray();
        for (const RowChange& row : diff.rows) {
            if (row.kind == kind)
                rowJson(json, added ? diff.newRun : diff.oldRun, added ? row.newRow : row.oldRow);
        }
        json.endArray();
    }
    json.endObject();
    json.key("byMode").beginObject();
    for (const ModeChange& mode : diff.modes) {
        json.key(mode.mode);
        powerJson(json, mode.power);
    }
    json.endObject();
    json.key("total");
    powerJson(json, diff.total);
    json.key("errors").beginObject();
    json.key("added");
    errorsJson(json, diff.newRun, diff.errorsAdded);
    json.key("removed");
    errorsJson(json, diff.oldRun, diff.errorsRemoved);
    json.endObject();
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const DeviceChange& device : diff.devices) {
        devices.push_back({{"part", device.part},
                           {"old", partJson(device.oldSource)},
                           {"new", partJson(device.newSource)},
                           {"dataDiffers", device.dataDiffers},
                           {"vccintDiffers", device.vccintDiffers},
                           {"pathDiffers", device.pathDiffers}});
    }
    json.key("source").tree({{"compared", !diff.sourceMissing},
                             {"versionDiffers", diff.versionDiffers()},
                             {"devices", std::move(devices)}});
    json.endObject();
    out.text() += '\n';
    return out.flush();
}

std::string diffText(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel) {
    std::string text;
    writeDiffText(diff, oldLabel, newLabel, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

std::string diffJson(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel) {
    std::string text;
    writeDiffJson(diff, oldLabel, newLabel, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace TessarelImpl::report
