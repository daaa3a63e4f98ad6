// A batch diff for people (a text table) and for programs (JSON).

#include "BatchDiff.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <thread>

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
    // The sink is kept by reference and must outlive this object. There is no flush on
    // destruction, so whoever writes must end with flush(), or the text since the last spill is
    // lost.
    explicit Out(const DiffSink& sink) : m_sink(sink) {}

    // Direct access to the buffer, for pieces put together from many small appends. Nothing is
    // handed on by writing here; call spill() once a whole piece is in, or the buffer keeps
    // growing.
    std::string& text() { return m_buffer; }
    void operator+=(std::string_view text) {
        m_buffer += text;
        spill();
    }
    void spill() {
        if (m_buffer.size() >= kSpillBytes)
            flush();
    }
    // Once the sink has returned false it is not called again, but the buffer is still emptied.
    // The writers may therefore run on to their end without checking each step: later text is
    // dropped, memory stays bounded, and the last flush() returns the false.
    bool flush() {
        if (m_ok && !m_buffer.empty())
            m_ok = m_sink(m_buffer);
        m_buffer.clear();
        return m_ok;
    }

private:
    // A threshold, not a limit: the size is checked after an append, so the sink may get a larger
    // piece when one part's text is long.
    static constexpr std::size_t kSpillBytes = 256 * 1024;
    const DiffSink& m_sink;
    std::string m_buffer;
    bool m_ok = true;
};

// Runs work(part) for every part of [0, parts), on a few threads when there
// are several parts.
void inParallel(std::size_t parts, const std::function<void(std::size_t)>& work) {
    // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of 1.
    // With 3 parts on 16 cores this gives min(3, 8) = 3 threads; with 0 parts it gives 0, and the
    // plain loop below does nothing.
    const std::size_t threads =
        std::min<std::size_t>(parts, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    if (threads <= 1) {
        for (std::size_t part = 0; part < parts; ++part)
            work(part);
        return;
    }
    // The shared counter gives each part to exactly one thread, whichever is free next, so parts
    // finish in no fixed order. `work` must write only to what belongs to its part.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each thread ends when it draws a number past the last part. The counter so runs
            // beyond `parts` by one per thread, which does no harm as nothing reads it afterwards.
            for (std::size_t part; (part = next++) < parts;)
                work(part);
        });
    }
    // Joining here lets `work`, `next` and what the callers capture by reference be used in the
    // threads: none of them outlives this call.
    for (std::thread& thread : pool)
        thread.join();
}

// Long lists are made in parts of this many rows, a few parts at once, and
// written in order.
constexpr std::size_t kPartRows = 8192;
// Bounds the finished text held at one time: 16 parts of 8192 rows are at most 131072 rows,
// however long the list is.
constexpr std::size_t kPartsAtOnce = 16;

// Rounds up, so that a last short part counts: 0 rows make 0 parts, 8192 make 1 and 8193 make 2.
std::size_t partsOf(std::size_t rows) { return (rows + kPartRows - 1) / kPartRows; }

// Makes the texts of the parts [first, first + count) of `parts`, a few at
// once, and hands them to `out` in order.
void writeParts(Out& out, std::size_t parts,
                const std::function<void(std::size_t part, std::string& text)>& make) {
    // One text per place in a group, used again by each group. `make` runs on several threads at
    // once, each with a text of its own, so it may only read what it shares with the other parts.
    std::vector<std::string> texts(kPartsAtOnce);
    for (std::size_t first = 0; first < parts; first += kPartsAtOnce) {
        // The last group may be short: 20 parts go out as 16 and then 4.
        const std::size_t count = std::min(kPartsAtOnce, parts - first);
        inParallel(count, [&](std::size_t k) {
            texts[k].clear();
            make(first + k, texts[k]);
        });
        // Only the calling thread touches `out`, and only after the group is joined. That keeps
        // the parts in order and the sink free from calls by several threads at once.
        for (std::size_t k = 0; k < count; ++k)
            out += texts[k];
    }
}

