// The CSV side of the design reader. Lines without a quote character are
// split here directly; lines with quotes, and whatever the parser holds of an
// unfinished row, go through libcsv: strict RFC 4180 quoting, every line end
// reported so that empty lines are seen and line numbers are exact, a
// malformed row skipped up to the next line end. Both hand the same fields
// and line ends to the same callbacks, so a line reads alike either way.

#include <csv.h>
#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CsvPlainLine.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

namespace {

// The most text of plain lines handed to a sink at once.
constexpr std::size_t kPlainBlockBytes = std::size_t{1} << 16;

constexpr unsigned char kParserOptions =
    CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL;

std::int64_t countNewlines(const void* data, std::size_t size) {
    std::int64_t count = 0;
    const char* p = static_cast<const char*>(data);
    const char* end = p + size;
    while (
        (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++count;
        ++p;
    }
    return count;
}

// The separator of a design: ';' or a tab when the header line holds more of
// them (outside quotes) than commas, as European spreadsheets export.
unsigned char detectDelimiter(std::string_view text) {
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == '\n' || c == '\r')
            break;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    if (semicolons > commas)
        return ';';
    return ',';
}

}  // namespace

struct CsvDesignReader::State {
    explicit State(DesignSink& designSink) : sink(designSink) { initParser(); }

    void initParser() {
        csv_init(&parser, kParserOptions);
        csv_set_delim(&parser, delimiter);
    }
    ~State() { csv_free(&parser); }

    DesignSink& sink;
    csv_parser parser{};
    bool stopped = false;     // unusable design or a sink that asked to stop
    bool endedEarly = false;  // stopped by the sink's keepReading(): still usable
    std::string fatal;
    // The start of the text is held back until it is kBinaryScanBytes long
    // (or the text ends), so that pieces of any size read alike: a NUL in it
    // marks binary data before anything is reported, and a byte-order mark
    // before the header is dropped.
    std::string head;
    bool headDone = false;
    bool skippingToLineEnd = false;
    unsigned char delimiter = ',';  // from the header line
    std::string decimal;            // a ';' file's number with '.' for ','

    bool haveHeader = false;
    CsvColumns columns;
    bool plainLinesToSink = false;  // the sink takes plain lines whole
    std::vector<std::string> headerCells;

    std::int64_t line = 1;           // where the present row starts
    std::int64_t fieldNewlines = 0;  // line ends inside its quoted fields so far
    bool lastRowEndedWithCr = false;

    std::size_t fieldIndex = 0;
    bool rowBad = false;
    bool rowHasMode = false;
    bool rowHasValue = false;
    BramRow row;       // of a row read through libcsv
    BramRow plainRow;  // of a plain line
    std::string error;

    void problem(std::int64_t at, std::string_view message) {
        sink.onProblem(at, message);
        askSink();
    }

    // The sink's keepReading(): a no ends the reading, what was read stands.
    void askSink() {
        if (!stopped && !sink.keepReading()) {
            stopped = true;
            endedEarly = true;
        }
    }

    void stop(std::string message) {
        stopped = true;
        fatal = std::move(message);
    }

    void startRow() {
        fieldIndex = 0;
        fieldNewlines = 0;
        rowBad = false;
        rowHasMode = false;
        rowHasValue = false;
        row.reset();
        headerCells.clear();
    }

    // A field from libcsv: a quoted one may hold line ends, which move the
    // next row's line on.
    void onQuotableField(const char* data, std::size_t size) {
        if (data != nullptr && parser.quoted)
            fieldNewlines += countNewlines(data, size);
        onField(data, size);
    }

    void onField(const char* data, std::size_t size) {
        if (stopped)
            return;
        const std::size_t index = fieldIndex++;
        if (data != nullptr && size > kMaxTextBytes) {
            stop("line " + std::to_string(line) + " has a field longer than 1 MiB: not a design");
            return;
        }
        if (!haveHeader) {
            if (headerCells.size() <= kMaxColumns)
                headerCells.emplace_back(data ? data : "", data ? size : 0);
            return;
        }
        if (data == nullptr || size == 0)
            return;
        rowHasValue = true;
        if (index >= columns.size() || !columns[index])
            return;
        const Field field = *columns[index];
        std::string_view text(data, size);
        if (delimiter == ';' && fieldInfo(field).real != nullptr &&
            std::memchr(data, ',', size) != nullptr) {
            decimal.assign(data, size);
            std::replace(decimal.begin(), decimal.end(), ',', '.');
            text = decimal;
        }
        if (!setFieldFromText(row, field, text, error)) {
            problem(line, error);
            rowBad = true;
        } else if (field == Field::Mode) {
            rowHasMode = true;
        }
    }

