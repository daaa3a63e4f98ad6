#include "JsonDesignReader.h"

#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Json = nlohmann::json;

// Rows and problems kept aside until the design's part and Vccint are known
// (they may stand after "brams"), in a temporary file so that memory stays
// flat; in memory when no temporary file can be made.
class EventSpool {
public:
    EventSpool() = default;
    ~EventSpool() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    EventSpool(const EventSpool&) = delete;
    EventSpool& operator=(const EventSpool&) = delete;

    void row(std::int64_t position, const BramRow& row) {
        m_record.clear();
        put(kRow);
        put(position);
        putText(row.name);
        putText(row.part);
        put(row.count);
        put(row.mode);
        for (const FieldInfo* info : realFields())
            putOptional(row.*info->real);
        for (const FieldInfo* info : bitsFields())
            putOptional(row.*info->bits);
        putOptional(row.writeModeA);
        putOptional(row.writeModeB);
        putOptional(row.ecc);
        append();
    }
    void problem(std::int64_t position, std::string_view message) {
        m_record.clear();
        put(kProblem);
        put(position);
        putText(message);
        append();
    }

    // Hands everything kept to `sink`, in order; false when the spool could
    // not be written or read back.
    bool replay(DesignSink& sink) {
        if (m_failed)
            return false;
        if (m_file != nullptr) {
            flush();
            std::rewind(m_file);
        }
        std::string record;
        BramRow row;
        std::size_t at = 0;  // in m_memory
        for (;;) {
            std::uint32_t length = 0;
            if (m_file != nullptr) {
                if (std::fread(&length, sizeof length, 1, m_file) != 1)
                    break;
                record.resize(length);
                if (std::fread(record.data(), 1, length, m_file) != length)
                    return false;
            } else {
                if (at + sizeof length > m_memory.size())
                    break;
                std::memcpy(&length, m_memory.data() + at, sizeof length);
                record.assign(m_memory, at + sizeof length, length);
                at += sizeof length + length;
            }
            Cursor in{record.data()};
            const auto kind = in.get<char>();
            const auto position = in.get<std::int64_t>();
            if (kind == kProblem) {
                sink.onProblem(position, in.text());
                if (!sink.keepReading())
                    break;
                continue;
            }
            row.reset();
            const std::string_view name = in.text();
            row.name.assign(name.data(), name.size());
            const std::string_view part = in.text();
            row.part.assign(part.data(), part.size());
            row.count = in.get<std::int64_t>();
            row.mode = in.get<Tessarel::BRAM_MODE>();
            for (const FieldInfo* info : realFields())
                in.optional(row.*info->real);
            for (const FieldInfo* info : bitsFields())
                in.optional(row.*info->bits);
            in.optional(row.writeModeA);
            in.optional(row.writeModeB);
            in.optional(row.ecc);
            sink.onRow(position, row);
            if (!sink.keepReading())
                break;
        }
        return true;
    }

private:
    static constexpr char kRow = 'r';
    static constexpr char kProblem = 'p';
    static constexpr std::size_t kFlushBytes = 1 << 16;

    struct Cursor {
        const char* at;
        template <typename T>
        T get() {
            T value;
            std::memcpy(&value, at, sizeof value);
            at += sizeof value;
            return value;
        }
        std::string_view text() {
            const auto length = get<std::uint32_t>();
            const std::string_view value(at, length);
            at += length;
            return value;
        }
        template <typename T>
        void optional(std::optional<T>& value) {
            if (get<char>() != 0) {
                value = get<T>();
            } else {
                value.reset();
            }
        }
    };