// The cells of a table's row, handed one at a time to `cell`.
using RowCells =
    std::function<void(std::size_t row, const std::function<void(std::string_view)>& cell)>;

// Aligned columns, two blanks apart; the first `leftColumns` left-aligned.
// The cells are made in parts on a few threads and kept, a few bytes each,
// until the widths are known; then the lines are made from them, part by
// part.
class Table {
public:
    // The number of header cells fixes the number of columns; `leftColumns` counts from the first
    // one, and those after it are right-aligned, as suits numbers.
    Table(std::initializer_list<const char*> header, std::size_t leftColumns)
        : m_header(header.begin(), header.end()), m_left(leftColumns) {}

    // Works in two passes, since no line can be padded before the widest cell of every column is
    // known. `cells` is called from several threads for different rows and must hand over exactly
    // one cell per header column: a cell more would index past the widths, and a cell less would
    // shift all the later rows of the part.
    void write(Out& out, std::size_t rows, const RowCells& cells) const {
        const std::size_t width = m_header.size();
        std::vector<std::size_t> widths(width, 0);
        for (std::size_t i = 0; i < width; ++i)
            widths[i] = columns(m_header[i]);
        // Each part's cells, one after the other in one text, and its widths.
        struct Part {
            std::string text;
            // Where each cell ends in `text`, row after row; a cell begins where the one before it
            // ended. The cells "ab", "", "c" give the text "abc" and the ends 2, 2, 3, so an empty
            // cell needs no mark of its own.
            std::vector<std::uint32_t> ends;
            std::vector<std::size_t> widths;
        };
        const std::size_t parts = partsOf(rows);
        std::vector<Part> made(parts);
        inParallel(parts, [&](std::size_t index) {
            Part& part = made[index];
            part.widths.assign(width, 0);
            // The last part stops at `rows`: of 10000 rows, part 1 covers 8192 to 9999.
            const std::size_t end = std::min(rows, (index + 1) * kPartRows);
            part.ends.reserve((end - index * kPartRows) * width);
            for (std::size_t row = index * kPartRows; row < end; ++row) {
                std::size_t column = 0;
                cells(row, [&](std::string_view cell) {
                    // The cell is copied at once, so the callback may pass a view of a temporary
                    // string. Widths are kept per part to spare the threads a shared maximum.
                    part.widths[column] = std::max(part.widths[column], columns(cell));
                    part.text += cell;
                    part.ends.push_back(static_cast<std::uint32_t>(part.text.size()));
                    ++column;
                });
            }
        });
        // The parts' widths are merged with those of the header, so that lines made in different
        // parts still align with each other.
        for (const Part& part : made) {
            for (std::size_t i = 0; i < width; ++i)
                widths[i] = std::max(widths[i], part.widths[i]);
        }
        std::vector<std::string_view> row(m_header.begin(), m_header.end());
        line(out.text(), row, widths);
        writeParts(out, parts, [&](std::size_t index, std::string& text) {
            Part& part = made[index];
            std::vector<std::string_view> values(width);
            std::size_t begin = 0;
            for (std::size_t cell = 0; cell < part.ends.size(); cell += width) {
                for (std::size_t i = 0; i < width; ++i) {
                    // The views point into this part's text, so the lines have to be made before
                    // the part is released below.
                    values[i] =
                        std::string_view(part.text).substr(begin, part.ends[cell + i] - begin);
                    begin = part.ends[cell + i];
                }
                line(text, values, widths);
            }
            // Frees the cells as soon as their lines exist, so that memory for cells shrinks while
            // the text of the lines goes out. Each part is visited once, by one thread, so nobody
            // else is reading it.
            part = Part{};
        });
    }

private:
    // Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx),
    // which is one per code point: "µW" has three bytes but counts as 2. Padding by bytes would
    // push such rows out of line.
    static std::size_t columns(std::string_view text) {
        std::size_t count = 0;
        for (const char c : text)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        return count;
    }