    void onRowEnd(int terminator) {
        if (stopped)
            return;
        const std::int64_t rowLine = line;
        const bool crLfHalf = fieldIndex == 0 && terminator == '\n' && lastRowEndedWithCr;
        lastRowEndedWithCr = terminator == '\r';
        if (terminator >= 0 && !crLfHalf)
            line += fieldNewlines + 1;
        if (crLfHalf) {
            startRow();
            return;
        }
        if (fieldIndex == 0) {
            problem(rowLine, "empty line");
        } else if (!haveHeader) {
            takeHeader(rowLine);
        } else if (!rowHasValue) {
            problem(rowLine, "empty row: no cell has a value");
        } else {
            finishRow(rowLine);
        }
        startRow();
    }

    void finishRow(std::int64_t rowLine) {
        if (fieldIndex != columns.size()) {
            problem(rowLine, fieldCountMessage(fieldIndex, columns.size()));
            rowBad = true;
        }
        if (!rowHasMode && !rowBad) {
            problem(rowLine, "mode is required");
            rowBad = true;
        }
        if (rowBad)
            return;
        if (row.name.empty())
            row.name = "row" + std::to_string(rowLine);
        sink.onRow(rowLine, row);
        askSink();
    }

    void takeHeader(std::int64_t headerLine) {
        if (headerCells.size() > kMaxColumns) {
            stop("not a CSV design: its header (line " + std::to_string(headerLine) +
                 ") has more than " + std::to_string(kMaxColumns) + " columns");
            return;
        }
        bool hasMode = false;
        for (const std::string& cell : headerCells) {
            hasMode = hasMode || findField(cell) == Field::Mode;
        }
        if (!hasMode) {
            stop("not a CSV design: its header (line " + std::to_string(headerLine) +
                 ") has no 'mode' column (columns: " + fieldNameList() + ")");
            return;
        }
        bool seen[kFieldCount] = {};
        columns.clear();
        for (std::size_t i = 0; i < headerCells.size(); ++i) {
            const std::string& cell = headerCells[i];
            const std::optional<Field> field = findField(cell);
            if (field && seen[static_cast<int>(*field)]) {
                stop("column '" + cell + "' appears twice in the header (line " +
                     std::to_string(headerLine) + ")");
                return;
            }
            if (field) {
                seen[static_cast<int>(*field)] = true;
            } else if (isResultName(cell)) {
                // a result column of an earlier output: not an input
            } else if (cell.empty()) {
                problem(headerLine, "column " + std::to_string(i + 1) +
                                        " of the header has no name; its cells are ignored");
            } else {
                problem(headerLine,
                        unknownFieldMessage("column", cell) + "; its cells are ignored");
            }
            columns.push_back(field);
        }
        haveHeader = true;
    }

    // A row with malformed quoting: report it, restart the parser and skip
    // to the end of the line on which the error stands.
    void recoverFromParseError() {
        problem(line,
                "malformed quoting: a quote inside an unquoted field or text after a "
                "closing quote; the row is skipped");
        line += fieldNewlines + countNewlines(parser.entry_buf, parser.entry_pos);
        csv_free(&parser);
        parser = csv_parser{};
        initParser();
        startRow();
        lastRowEndedWithCr = false;
        skippingToLineEnd = true;
    }

    static void fieldCallback(void* data, std::size_t size, void* self) {
        static_cast<State*>(self)->onQuotableField(static_cast<const char*>(data), size);
    }

    // Whether libcsv holds nothing of a row: the next line may be split here.
    bool parserIdle() const {
        return parser.pstate == 0 && parser.entry_pos == 0 && parser.quoted == 0;
    }