    static const std::vector<const FieldInfo*>& realFields() {
        static const std::vector<const FieldInfo*> fields =
            collect([](const FieldInfo& f) { return f.real != nullptr; });
        return fields;
    }
    static const std::vector<const FieldInfo*>& bitsFields() {
        static const std::vector<const FieldInfo*> fields =
            collect([](const FieldInfo& f) { return f.bits != nullptr; });
        return fields;
    }
    template <typename Predicate>
    static std::vector<const FieldInfo*> collect(Predicate wanted) {
        std::vector<const FieldInfo*> fields;
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldInfo& info = fieldInfo(static_cast<Field>(i));
            if (wanted(info))
                fields.push_back(&info);
        }
        return fields;
    }

    template <typename T>
    void put(const T& value) {
        m_record.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putText(std::string_view text) {
        put(static_cast<std::uint32_t>(text.size()));
        m_record.append(text.data(), text.size());
    }
    template <typename T>
    void putOptional(const std::optional<T>& value) {
        put(static_cast<char>(value ? 1 : 0));
        if (value)
            put(*value);
    }

    void append() {
        if (!m_opened) {
            m_opened = true;
            m_file = std::tmpfile();
        }
        std::string& out = m_file != nullptr ? m_pending : m_memory;
        const auto length = static_cast<std::uint32_t>(m_record.size());
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(m_record);
        if (m_file != nullptr && m_pending.size() >= kFlushBytes)
            flush();
    }
    void flush() {
        if (m_file != nullptr && !m_pending.empty() &&
            std::fwrite(m_pending.data(), 1, m_pending.size(), m_file) != m_pending.size()) {
            m_failed = true;
        }
        m_pending.clear();
    }

    std::FILE* m_file = nullptr;
    bool m_opened = false;
    bool m_failed = false;
    std::string m_record;
    std::string m_pending;  // to the file
    std::string m_memory;   // without a file
};

// Walks the SAX events of a design in one pass. Rows and problems go to the
// sink as they are read once the part and Vccint are known, that is when
// both stand before "brams"; else they are kept in a spool and handed on when
// the top-level object has ended.
class DesignSax : public nlohmann::json_sax<Json> {
public:
    explicit DesignSax(DesignSink& sink) : m_sink(sink) { m_info.format = DesignFormat::Json; }

    bool failed() const { return !m_fatal.empty(); }
    const std::string& fatal() const { return m_fatal; }
    void fail(std::string message) { m_fatal = std::move(message); }
    bool sawBrams() const { return m_sawBrams; }
    bool endedEarly() const { return m_endedEarly; }
    bool infoGiven() const { return m_infoGiven; }
    bool infoRefused() const { return m_infoRefused; }

    // After a complete parse: the info, then the spooled rows and problems.
    bool finishDeferred() {
        if (m_infoGiven)
            return true;
        if (!giveInfo())
            return false;
        if (!m_spool.replay(m_sink)) {
            m_fatal =
                "cannot keep the design's rows aside until its part is known (temporary file)";
            return false;
        }
        return true;
    }