    void line(std::string& text, const std::vector<std::string_view>& row,
              const std::vector<std::size_t>& widths) const {
        const std::size_t start = text.size();
        text += "  ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t shown = columns(row[i]);
            // The comparison keeps the unsigned subtraction from wrapping should a cell be wider
            // than its column.
            const std::size_t pad = widths[i] > shown ? widths[i] - shown : 0;
            if (i > 0)
                text += "  ";
            // Padding goes before the text of a right-aligned cell and after that of a
            // left-aligned one. With a width of 5, "abc" becomes "  abc" or "abc  ".
            if (i >= m_left)
                text.append(pad, ' ');
            text += row[i];
            if (i < m_left)
                text.append(pad, ' ');
        }
        // Drops the padding of a left-aligned last column or of empty cells at the end. `start`
        // keeps the loop within this line, as `text` already holds the earlier ones.
        while (text.size() > start && text.back() == ' ')
            text.pop_back();
        text += '\n';
    }

    std::vector<std::string> m_header;
    // Columns with an index below this are left-aligned.
    std::size_t m_left;
};

// Adds the plus sign only for a rise; zero and falls stay as withUnit() writes them.
std::string signedPower(double watts) {
    const std::string text = withUnit(watts, "W");
    return watts > 0.0 ? "+" + text : text;
}

// "+1.50 mW (+6.4%)", "+3.00 mW (new)".
std::string changeText(const PowerChange& change) {
    // Without a percentage, as when the old power is 0, the text ends after the power.
    std::string text = signedPower(change.changeW());
    const std::optional<double> pct = change.changePct();
    if (pct) {
        text += " (";
        text += *pct > 0.0 ? "+" : "";
        // Moves under 0.1 % get three decimals, since with one a change of 0.04 % would read as
        // 0.0 %.
        text += fixedText(*pct, std::fabs(*pct) < 0.1 ? 3 : 1);
        text += "%)";
    }
    return text;
}

