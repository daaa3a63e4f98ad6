#pragma once

// The rows of a JSON design's "brams" array, read from the parser's events:
// what a row's keys and values mean, the problems of a row in the order in
// which they are found, and the rows themselves. One home for both ways the
// array is read: by the reader's own parser, element after element, and in
// chunks of elements on the estimating threads (JsonElements.h).

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/design/Fields.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

// A scalar as the parser gives it.
enum class JsonKind { Null, True, False, Number, Text };
struct JsonValue {
    JsonKind kind = JsonKind::Null;
    double number = 0.0;
    bool isInteger = false;
    std::string_view text;

    static JsonValue of(JsonKind kind) { return JsonValue{kind, 0.0, false, {}}; }
    static JsonValue ofNumber(double number, bool isInteger) {
        return JsonValue{JsonKind::Number, number, isInteger, {}};
    }
    static JsonValue ofText(std::string_view text) {
        return JsonValue{JsonKind::Text, 0.0, false, text};
    }
};

// "null", "a number", ...
const char* jsonKindName(JsonKind kind);

// "more than 256 distinct unknown keys: not a design ...".
std::string tooManyUnknownKeysMessage();

// "not valid JSON: " and the parser's message without its exception's name.
std::string invalidJsonMessage(std::string_view what);

// The parser's message of an invalid literal shows what it has read since
// the last string or number ("last read: '...'"), which may lie before the
// text that it was given: the first `shownBytes` of what it shows are then
// replaced by `lead`, the design's bytes since that string or number.
std::string withLead(std::string message, std::size_t shownBytes, std::string_view lead);
// `text` as the parser shows what it has read (control bytes as <U+001F>).
std::string shownText(std::string_view text);

// The place that the parser's message names ("at line L, column C"): its
// line and column, and where that text stands in the message.
struct MessagePlace {
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::size_t at = 0;    // of "line"
    std::size_t stop = 0;  // past the column's digits
};
std::optional<MessagePlace> findMessagePlace(const std::string& message);
// `message` with that place replaced by `line` and `column`.
std::string withMessagePlace(const std::string& message, const MessagePlace& place,
                             std::int64_t line, std::int64_t column);

// Where the rows and problems of the array go.
class JsonRowEvents {
public:
    virtual ~JsonRowEvents() = default;
    virtual void problem(std::int64_t index, std::string_view message) = 0;
    // A row has ended: `row` is null when it had problems. False stops the
    // reading.
    virtual bool endRow(std::int64_t index, const BramRow* row) = 0;
    // A key that no field has, in the row at `index`; `name` as given (an
    // earlier output's result names never come here). False stops the
    // reading.
    virtual bool unknownKey(std::int64_t index, std::string_view name) = 0;
};

class JsonRowReader {
public:
    explicit JsonRowReader(JsonRowEvents& events) : m_events(events) {}

    // The index of the element before the next one (-1 before the first).
    void setIndex(std::int64_t index) { m_index = index; }
    std::int64_t index() const { return m_index; }
    // Only the keys matter (the rows are read again later): values are
    // skipped, rows not handed on.
    void setKeysOnly(bool keysOnly) { m_keysOnly = keysOnly; }
    // Keys given directly in a row, so far.
    std::size_t rowKeys() const { return m_rowKeys; }
    // True once the array's closing bracket has been read.
    bool ended() const { return m_where == Where::Ended; }

    // The parser's events inside the array; false stops the reading.
    bool container(bool isObject);
    bool close();
    bool key(std::string_view name);
    bool scalar(const JsonValue& value);

private:
    enum class Where { Array, Row, Skip, Ended };

    void rowProblem(const std::string& message);
    void skip(Where resume);
    void startRow();
    bool finishRow();
    void rowValue(const JsonValue& value);
    std::optional<Field> rowKeyField(std::string_view name);

    JsonRowEvents& m_events;
    bool m_keysOnly = false;
    Where m_where = Where::Array;
    Where m_resume = Where::Array;
    int m_skipDepth = 0;
    std::int64_t m_index = -1;
    std::size_t m_rowKeys = 0;
    BramRow m_row;
    bool m_rowBad = false;
    bool m_rowHasMode = false;
    std::optional<Field> m_rowField;
    std::bitset<kFieldCount> m_seen;
    std::optional<Field> m_nextKey[kFieldCount + 1];  // after none, then after each field
    std::optional<Field> m_previousKey;               // in the present row
    std::string m_error;
};

}  // namespace TessarelDesign