    bool null() override { return scalar(Value{Kind::Null}); }
    bool boolean(bool value) override { return scalar(Value{value ? Kind::True : Kind::False}); }
    bool number_integer(number_integer_t value) override {
        return scalar(Value{Kind::Number, static_cast<double>(value), true});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(Value{Kind::Number, static_cast<double>(value), true});
    }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(Value{Kind::Number, value, false});
    }
    bool string(string_t& value) override { return scalar(Value{Kind::Text, 0.0, false, &value}); }
    bool binary(binary_t&) override { return scalar(Value{Kind::Null}); }

    bool start_object(std::size_t) override { return container(true); }
    bool start_array(std::size_t) override { return container(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (m_where == Where::TopObject) {
            m_topKey = topKey(name);
            if (m_topKey == "part")
                m_sawPart = true;
            if (m_topKey == "vccint")
                m_sawVccint = true;
            if (m_topKey.empty()) {
                problem(kNoPosition, "unknown key " + quoteForMessage(name) +
                                         " at the top level (keys: part, vccint, brams)");
            }
        } else if (m_where == Where::Row) {
            m_rowField = rowKeyField(name);
            if (!m_rowField) {
                // Reported once, where it first appears, as a CSV column is;
                // the row is estimated without it. An earlier output's
                // results are no inputs and go silently.
                if (!isResultName(name) && m_unknownKeys.insert(lowerCase(name)).second) {
                    problem(m_index, unknownFieldMessage("key", name) + "; it is ignored");
                }
            } else if (m_seen.test(static_cast<int>(*m_rowField))) {
                rowProblem("key '" + name + "' is given twice");
                m_rowField.reset();
            } else {
                m_seen.set(static_cast<int>(*m_rowField));
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        const std::size_t bracket = what.find("] ");
        if (what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) {
            what.erase(0, bracket + 2);
        }
        m_fatal = "not valid JSON: " + what;
        return false;
    }

private:
    enum class Where { Start, TopObject, Brams, Row, Skip, Done };

    // The top-level key as the reader knows it ("part", "vccint", "brams";
    // "rows" of an earlier output is "brams"), "-" for an earlier output's
    // result keys, which are skipped; "" for an unknown key. Letter case and
    // surrounding blanks are ignored.
    static std::string topKey(std::string_view name) {
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        const std::string lower = lowerCase(name);
        if (lower == "part" || lower == "vccint" || lower == "brams")
            return lower;
        if (lower == "rows")
            return "brams";
        static constexpr const char* kOutputKeys[] = {"family",  "errors",  "bymode",    "byPart",
                                                      "totalw",  "vccinta", "overrides", "sites",
                                                      "explain", "source"};
        for (const char* key : kOutputKeys) {
            if (lower == lowerCase(key))
                return "-";
        }
        return "";
    }
    enum class Kind { Null, True, False, Number, Text };
    struct Value {
        Kind kind;
        double number = 0.0;
        bool isInteger = false;
        const std::string* text = nullptr;
    };

    void problem(std::int64_t at, const std::string& message) {
        if (m_infoGiven) {
            m_sink.onProblem(at, message);
        } else {
            m_spool.problem(at, message);
        }
    }

    bool giveInfo() {
        m_infoGiven = true;
        if (!m_sink.onDesignInfo(m_info)) {
            m_infoRefused = true;
            return false;
        }
        return true;
    }
    void rowProblem(const std::string& message) {
        m_rowBad = true;
        problem(m_index, message);
    }
    void skip(Where resume) {
        m_where = Where::Skip;
        m_skipDepth = 1;
        m_resume = resume;
    }
    bool stop(std::string message) {
        m_fatal = std::move(message);
        return false;
    }

    static const char* kindName(Kind kind) {
        switch (kind) {
            case Kind::Null:
                return "null";
            case Kind::True:
                return "true";
            case Kind::False:
                return "false";
            case Kind::Number:
                return "a number";
            case Kind::Text:
                return "a text";
        }
        return "";
    }

    bool container(bool isObject) {
        switch (m_where) {
            case Where::Start:
                if (!isObject)
                    return stop(kNotAnObject);
                m_where = Where::TopObject;
                return true;
            case Where::TopObject:
                if (m_topKey == "brams" && !isObject && !m_sawBrams) {
                    m_sawBrams = true;
                    m_where = Where::Brams;
                    // Part and Vccint known: everything from here on goes
                    // straight to the sink, what came before first.
                    if (m_sawPart && m_sawVccint && !m_infoGiven) {
                        if (!giveInfo())
                            return false;
                        if (!m_spool.replay(m_sink)) {
                            return stop("cannot keep the design's problems aside (temporary file)");
                        }
                    }
                    return true;
                }
                if (m_topKey == "brams" && !m_sawBrams)
                    return stop("'brams' must be an array of objects");
                if (m_topKey == "brams") {
                    problem(kNoPosition, "'brams' is given twice; the second is ignored");
                } else if (m_topKey == "part" || m_topKey == "vccint") {
                    problem(kNoPosition, "'" + m_topKey + "' must be " +
                                             (m_topKey == "part" ? "a text" : "a number") +
                                             "; it is ignored");
                }
                skip(Where::TopObject);
                return true;
            case Where::Brams:
                ++m_index;
                if (!isObject) {
                    problem(m_index, "is not an object; it is left out");
                    skip(Where::Brams);
                    return true;
                }
                startRow();
                return true;
            case Where::Row:
                if (m_rowField) {
                    rowProblem(std::string(fieldInfo(*m_rowField).name) + " must be " +
                               expected(*m_rowField) + ", not " +
                               (isObject ? "an object" : "an array"));
                }
                skip(Where::Row);
                return true;
            case Where::Skip:
                ++m_skipDepth;
                return true;
            case Where::Done:
                return true;
        }
        return true;
    }

    bool close() {
        switch (m_where) {
            case Where::Skip:
                if (--m_skipDepth == 0)
                    m_where = m_resume;
                return true;
            case Where::Row:
                m_where = Where::Brams;
                return finishRow();
            case Where::Brams:
                m_where = Where::TopObject;
                return true;
            case Where::TopObject:
                m_where = Where::Done;
                return true;
            default:
                return true;
        }
    }

    static const char* expected(Field field) {
        switch (fieldInfo(field).kind) {
            case FieldKind::Count:
            case FieldKind::Width:
            case FieldKind::ClockMhz:
            case FieldKind::Fraction:
                return "a number";
            default:
                return "a text";
        }
    }

    bool scalar(const Value& value) {
        switch (m_where) {
            case Where::Start:
                return stop(kNotAnObject);
            case Where::TopObject:
                topValue(value);
                return m_fatal.empty();
            case Where::Brams:
                ++m_index;
                problem(m_index, std::string("is ") + kindName(value.kind) +
                                     ", not an object; it is left out");
                return true;
            case Where::Row:
                rowValue(value);
                return true;
            default:
                return true;
        }
    }

    void topValue(const Value& value) {
        if (m_topKey == "brams") {
            if (!m_sawBrams) {
                m_fatal = "'brams' must be an array of objects";
            } else {
                problem(kNoPosition, "'brams' is given twice; the second is ignored");
            }
            return;
        }
        if (value.kind == Kind::Null)
            return;
        if (m_topKey == "part") {
            if (value.kind == Kind::Text) {
                m_info.part = *value.text;
            } else {
                problem(kNoPosition, std::string("'part' must be a text, not ") +
                                         kindName(value.kind) + "; it is ignored");
            }
        } else if (m_topKey == "vccint") {
            if (value.kind == Kind::Number && std::isfinite(value.number)) {
                m_info.vccint = value.number;
            } else {
                problem(kNoPosition, std::string("'vccint' must be a number, not ") +
                                         kindName(value.kind) + "; it is ignored");
            }
        }
    }

    void rowValue(const Value& value) {
        if (!m_rowField || value.kind == Kind::Null)
            return;
        const Field field = *m_rowField;
        const FieldInfo& info = fieldInfo(field);
        const bool wantsNumber = std::string_view(expected(field)) == "a number";
        if (value.kind == Kind::Text && value.text->empty())
            return;  // as an empty CSV cell
        if (value.kind == Kind::Text) {
            if (!setFieldFromText(m_row, field, *value.text, m_error)) {
                rowProblem(m_error);
            } else if (field == Field::Mode) {
                m_rowHasMode = true;
            }
            return;
        }
        if (value.kind == Kind::Number && wantsNumber) {
            if (!setFieldFromNumber(m_row, field, value.number, value.isInteger, m_error))
                rowProblem(m_error);
            return;
        }
        rowProblem(std::string(info.name) + " must be " + expected(field) + ", not " +
                   kindName(value.kind));
    }

    // Rows of a design mostly give their keys in one order: the field that
    // followed the previous key the last time is tried first.
    std::optional<Field> rowKeyField(std::string_view name) {
        static const auto names = [] {
            std::array<std::string_view, kFieldCount> all{};
            for (int i = 0; i < kFieldCount; ++i)
                all[static_cast<std::size_t>(i)] = fieldInfo(static_cast<Field>(i)).name;
            return all;
        }();
        const std::size_t after = m_previousKey ? static_cast<std::size_t>(*m_previousKey) + 1 : 0;
        std::optional<Field>& guess = m_nextKey[after];
        if (guess && names[static_cast<std::size_t>(*guess)] == name) {
            m_previousKey = guess;
            return guess;
        }
        const std::optional<Field> field = findField(name);
        if (field)
            guess = field;
        m_previousKey = field;
        return field;
    }

    void startRow() {
        m_previousKey.reset();
        m_where = Where::Row;
        m_row.reset();
        m_rowBad = false;
        m_rowHasMode = false;
        m_rowField.reset();
        m_seen.reset();
    }

    // False when the sink wants no more.
    bool finishRow() {
        if (!m_rowHasMode && !m_rowBad)
            rowProblem("mode is required");
        if (!m_infoGiven) {
            if (!m_rowBad)
                m_spool.row(m_index, nameRow());
            return true;
        }
        if (!m_rowBad)
            m_sink.onRow(m_index, nameRow());
        if (!m_sink.keepReading()) {
            m_endedEarly = true;
            return false;
        }
        return true;
    }

    // The row at hand, named "row<index>" when it has no name.
    const BramRow& nameRow() {
        if (m_row.name.empty()) {
            m_row.name = "row";
            appendInteger(m_row.name, m_index);
        }
        return m_row;
    }

    static constexpr const char* kNotAnObject =
        "a JSON design is an object: {\"part\": ..., \"vccint\": ..., \"brams\": [...]}";

    DesignSink& m_sink;
    DesignInfo m_info;
    bool m_sawPart = false;
    bool m_sawVccint = false;
    bool m_infoGiven = false;
    bool m_infoRefused = false;
    bool m_endedEarly = false;
    EventSpool m_spool;
    std::string m_fatal;
    Where m_where = Where::Start;
    Where m_resume = Where::Start;
    int m_skipDepth = 0;
    std::string m_topKey;
    bool m_sawBrams = false;
    std::int64_t m_index = -1;
    BramRow m_row;
    bool m_rowBad = false;
    bool m_rowHasMode = false;
    std::optional<Field> m_rowField;
    std::bitset<kFieldCount> m_seen;
    std::set<std::string> m_unknownKeys;              // reported already, lower case
    std::optional<Field> m_nextKey[kFieldCount + 1];  // after none, then after each field
    std::optional<Field> m_previousKey;               // in the present row
    std::string m_error;
};

// What a byte outside a string of a JSON text is: part of a token, or not.
enum : unsigned char { kToken, kQuote, kNewline, kBetween };
constexpr std::array<unsigned char, 256> makeOutsideKinds() {
    std::array<unsigned char, 256> table{};
    table['"'] = kQuote;
    table['\n'] = kNewline;
    for (const char c : {' ', '\t', '\r', '{', '}', '[', ']', ',', ':'}) {
        table[static_cast<unsigned char>(c)] = kBetween;
    }
    return table;
}
constexpr std::array<unsigned char, 256> kOutside = makeOutsideKinds();

// Counts the length of each string, key or other token of a JSON text as
// written, block by block, and finds the first byte that makes one longer
// than kMaxTextBytes: no text of a design grows without bound.
class TextCap {
public:
    // The place in [at, end) of the first byte beyond the cap, or end.
    const char* scan(const char* at, const char* end) {
        // The state in locals: the bytes read could alias the members.
        bool inString = m_inString;
        bool escaped = m_escaped;
        std::size_t tokenBytes = m_tokenBytes;
        std::int64_t line = m_line;
        for (; at < end; ++at) {
            const char c = *at;
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                    continue;
                }
                if (++tokenBytes > kMaxTextBytes)
                    break;
                continue;
            }
            const unsigned char kind = kOutside[static_cast<unsigned char>(c)];
            if (kind == kToken) {
                if (++tokenBytes > kMaxTextBytes)
                    break;
                continue;
            }
            tokenBytes = 0;
            if (kind == kQuote)
                inString = true;
            if (kind == kNewline)
                ++line;
        }
        m_inString = inString;
        m_escaped = escaped;
        m_tokenBytes = tokenBytes;
        m_line = line;
        return at;
    }
    std::int64_t line() const { return m_line; }  // of the byte found

private:
    bool m_inString = false;
    bool m_escaped = false;
    std::size_t m_tokenBytes = 0;
    std::int64_t m_line = 1;
};

