/*
 * Follows the parser's events through a "brams" array with a small state machine and builds one
 * row at a time. key() picks the field, the next scalar() fills it, and close() checks the
 * finished row and hands it on through JsonRowEvents. Values that cannot belong to a row are
 * passed over by counting their brackets until the state from before them can be resumed. The
 * event methods return false only when the receiver of the rows asks to stop; a bad row is
 * reported and reading goes on. The free functions before them word and correct the messages.
 */
#include "JsonRowReader.h"

#include <charconv>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

// More than wording: rowValue() compares this text with "a number" to decide whether a JSON number
// is accepted, so a change here changes what is read.
const char* expected(Field field) {
    switch (fieldInfo(field).kind) {
        case FieldKind::Count:
        case FieldKind::Width:
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
        case FieldKind::Vccint:  // or min, max, default
            return "a number";
        default:
            return "a text";
    }
}

}  // namespace

const char* jsonKindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null:
            return "null";
        case JsonKind::True:
            return "true";
        case JsonKind::False:
            return "false";
        case JsonKind::Number:
            return "a number";
        case JsonKind::Text:
            return "a text";
    }
    return "";
}

std::string tooManyUnknownKeysMessage() {
    return "more than " + std::to_string(kMaxColumns) +
           " distinct unknown keys: not a design (a design has at most " +
           std::to_string(kMaxColumns) + " columns)";
}

std::string invalidJsonMessage(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
    const std::size_t bracket = what.find("] ");
    // rfind at position 0 tests for a prefix. Without that prefix a "] " further on is part of the
    // message and nothing is cut.
    if (what.rfind("[json.exception", 0) == 0 && bracket != std::string_view::npos)
        what.remove_prefix(bracket + 2);
    return "not valid JSON: " + std::string(what);
}

std::string shownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control bytes. A tab (0x09) becomes <U+0009>, while UTF-8 text stays as it is.
        if (static_cast<unsigned char>(c) <= 0x1F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "<U+00";
            shown += kHex[static_cast<unsigned char>(c) >> 4];
            shown += kHex[static_cast<unsigned char>(c) & 0xF];
            shown += '>';
        } else {
            shown += c;
        }
    }
    return shown;
}

// `shownBytes` counts bytes as displayed, where a control byte takes eight. With 2 shown bytes and
// the lead "[" plus a line feed, "last read: 'xxtru'" becomes "last read: '[<U+000A>tru'".
std::string withLead(std::string message, std::size_t shownBytes, std::string_view lead) {
    static constexpr std::string_view kLastRead = "invalid literal; last read: '";
    const std::size_t at = message.find(kLastRead);
    if (at == std::string::npos)
        return message;
    const std::size_t from = at + kLastRead.size();
    if (message.size() - from < shownBytes)
        return message;
    return message.replace(from, shownBytes, shownText(lead));
}

std::optional<MessagePlace> findMessagePlace(const std::string& message) {
    static constexpr std::string_view kLine = "at line ";
    static constexpr std::string_view kColumn = ", column ";
    const std::size_t at = message.find(kLine);
    if (at == std::string::npos)
        return std::nullopt;
    const char* const end = message.data() + message.size();
    MessagePlace place;
    place.at = at + 3;  // "line"
    const auto lineRead = std::from_chars(message.data() + at + kLine.size(), end, place.line);
    if (lineRead.ec != std::errc() ||
        std::string_view(lineRead.ptr, static_cast<std::size_t>(end - lineRead.ptr))
                .rfind(kColumn, 0) != 0)
        return std::nullopt;
    const auto columnRead = std::from_chars(lineRead.ptr + kColumn.size(), end, place.column);
    if (columnRead.ec != std::errc())
        return std::nullopt;
    place.stop = static_cast<std::size_t>(columnRead.ptr - message.data());
    return place;
}

// The offsets index into `message`, so the place must have been found in this same text.
std::string withMessagePlace(const std::string& message, const MessagePlace& place,
                             std::int64_t line, std::int64_t column) {
    return message.substr(0, place.at) + "line " + std::to_string(line) + ", column " +
           std::to_string(column) + message.substr(place.stop);
}

bool JsonRowReader::container(bool isObject) {
    switch (m_where) {
        case Where::Array:
            // Each element moves the index, whether or not it is an object, so positions match the
            // places in the array; the first one goes from -1 to 0.
            ++m_index;
            if (!isObject) {
                m_events.problem(m_index, "is not an object; it is left out");
                skip(Where::Array);
                return true;
            }
            startRow();
            return true;
        case Where::Row:
            // No field is set after an unknown or repeated key; its value is then skipped without
            // a second message.
            if (m_rowField) {
                rowProblem(std::string(fieldInfo(*m_rowField).name) + " must be " +
                           expected(*m_rowField) + ", not " +
                           (isObject ? "an object" : "an array"));
            }
            skip(Where::Row);
            return true;
        case Where::Skip:
            // Only the depth is kept. For [[1], 2] it runs 1, 2, 1, 0, and at 0 close() returns to
            // the state that skip() stored.
            ++m_skipDepth;
            return true;
        case Where::Ended:
            return true;
    }
    return true;
}

