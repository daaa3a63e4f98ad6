#include "JsonElements.h"

#include <simdjson.h>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kOpening = "[0";  // before a chunk that starts with a comma
constexpr std::string_view kClosing = "0]";  // after one that ends with a comma

std::size_t prefixBytes(const JsonPieceFrame& frame) { return frame.first ? 0 : kOpening.size(); }

// The place in the design of the wrapped text's line and column (the
// characters of the line read).
std::pair<std::int64_t, std::int64_t> designPlace(const JsonPieceFrame& frame, std::int64_t line,
                                                  std::int64_t column) {
    // Column 0 is where the parser stands after it has put back the line
    // end that ended a number: on any line, the same in the design.
    if (line == 1 && column > 0) {
        return {frame.line,
                frame.column - 1 + column - static_cast<std::int64_t>(prefixBytes(frame))};
    }
    return {frame.line + line - 1, column};
}

std::string placeText(std::pair<std::int64_t, std::int64_t> place) {
    return "line " + std::to_string(place.first) + ", column " + std::to_string(place.second);
}

// The parser's message with the place in the wrapped text made the place
// in the design.
std::string relocated(const std::string& message, const JsonPieceFrame& frame) {
    const std::optional<MessagePlace> place = findMessagePlace(message);
    if (!place)
        return message;
    const auto [line, column] = designPlace(frame, place->line, place->column);
    return withMessagePlace(message, *place, line, column);
}

// An input iterator over the wrapped text whose copies share one place, so
// that the place where the parser stands can be told.
struct Cursor {
    const char* at;
    const char* end;
};
class CursorIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CursorIterator() = default;
    explicit CursorIterator(Cursor& cursor) : m_cursor(&cursor) {}
    char operator*() const { return *m_cursor->at; }
    CursorIterator& operator++() {
        ++m_cursor->at;
        return *this;
    }
    bool operator==(const CursorIterator& other) const { return ended() == other.ended(); }
    bool operator!=(const CursorIterator& other) const { return !(*this == other); }

private:
    bool ended() const { return m_cursor == nullptr || m_cursor->at == m_cursor->end; }
    Cursor* m_cursor = nullptr;
};

// The rows' events of one chunk: unknown keys are told once per chunk.
class ChunkRows final : public JsonRowEvents {
public:
    explicit ChunkRows(JsonPieceEvents& events) : m_events(events) {}
    void setReader(const JsonRowReader& reader) { m_reader = &reader; }

    void problem(std::int64_t index, std::string_view message) override {
        m_events.problem(index, message);
    }
    bool endRow(std::int64_t index, const BramRow* row) override {
        if (row != nullptr)
            m_events.row(index, *row);
        return true;
    }
    bool unknownKey(std::int64_t index, std::string_view name) override {
        // The keys before this chunk are at most kMaxColumns, so the design
        // is refused at one of the chunk's first 2 kMaxColumns + 1 keys: no
        // more need telling (a row of a million keys costs no more).
        if (m_names.size() > 2 * kMaxColumns)
            return true;
        std::string lower = lowerCase(name);
        if (m_names.count(lower) != 0)
            return true;
        m_events.unknownKeyFound(index, lower, unknownFieldMessage("key", name) + "; it is ignored",
                                 m_reader->rowKeys() - 1);
        m_names.insert(std::move(lower));
        return true;
    }

private:
    JsonPieceEvents& m_events;
    const JsonRowReader* m_reader = nullptr;
    std::set<std::string> m_names;
};

// The chunk through the reader's own parser, event by event: for a chunk
// that the fast parser refuses (an invalid one, or a number or string
// that it does not take), and to find a key's place.
class ChunkSax final : public nlohmann::json_sax<Json> {
public:
    ChunkSax(JsonRowReader& rows, const Cursor& cursor, const char* wrapped,
             const JsonPieceFrame& frame)
        : m_rows(rows),
          m_cursor(cursor),
          m_lead(wrapped + frame.textBytes + jsonPiecePadding(), frame.leadBytes),
          m_first(frame.first),
          m_closingAt(frame.last ? nullptr : wrapped + frame.textBytes - kClosing.size()),
          m_skipFirst(!frame.first) {}