// A text in memory, or standard input or a file, as the characters that
// nlohmann's parser takes, read in blocks: the parse goes through the text
// once and holds one block. The text ends early before a token longer than
// kMaxTextBytes (capped()).
class BlockSource {
public:
    // `first` has been read from `input` already (which may be null).
    BlockSource(std::string_view first, DesignInput* input, DesignSink& sink,
                const ReadProgress& progress)
        : m_first(first),
          m_input(input),
          m_sink(sink),
          m_progress(progress),
          m_bytesRead(first.size()) {}

    // The characters at hand: [at, end), refilled when they are used up;
    // empty at the end of the text.
    void start(const char*& at, const char*& end) {
        at = m_first.data();
        end = at + m_first.size();
        if (at == end) {
            refill(at, end);
        } else {
            end = limit(at, end);
        }
    }
    void refill(const char*& at, const char*& end) {
        at = end = nullptr;
        if (m_capAhead)
            m_capped = true;  // the parser has come up to it
        if (m_input == nullptr || m_capped)
            return;
        m_buffer.resize(kBlockBytes);
        const std::size_t got = m_input->next(m_buffer.data(), kBlockBytes, m_sink);
        if (got == 0) {
            m_input = nullptr;
            return;
        }
        at = m_buffer.data();
        end = limit(at, at + got);
        m_bytesRead += got;
        if (m_progress)
            m_progress(m_bytesRead, 0);
    }
    // True once the parser has read up to a token longer than the cap.
    bool capped() const { return m_capped; }
    std::int64_t cappedLine() const { return m_cap.line(); }

private:
    static constexpr std::size_t kBlockBytes = 1 << 16;