bool JsonRowReader::close() {
    switch (m_where) {
        case Where::Skip:
            if (--m_skipDepth == 0)
                m_where = m_resume;
            return true;
        case Where::Row:
            m_where = Where::Array;
            return finishRow();
        case Where::Array:
            m_where = Where::Ended;
            return true;
        case Where::Ended:
            return true;
    }
    return true;
}

bool JsonRowReader::key(std::string_view name) {
    if (m_where != Where::Row)
        return true;
    // Unknown and repeated keys count too; keys inside skipped values do not.
    ++m_rowKeys;
    m_rowField = rowKeyField(name);
    if (!m_rowField) {
        // Reported once, where it first appears, as a CSV column is; the
        // row is estimated without it. An earlier output's results are no
        // inputs and go silently.
        if (!isResultName(name))
            return m_events.unknownKey(m_index, name);
    } else if (m_seen.test(static_cast<int>(*m_rowField))) {
        rowProblem("key '" + std::string(name) + "' is given twice");
        // With no field set, the second value is ignored and cannot replace the first.
        m_rowField.reset();
    } else {
        m_seen.set(static_cast<int>(*m_rowField));
    }
    return true;
}

bool JsonRowReader::scalar(const JsonValue& value) {
    switch (m_where) {
        case Where::Array:
            ++m_index;
            m_events.problem(m_index, std::string("is ") + jsonKindName(value.kind) +
                                          ", not an object; it is left out");
            return true;
        case Where::Row:
            rowValue(value);
            return true;
        default:
            return true;
    }
}

void JsonRowReader::rowProblem(const std::string& message) {
    // A row may report several problems; one is enough for finishRow() to hand on null instead of
    // the row.
    m_rowBad = true;
    m_events.problem(m_index, message);
}

void JsonRowReader::skip(Where resume) {
    m_where = Where::Skip;
    m_skipDepth = 1;
    m_resume = resume;
}

void JsonRowReader::rowValue(const JsonValue& value) {
    // A null leaves the field as startRow() set it, so a null mode ends in "mode is required".
    if (!m_rowField || value.kind == JsonKind::Null || m_keysOnly)
        return;
    const Field field = *m_rowField;
    const FieldInfo& info = fieldInfo(field);
    const bool wantsNumber = std::string_view(expected(field)) == "a number";
    if (value.kind == JsonKind::Text && value.text.empty())
        return;  // as an empty CSV cell
    // Text is tried for each field, also for those that want a number. A JSON number given for a
    // text field falls through to the message at the end.
    if (value.kind == JsonKind::Text) {
        if (!setFieldFromText(m_row, field, value.text, m_error)) {
            rowProblem(m_error);
        } else if (field == Field::Mode) {
            m_rowHasMode = true;
        }
        return;
    }
    if (value.kind == JsonKind::Number && wantsNumber) {
        if (!setFieldFromNumber(m_row, field, value.number, value.isInteger, m_error))
            rowProblem(m_error);
        return;
    }
    rowProblem(std::string(info.name) + " must be " + expected(field) + ", not " +
               jsonKindName(value.kind));
}

// Rows of a design mostly give their keys in one order: the field that
// followed the previous key the last time is tried first.
std::optional<Field> JsonRowReader::rowKeyField(std::string_view name) {
    static const auto names = [] {
        std::array<std::string_view, kFieldCount> all{};
        for (int i = 0; i < kFieldCount; ++i)
            all[static_cast<std::size_t>(i)] = fieldInfo(static_cast<Field>(i)).name;
        return all;
    }();
    // Slot 0 is for a row's first key and slot n + 1 for the key after field n, hence the one
    // extra slot in m_nextKey.
    const std::size_t after = m_previousKey ? static_cast<std::size_t>(*m_previousKey) + 1 : 0;
    std::optional<Field>& guess = m_nextKey[after];
    // The guess counts only if its name matches, so a wrong one costs just the lookup below.
    if (guess && names[static_cast<std::size_t>(*guess)] == name) {
        m_previousKey = guess;
        return guess;
    }
    const std::optional<Field> field = findField(name);
    // An unknown key does not overwrite the learned guess, but the key after it is looked up from
    // slot 0 again.
    if (field)
        guess = field;
    m_previousKey = field;
    return field;
}

// m_nextKey is not cleared here: the key order learned from earlier rows is what makes the guesses
// work.
void JsonRowReader::startRow() {
    m_previousKey.reset();
    m_where = Where::Row;
    m_row.reset();
    m_rowBad = false;
    m_rowHasMode = false;
    m_rowField.reset();
    m_seen.reset();
}

bool JsonRowReader::finishRow() {
    if (m_keysOnly)
        return true;
    // Left out when the row already has a problem, so an unreadable mode is not also reported as
    // missing.
    if (!m_rowHasMode && !m_rowBad)
        rowProblem("mode is required");
    if (m_rowBad)
        return m_events.endRow(m_index, nullptr);
    // Named "row<index>" when it has no name.
    if (m_row.name.empty()) {
        // The element at index 7 becomes "row7"; elements left out before it are counted.
        m_row.name = "row";
        appendInteger(m_row.name, m_index);
    }
    return m_events.endRow(m_index, &m_row);
}

}  // namespace TessarelDesign