    // One line without a quote character, as libcsv would report it: the
    // fields separated by commas with blanks and tabs around them dropped
    // (an empty one as no value), none at all for a blank line; then the
    // line end.
    void splitLine(const char* begin, const char* end, int terminator) {
        if (haveHeader && !lastRowEndedWithCr && fieldIndex == 0 &&
            static_cast<std::size_t>(end - begin) <= kMaxTextBytes) {
            // A row of the design: read here, or by the sink.
            const std::string_view text(begin, static_cast<std::size_t>(end - begin));
            if (plainLinesToSink) {
                sink.onPlainLine(line, text, columns);
            } else {
                plainRow.reset();
                const std::int64_t at = line;
                if (readPlainLine(columns, at, text, plainRow, error,
                                  [&](std::string_view message) { problem(at, message); })) {
                    sink.onRow(at, plainRow);
                    askSink();
                }
            }
            ++line;
            lastRowEndedWithCr = terminator == '\r';
            return;
        }
        const char* p = begin;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p < end) {
            for (;;) {
                const char* comma = static_cast<const char*>(
                    std::memchr(p, ',', static_cast<std::size_t>(end - p)));
                const char* fieldEnd = comma != nullptr ? comma : end;
                const char* last = fieldEnd;
                while (last > p && (last[-1] == ' ' || last[-1] == '\t'))
                    --last;
                onField(last > p ? p : nullptr, static_cast<std::size_t>(last - p));
                if (comma == nullptr || stopped)
                    break;
                p = comma + 1;
                while (p < end && (*p == ' ' || *p == '\t'))
                    ++p;
            }
        }
        onRowEnd(terminator);
    }

    // Hands the sink the lines of [data, plainEnd) (whole lines, none with a
    // quote or a carriage return) in blocks, as splitLine() would have handed
    // them one by one; returns where it stopped (at a line that only
    // splitLine() may take: the header, a row begun by the parser, a line
    // longer than a block).
    const char* plainLinesToTheSink(const char* data, const char* plainEnd) {
        while (data < plainEnd && haveHeader && !lastRowEndedWithCr && fieldIndex == 0) {
            const std::size_t window =
                std::min(static_cast<std::size_t>(plainEnd - data), kPlainBlockBytes);
            const void* last = ::memrchr(data, '\n', window);
            if (last == nullptr)
                break;
            const char* blockEnd = static_cast<const char*>(last) + 1;
            const std::size_t size = static_cast<std::size_t>(blockEnd - data);
            const std::int64_t lines = countNewlines(data, size);
            sink.onPlainLines(line, lines, std::string_view(data, size), columns);
            line += lines;
            data = blockEnd;
        }
        return data;
    }

    // Splits the complete lines at the start of [data, data + size) that
    // need no quoting rules, as long as the parser is idle; returns where it
    // stopped (a line with a quote or a lone carriage return, or the end of
    // the last complete line).
    const char* splitPlainLines(const char* data, const char* end) {
        // Most pieces of a design hold neither quotes nor carriage returns:
        // then only the line ends need finding.
        if (data < end && parserIdle()) {
            const void* lastNewline = ::memrchr(data, '\n', static_cast<std::size_t>(end - data));
            const char* plainEnd =
                lastNewline != nullptr ? static_cast<const char*>(lastNewline) + 1 : data;
            const std::size_t plainSize = static_cast<std::size_t>(plainEnd - data);
            if (plainSize > 0 && std::memchr(data, '"', plainSize) == nullptr &&
                std::memchr(data, '\r', plainSize) == nullptr) {
                if (plainLinesToSink)
                    data = plainLinesToTheSink(data, plainEnd);
                while (data < plainEnd && !stopped) {
                    const char* newline = static_cast<const char*>(
                        std::memchr(data, '\n', static_cast<std::size_t>(plainEnd - data)));
                    splitLine(data, newline, '\n');
                    data = newline + 1;
                }
            }
        }
        // The next quote and carriage return at or after `data` (end: none),
        // each found again only once `data` has passed it.
        const char* quote = nullptr;
        const char* cr = nullptr;
        const auto next = [&](const char*& at, char c) {
            if (at == nullptr || at < data) {
                at = static_cast<const char*>(
                    std::memchr(data, c, static_cast<std::size_t>(end - data)));
                if (at == nullptr)
                    at = end;
            }
            return at;
        };
        while (data < end && !stopped && parserIdle()) {
            if (plainLinesToSink) {
                // The whole lines before the next quote or carriage return
                // go on in blocks too, so that a quoted name now and then
                // does not hand the rest of the design on a line at a time.
                const char* stop = std::min(next(quote, '"'), next(cr, '\r'));
                const void* lastNewline =
                    ::memrchr(data, '\n', static_cast<std::size_t>(stop - data));
                if (lastNewline != nullptr) {
                    const char* runEnd = static_cast<const char*>(lastNewline) + 1;
                    data = plainLinesToTheSink(data, runEnd);
                    while (data < runEnd && !stopped) {
                        const char* newline = static_cast<const char*>(
                            std::memchr(data, '\n', static_cast<std::size_t>(runEnd - data)));
                        splitLine(data, newline, '\n');
                        data = newline + 1;
                    }
                    continue;
                }
            }
            const char* newline = static_cast<const char*>(
                std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
            if (newline == nullptr)
                break;
            const std::size_t length = static_cast<std::size_t>(newline - data);
            if (std::memchr(data, '"', length) != nullptr)
                break;
            const char* cr = static_cast<const char*>(std::memchr(data, '\r', length));
            if (cr != nullptr && cr + 1 != newline)
                break;
            if (cr != nullptr) {
                splitLine(data, cr, '\r');
                if (!stopped)
                    onRowEnd('\n');  // the second half of a CR LF, as libcsv reports it
            } else {
                splitLine(data, newline, '\n');
            }
            data = newline + 1;
        }
        return data;
    }
    static void rowCallback(int terminator, void* self) {
        static_cast<State*>(self)->onRowEnd(terminator);
    }
};