    // A block ends before a byte beyond the cap; reading stops there.
    const char* limit(const char* at, const char* end) {
        const char* beyond = m_cap.scan(at, end);
        if (beyond != end) {
            m_capAhead = true;
            m_input = nullptr;
        }
        return beyond;
    }

    std::string_view m_first;
    DesignInput* m_input;
    DesignSink& m_sink;
    const ReadProgress& m_progress;
    std::vector<char> m_buffer;
    std::uint64_t m_bytesRead = 0;
    TextCap m_cap;
    bool m_capAhead = false;
    bool m_capped = false;
};

// An input iterator over a BlockSource; the default one is the end. The
// parser advances one copy of it, which holds the block's bounds.
class BlockIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    BlockIterator() = default;
    explicit BlockIterator(BlockSource& source) : m_source(&source) { source.start(m_at, m_end); }

    char operator*() const { return *m_at; }
    BlockIterator& operator++() {
        if (++m_at == m_end)
            m_source->refill(m_at, m_end);
        return *this;
    }
    bool operator==(const BlockIterator& other) const {
        return (m_at == m_end) == (other.m_at == other.m_end);
    }
    bool operator!=(const BlockIterator& other) const { return !(*this == other); }

private:
    BlockSource* m_source = nullptr;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
};

template <typename Parse>
ReadResult readOnce(const Parse& parse, DesignSink& sink) {
    ReadResult result;
    DesignSax sax(sink);
    parse(sax);
    if (sax.endedEarly())
        return result;
    if (sax.infoRefused()) {
        result.usable = false;
        return result;
    }
    if (sax.failed()) {
        result.usable = false;
        result.error = sax.fatal();
        return result;
    }
    if (!sax.sawBrams()) {
        result.usable = false;
        result.error = "the JSON design has no 'brams' array";
        return result;
    }
    if (!sax.finishDeferred()) {
        result.usable = false;
        if (!sax.infoRefused())
            result.error = sax.fatal();
    }
    return result;
}

}  // namespace

ReadResult readJsonDesignText(std::string_view text, DesignSink& sink) {
    return readJsonDesignStream(text, nullptr, sink, ReadProgress());
}

ReadResult readJsonDesignStream(std::string_view first, DesignInput* input, DesignSink& sink,
                                const ReadProgress& progress) {
    BlockSource source(first, input, sink, progress);
    ReadResult result = readOnce(
        [&](DesignSax& sax) {
            Json::sax_parse(BlockIterator(source), BlockIterator(), &sax);
            if (source.capped()) {
                sax.fail("line " + std::to_string(source.cappedLine()) +
                         " has a text longer than 1 MiB: not a design");
            }
        },
        sink);
    return result;
}

}  // namespace TessarelDesign