    // Stops at the row key with this ordinal.
    void stopAtKey(std::size_t ordinal) { m_stopAt = ordinal; }
    const char* stoppedAt() const { return m_stoppedAt; }
    std::optional<std::string> error;

    bool null() override { return scalar(JsonValue::of(JsonKind::Null)); }
    bool boolean(bool value) override {
        return scalar(JsonValue::of(value ? JsonKind::True : JsonKind::False));
    }
    bool number_integer(number_integer_t value) override {
        return token(JsonValue::ofNumber(static_cast<double>(value), true));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return token(JsonValue::ofNumber(static_cast<double>(value), true));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return token(JsonValue::ofNumber(value, false));
    }
    bool string(string_t& value) override { return token(JsonValue::ofText(value)); }
    bool binary(binary_t&) override { return scalar(JsonValue::of(JsonKind::Null)); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return shut(); }
    bool end_array() override { return shut(); }
    bool key(string_t& name) override {
        m_sawToken = true;
        if (!m_rows.key(name))
            return false;
        if (m_stopAt && m_rows.rowKeys() == *m_stopAt + 1) {
            m_stoppedAt = m_cursor.at;
            return false;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = invalidJsonMessage(ex.what());
        // What the parser has read since the made-up first element, or
        // since the start, is what the reader's parser read since the
        // lead.
        if (!m_sawToken)
            error = withLead(std::move(*error), m_first ? 0 : 1, m_lead);
        return false;
    }

private:
    bool token(const JsonValue& value) {
        const bool madeUp = m_depth == 1 && m_skipFirst;
        const bool more = scalar(value);
        if (!madeUp)
            m_sawToken = true;
        return more;
    }
    bool open(bool isObject) {
        if (m_depth++ == 0)
            return true;  // the wrapping array
        return m_rows.container(isObject);
    }
    bool shut() {
        if (--m_depth == 0)
            return true;
        return m_rows.close();
    }
    bool scalar(const JsonValue& value) {
        if (m_depth == 1) {
            // The made-up elements of the wrapping: the first, and one
            // read past the chunk's last comma.
            if (m_skipFirst) {
                m_skipFirst = false;
                return true;
            }
            if (m_closingAt != nullptr && m_cursor.at > m_closingAt)
                return true;
        }
        return m_rows.scalar(value);
    }

    JsonRowReader& m_rows;
    const Cursor& m_cursor;
    std::string_view m_lead;
    bool m_first;
    bool m_sawToken = false;  // a string or number of the chunk's own
    const char* m_closingAt;
    bool m_skipFirst;
    int m_depth = 0;
    std::optional<std::size_t> m_stopAt;
    const char* m_stoppedAt = nullptr;
};

// One value of the array (`element`) or of a row: what lies below a row's
// own values is skipped by the reader, so only its bracket counts.
void walkValue(JsonRowReader& rows, simdjson::dom::element value, bool element) {
    using simdjson::dom::element_type;
    switch (value.type()) {
        case element_type::ARRAY:
            rows.container(false);
            rows.close();
            return;
        case element_type::OBJECT:
            rows.container(true);
            if (element) {
                for (const simdjson::dom::key_value_pair field : simdjson::dom::object(value)) {
                    rows.key(field.key);
                    walkValue(rows, field.value, false);
                }
            }
            rows.close();
            return;
        case element_type::STRING:
            rows.scalar(JsonValue::ofText(std::string_view(value)));
            return;
        case element_type::INT64:
            rows.scalar(JsonValue::ofNumber(static_cast<double>(std::int64_t(value)), true));
            return;
        case element_type::UINT64:
            rows.scalar(JsonValue::ofNumber(static_cast<double>(std::uint64_t(value)), true));
            return;
        case element_type::DOUBLE:
            rows.scalar(JsonValue::ofNumber(double(value), false));
            return;
        case element_type::BOOL:
            rows.scalar(JsonValue::of(bool(value) ? JsonKind::True : JsonKind::False));
            return;
        case element_type::NULL_VALUE:
            rows.scalar(JsonValue::of(JsonKind::Null));
            return;
    }
}

}  // namespace