CsvDesignReader::CsvDesignReader(DesignSink& sink) : m_state(std::make_unique<State>(sink)) {
    DesignInfo info;
    info.format = DesignFormat::Csv;
    if (!sink.onDesignInfo(info))
        m_state->stopped = true;
    m_state->plainLinesToSink = sink.wantsPlainLines();
}

CsvDesignReader::~CsvDesignReader() = default;

namespace {
constexpr std::size_t kBinaryScanBytes = 4096;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = 3;
}  // namespace

bool CsvDesignReader::feed(const char* data, std::size_t size) {
    State& s = *m_state;
    if (s.stopped)
        return false;
    if (!s.headDone) {
        const std::size_t take = std::min(size, kBinaryScanBytes - s.head.size());
        s.head.append(data, take);
        data += take;
        size -= take;
        if (s.head.size() < kBinaryScanBytes)
            return true;
        if (!consumeHead())
            return false;
    }
    return consume(data, size);
}

bool CsvDesignReader::consumeHead() {
    State& s = *m_state;
    s.headDone = true;
    const std::string head = std::move(s.head);
    s.head.clear();
    if (head.find('\0') != std::string::npos) {
        s.stop("binary data: neither a CSV nor a JSON design");
        return false;
    }
    std::string_view text(head);
    if (text.substr(0, kByteOrderMarkSize) ==
        std::string_view(kByteOrderMark, kByteOrderMarkSize)) {
        text.remove_prefix(kByteOrderMarkSize);
    }
    s.delimiter = detectDelimiter(text);
    csv_set_delim(&s.parser, s.delimiter);
    return consume(text.data(), text.size());
}

bool CsvDesignReader::consume(const char* data, std::size_t size) {
    State& s = *m_state;
    s.askSink();
    while (size > 0 && !s.stopped) {
        if (s.skippingToLineEnd) {
            const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
            if (end == nullptr)
                return true;
            ++s.line;
            s.skippingToLineEnd = false;
            size -= static_cast<std::size_t>(end + 1 - data);
            data = end + 1;
            continue;
        }
        // The fast split knows commas only; ';' and tab files go through libcsv.
        const char* plainEnd = s.delimiter == ',' ? s.splitPlainLines(data, data + size) : data;
        size -= static_cast<std::size_t>(plainEnd - data);
        data = plainEnd;
        if (size == 0 || s.stopped)
            break;
        // The rest of the line (or of the text, when it has no more line
        // ends) through libcsv; then the plain lines after it again.
        const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
        const std::size_t piece =
            newline != nullptr ? static_cast<std::size_t>(newline + 1 - data) : size;
        const std::size_t used =
            csv_parse(&s.parser, data, piece, &State::fieldCallback, &State::rowCallback, &s);
        if (s.stopped)
            break;
        if (s.parser.entry_pos > kMaxTextBytes) {
            s.stop("line " + std::to_string(s.line) +
                   " has a field longer than 1 MiB: not a design");
            break;
        }
        if (used == piece) {
            data += piece;
            size -= piece;
            continue;
        }
        if (csv_error(&s.parser) != CSV_EPARSE) {
            s.stop(std::string("cannot read the CSV text: ") + csv_strerror(csv_error(&s.parser)));
            break;
        }
        s.recoverFromParseError();
        data += used;
        size -= used;
    }
    return !s.stopped;
}

ReadResult CsvDesignReader::finish() {
    State& s = *m_state;
    if (!s.headDone)
        consumeHead();  // a text shorter than the held-back head
    if (!s.stopped && !s.skippingToLineEnd) {
        if (csv_fini(&s.parser, &State::fieldCallback, &State::rowCallback, &s) != 0 &&
            !s.stopped) {
            s.problem(
                s.line,
                "a quoted field is not closed before the end of the file; the row is skipped");
        }
    }
    if (!s.stopped && !s.haveHeader) {
        s.stop("the design is empty: no header line");
    }
    ReadResult result;
    result.usable = !s.stopped || s.endedEarly;
    result.error = s.fatal;
    return result;
}

}  // namespace TessarelDesign