std::string sourceText(const PartSource& source) {
    std::string text = source.deviceFile.empty() ? "no device file" : source.deviceFile;
    // The first 12 digits are enough to tell two files apart by eye; the JSON output carries the
    // full value. A shorter text is taken whole, as substr() stops at its end.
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
    // Starts at depth 0 with no open container, which is the state for the document's single root
    // value.
    explicit JsonOut(Out& out) : m_out(out) {}
    // Within an array at `depth` that has `elements` elements already.
    JsonOut(Out& out, std::size_t depth, std::size_t elements)
        : m_out(out), m_depth(depth), m_count{elements} {}

    // Elements [0, count) of the open array, made in parts on a few threads
    // and written in order.
    void elements(std::size_t count, const std::function<void(JsonOut&, std::size_t)>& element) {
        // The count is read before the threads start and stays unchanged until they are joined.
        // Each part can so tell its place in the array without waiting for the parts before it.
        const std::size_t before = m_count.back();
        writeParts(m_out, partsOf(count), [&](std::size_t part, std::string& text) {
            const DiffSink sink = [&](std::string_view piece) {
                text += piece;
                return true;
            };
            // Every part has its own Out and JsonOut that write to the part's text, so the threads
            // share neither a buffer nor a nesting state.
            Out out(sink);
            // Starts as if the earlier parts were already written: part 1 of a fresh array begins
            // with 8192 elements, so its first element gets a comma, while that of part 0 gets
            // none. This holds only if `element` writes exactly one value per call.
            JsonOut json(out, m_depth, before + part * kPartRows);
            for (std::size_t i = part * kPartRows; i < std::min(count, (part + 1) * kPartRows); ++i)
                element(json, i);
            // What is still in the part's buffer reaches `text` only through this call.
            out.flush();
        });
        // The parts counted on their own copies, so the elements are added here; otherwise
        // endArray() would take the array for empty and put the bracket right after the last
        // element.
        m_count.back() += count;
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // Writes the comma, the indent and the name, then marks that a value follows on the same line.
    // Exactly one value, container or tree must come next, as the mark is cleared by the next
    // element() call.
    JsonOut& key(std::string_view name) {
        element();
        string(name);
        m_out.text() += ": ";
        m_afterKey = true;
        return *this;
    }

    // Pass a string_view or std::string, not a bare literal: a const char* converts to bool by a
    // standard conversion, which is preferred to making a string_view, and would be written as
    // true.
    void value(std::string_view text) {
        element();
        string(text);
    }
    void value(std::int64_t number) {
        element();
        // The longest 64-bit number, the smallest negative one, takes 20 characters, so the
        // conversion cannot run out of room.
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, number);
        m_out.text().append(text, result.ptr);
    }
    void value(double number) {
        element();
        // JSON has no infinity or NaN; the library writes null for them too, and its to_chars()
        // below accepts finite numbers only.
        if (!std::isfinite(number)) {
            m_out.text() += "null";
            return;
        }
        char text[64];
        // The library's own conversion is used so that numbers read the same here as in tree(): a
        // whole number keeps its ".0", as in 2.0.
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
        // Line breaks within strings are escaped by dump(), so each '\n' met below is one of
        // layout. Adding the present depth after it moves the tree in: a member that dump()
        // indents by 1 stands at 2 when the tree is written at depth 1.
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
        // The key has already written the separator and counted the member, so its value must do
        // neither.
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        // The root value has no separator, and m_count is empty at this depth, so back() must not
        // be reached.
        if (m_depth == 0)
            return;
        std::string& text = m_out.text();
        // Counts the element and adds the comma only if another came before it.
        if (m_count.back()++ > 0)
            text += ',';
        text += '\n';
        text.append(m_depth, ' ');
        // A point between two elements, passed often enough to keep the buffer small even when one
        // container holds very many.
        m_out.spill();
    }
    void open(char bracket) {
        // The container is first an element of the one around it, so this has to run before its
        // own count is pushed.
        element();
        m_out.text() += bracket;
        m_count.push_back(0);
        ++m_depth;
    }
    void close(char bracket) {
        // The depth goes down first, because the closing bracket is indented like the line that
        // opened the container.
        --m_depth;
        // An empty container closes on the same line, as {} or [], which is how the library writes
        // it.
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
        std::size_t plain = 0;  // bytes as they stand since the last escape
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // The cast is needed where char is signed: bytes of UTF-8 from 0x80 up would be
            // negative there and be taken for control characters.
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) > 0x1F)
                continue;
            // Copies the run of plain bytes before the escape in one go. For a"b the run is a,
            // then the escape is written, and b follows with the last append after the loop.
            out.append(text.data() + plain, i - plain);
            plain = i + 1;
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
                default: {
                    static constexpr char kHex[] = "0123456789abcdef";
                    const char escape[] = {'\\',         'u', '0', '0', kHex[(c >> 4) & 0xF],
                                           kHex[c & 0xF]};
                    out.append(escape, sizeof escape);
                }
            }
        }
        out.append(text.data() + plain, text.size() - plain);
        out += '"';
    }

    Out& m_out;
    std::size_t m_depth = 0;
    std::vector<std::size_t> m_count;  // the elements of each open container
    bool m_afterKey = false;
};

// Writes one value, so it can stand after a key or as an element of an array. It may run on
// several threads, as it only reads the run.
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
        // The key is written even without a percentage, so that each power object has the same
        // members.
        json.key("changePct").null();
    }
    json.key("changed").value(change.changed);
    json.endObject();
}

// `errors` holds places in the errors of `run`, so the list and the run must come from the same
// side of the diff: errorsAdded with the new run, errorsRemoved with the old one.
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