std::size_t jsonPiecePadding() { return simdjson::SIMDJSON_PADDING; }

JsonPieceFrame appendWrappedPiece(std::string& out, const JsonPiece& piece) {
    JsonPieceFrame frame;
    frame.firstIndex = piece.firstIndex;
    frame.line = piece.line;
    frame.column = piece.column;
    frame.first = piece.first;
    frame.last = piece.last;
    frame.endOfInput = piece.endOfInput;
    const std::size_t start = out.size();
    if (!piece.first)
        out.append(kOpening);
    out.append(piece.text);
    if (!piece.last)
        out.append(kClosing);
    frame.textBytes = out.size() - start;
    out.append(jsonPiecePadding(), '\0');
    out.append(piece.lead);
    frame.leadBytes = piece.lead.size();
    return frame;
}

struct JsonPieceReader::State {
    simdjson::dom::parser parser;
};

JsonPieceReader::JsonPieceReader() : m_state(std::make_unique<State>()) {}
JsonPieceReader::~JsonPieceReader() = default;

void JsonPieceReader::read(const char* wrapped, const JsonPieceFrame& frame,
                           JsonPieceEvents& events, bool keysOnly) {
    ChunkRows chunkRows(events);
    JsonRowReader rows(chunkRows);
    rows.setKeysOnly(keysOnly);
    chunkRows.setReader(rows);
    rows.setIndex(frame.firstIndex - 1);
    // The fast parser takes a chunk whole or not at one: whatever it does
    // not take is read by the reader's parser, which tells why.
    simdjson::dom::element document;
    if (!frame.endOfInput &&
        m_state->parser.parse(wrapped, frame.textBytes, false).get(document) == simdjson::SUCCESS) {
        const simdjson::dom::array elements(document);
        const std::size_t count = elements.size();
        std::size_t i = 0;
        for (const simdjson::dom::element element : elements) {
            const bool madeUp = (i == 0 && !frame.first) || (i + 1 == count && !frame.last);
            ++i;
            if (!madeUp)
                walkValue(rows, element, true);
        }
        return;
    }
    Cursor cursor{wrapped, wrapped + frame.textBytes};
    ChunkSax sax(rows, cursor, wrapped, frame);
    Json::sax_parse(CursorIterator(cursor), CursorIterator(), &sax);
    if (sax.error)
        events.invalid(relocated(*sax.error, frame), frame.endOfInput && cursor.at == cursor.end);
}

std::string placeOfRowKey(const char* wrapped, const JsonPieceFrame& frame,
                          std::size_t keyOrdinal) {
    struct Quiet final : JsonRowEvents {
        void problem(std::int64_t, std::string_view) override {}
        bool endRow(std::int64_t, const BramRow*) override { return true; }
        bool unknownKey(std::int64_t, std::string_view) override { return true; }
    } quiet;
    JsonRowReader rows(quiet);
    Cursor cursor{wrapped, wrapped + frame.textBytes};
    ChunkSax sax(rows, cursor, wrapped, frame);
    sax.stopAtKey(keyOrdinal);
    Json::sax_parse(CursorIterator(cursor), CursorIterator(), &sax);
    const char* at = sax.stoppedAt() != nullptr ? sax.stoppedAt() : cursor.at;
    std::int64_t line = 1;
    const char* lineStart = wrapped;
    for (const char* p = wrapped; p < at; ++p) {
        if (*p == '\n') {
            ++line;
            lineStart = p + 1;
        }
    }
    return placeText(designPlace(frame, line, at - lineStart));
}

bool JsonKeyLedger::add(std::string_view lowerName, bool& refused) {
    refused = false;
    if (m_names.find(lowerName) != m_names.end())
        return false;
    m_names.emplace(lowerName);
    if (++m_count > kMaxColumns) {
        refused = true;
        return false;
    }
    return true;
}

}  // namespace TessarelDesign