// The rows of a kind: together in the diff (changed, added, removed).
void kindRange(const BatchDiff& diff, RowChange::Kind kind, const RowChange*& first,
               std::size_t& count) {
    // Relies on compareBatchOutputs() adding all rows of one kind before the next; if kinds were
    // mixed, the range would end at the first row of another kind. With no such row both searches
    // stop at the end, giving a null `first` and a count of 0.
    const auto begin = std::find_if(diff.rows.begin(), diff.rows.end(),
                                    [&](const RowChange& row) { return row.kind == kind; });
    const auto end = std::find_if(begin, diff.rows.end(),
                                  [&](const RowChange& row) { return row.kind != kind; });
    first = begin == end ? nullptr : &*begin;
    count = static_cast<std::size_t>(end - begin);
}

nlohmann::ordered_json partJson(const std::optional<PartSource>& source) {
    // A null pointer turns into JSON null, which marks a part that this side did not use. An
    // unknown fingerprint becomes null as well, not an empty string.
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
        // A device comes from the parts of at least one run, so when one source is absent the
        // other is there to be read.
        if (!device.oldSource) {
            out += "Part " + device.part + " is new: " + sourceText(*device.newSource) + '\n';
        } else if (!device.newSource) {
            out += "Part " + device.part + " is no longer used (was " +
                   sourceText(*device.oldSource) + ")\n";
        } else {
            // The list does not stay empty: devices present on both sides are kept in the diff
            // only if at least one of the three flags is set.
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
        const RowChange* first = nullptr;
        std::size_t count = 0;
        // `first` points into diff.rows, so the callbacks below can index it from several threads
        // without copying rows.
        kindRange(diff, kind, first, count);
        if (count == 0)
            return;
        out += std::string(title) + " (" + std::to_string(count) + "):\n";
        if (kind == RowChange::Kind::Changed) {
            Table({"Name", "Line", "Mode", "Count", "Old", "New", "Change"}, 3)
                .write(out, count, [&](std::size_t i, const auto& cell) {
                    const RowChange& row = first[i];
                    const BatchRow& a = diff.oldRun.rows[row.oldRow];
                    const BatchRow& b = diff.newRun.rows[row.newRow];
                    const std::string& aMode = diff.oldRun.mode(a);
                    const std::string& bMode = diff.newRun.mode(b);
                    cell(diff.name(row));
                    // Rows matched by name may have moved in the input; both lines are then shown,
                    // as in "12 -> 15".
                    cell(a.line == b.line
                             ? std::to_string(b.line)
                             : std::to_string(a.line) + " -> " + std::to_string(b.line));
                    cell(aMode == bMode ? bMode : aMode + " -> " + bMode);
                    cell(a.count == b.count
                             ? std::to_string(b.count)
                             : std::to_string(a.count) + " -> " + std::to_string(b.count));
                    cell(withUnit(row.power.oldW, "W"));
                    cell(withUnit(row.power.newW, "W"));
                    // A row can be listed for its mode or count alone, while its power moved too
                    // little to count.
                    cell(row.power.changed ? changeText(row.power) : "within tolerance");
                });
            return;
        }
        const bool added = kind == RowChange::Kind::Added;
        // Added rows exist only in the new run and removed ones only in the old, so the run and
        // the row index must be chosen by the same flag.
        const BatchOutput& run = added ? diff.newRun : diff.oldRun;
        Table({"Name", "Line", "Mode", "Count", "Power"}, 3)
            .write(out, count, [&](std::size_t i, const auto& cell) {
                const RowChange& row = first[i];
                const BatchRow& r = run.rows[added ? row.newRow : row.oldRow];
                cell(diff.name(row));
                cell(std::to_string(r.line));
                cell(run.mode(r));
                cell(std::to_string(r.count));
                cell(withUnit(r.totalW, "W"));
            });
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
            // Each error is built directly in the buffer and spilled when its line is complete.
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

    out += "Power by mode, " + oldLabel + " -> " + newLabel + ":\n";
    // One row more than there are modes: the last is the total. Its index lies past the end of
    // diff.modes, so it is tested before a mode is read.
    Table({"Mode", "Old", "New", "Change"}, 1)
        .write(out, diff.modes.size() + 1, [&](std::size_t i, const auto& cell) {
            const bool total = i == diff.modes.size();
            const PowerChange& power = total ? diff.total : diff.modes[i].power;
            // Both branches are made views so that the conditional has one type and does not copy
            // the mode's name.
            cell(total ? std::string_view("Total") : std::string_view(diff.modes[i].mode));
            cell(withUnit(power.oldW, "W"));
            cell(withUnit(power.newW, "W"));
            cell(power.changed ? changeText(power) : "=");
        });

    const std::size_t count = diff.changeCount();
    const std::string tolerance =
        "the tolerance of " + TessarelDesign::readableNumber(diff.tolerancePct) + "%";
    out += count == 0 ? "No change beyond " + tolerance + ".\n"
                      : plural(count, "change", "changes") + " beyond " + tolerance + ".\n";
    // False if the sink refused any piece, not just the last one.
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
    // The cast picks the integer overload; an unsigned size would convert equally well to an
    // integer, a double or a bool, and the call would be ambiguous.
    json.key("changes").value(static_cast<std::int64_t>(diff.changeCount()));
    json.key("rows").beginObject();
    json.key("changed").beginArray();
    const RowChange* first = nullptr;
    std::size_t count = 0;
    kindRange(diff, RowChange::Kind::Changed, first, count);
    json.elements(count, [&](JsonOut& element, std::size_t i) {
        const RowChange& row = first[i];
        element.beginObject();
        element.key("name").value(diff.name(row));
        // The key only announces the value; rowJson() supplies it by opening its object on the
        // same line.
        element.key("old");
        rowJson(element, diff.oldRun, row.oldRow);
        element.key("new");
        rowJson(element, diff.newRun, row.newRow);
        element.key("power");
        powerJson(element, row.power);
        element.endObject();
    });
    json.endArray();
    for (const RowChange::Kind kind : {RowChange::Kind::Added, RowChange::Kind::Removed}) {
        const bool added = kind == RowChange::Kind::Added;
        json.key(added ? "added" : "removed").beginArray();
        // `first` and `count` are set anew for each kind. The threads that read `first` by
        // reference are joined before elements() returns, so this cannot change it under them.
        kindRange(diff, kind, first, count);
        json.elements(count, [&](JsonOut& element, std::size_t i) {
            rowJson(element, added ? diff.newRun : diff.oldRun,
                    added ? first[i].newRow : first[i].oldRow);
        });
        json.endArray();
    }
    json.endObject();
    json.key("byMode").beginObject();
    // One member per mode, in the order of diff.modes: those of the old run, then those that only
    // the new one has.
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
    // Devices are few, so they are built as one tree and written at once, unlike the rows.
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
    // The newline is not part of the JSON value, so it goes straight to the buffer, past JsonOut,
    // and flush() sends it with the rest.
    out.text() += '\n';
    return out.flush();
}

std::string diffText(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel) {
    std::string text;
    // This sink accepts every piece, so the result has nothing to tell and is not checked. The
    // whole report is gathered in memory; for large diffs writeDiffText() with a sink avoids that.
    writeDiffText(diff, oldLabel, newLabel, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

std::string diffJson(const BatchDiff& diff, const std::string& oldLabel,
                     const std::string& newLabel) {
    std::string text;
    // Gathers the pieces in the order they are handed over; that order is the document's, even
    // though parts of it are made on several threads.
    writeDiffJson(diff, oldLabel, newLabel, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace TessarelImpl::report
