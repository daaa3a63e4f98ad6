#include "JsonDesignReader.h"

#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "JsonBlockInput.h"
#include "JsonEventSpool.h"
#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Json = nlohmann::json;

// Walks the SAX events of a design in one pass. Rows and problems go to the
// sink as they are read once the part and Vccint are known, that is when
// both stand before "brams"; else they are kept in a spool and handed on when
// the top-level object has ended.
class DesignSax : public nlohmann::json_sax<Json> {
public:
    // `place` tells where the parser stands ("line L, column C").
    DesignSax(DesignSink& sink, std::function<std::string()> place)
        : m_sink(sink), m_place(std::move(place)) {
        m_info.format = DesignFormat::Json;
    }

    bool failed() const { return !m_fatal.empty(); }
    // `message` after the place where the parser stands.
    std::string located(const std::string& message) const {
        return m_place ? m_place() + ": " + message : message;
    }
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
            if ((m_topKey == "part" && m_sawPart) || (m_topKey == "vccint" && m_sawVccint)) {
                // As a second 'brams' is: reported, and the first one kept.
                problem(kNoPosition, "'" + m_topKey + "' is given twice; the second is ignored");
                m_topKey = "-";
            }
            if (m_topKey == "part")
                m_sawPart = true;
            if (m_topKey == "vccint")
                m_sawVccint = true;
            if (m_topKey.empty()) {
                if (!countUnknownKey())
                    return false;
                problem(kNoPosition, "unknown key " + quoteForMessage(name) +
                                         " at the top level (keys: part, vccint, brams)");
            }
        } else if (m_where == Where::Part) {
            m_partKey = lowerCase(name);
        } else if (m_where == Where::Row) {
            m_rowField = rowKeyField(name);
            if (!m_rowField) {
                // Reported once, where it first appears, as a CSV column is;
                // the row is estimated without it. An earlier output's
                // results are no inputs and go silently.
                if (!isResultName(name) && m_unknownKeys.insert(lowerCase(name)).second) {
                    if (!countUnknownKey())
                        return false;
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
    // Parts, Part: the "parts" of an earlier output, whose Vccints hold.
    enum class Where { Start, TopObject, Brams, Row, Parts, Part, Skip, Done };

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
        if (lower == "part" || lower == "vccint" || lower == "brams" || lower == "parts")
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
    // Unknown keys are capped as CSV columns are: a design with more is
    // none, and neither the keys kept nor the problems grow without bound.
    bool countUnknownKey() {
        if (++m_unknownKeyCount <= kMaxColumns)
            return true;
        return stop("more than " + std::to_string(kMaxColumns) +
                    " distinct unknown keys: not a design (a design has at most " +
                    std::to_string(kMaxColumns) + " columns)");
    }

    // Ends the reading with a refusal that names the place.
    bool stop(const std::string& message) {
        m_fatal = located(message);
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
                            fail("cannot keep the design's problems aside (temporary file)");
                            return false;
                        }
                    }
                    return true;
                }
                if (m_topKey == "parts" && !isObject) {
                    m_where = Where::Parts;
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
            case Where::Parts:
                if (isObject) {
                    m_where = Where::Part;
                    m_partKey.clear();
                    m_partName.reset();
                    m_partVccint.reset();
                } else {
                    skip(Where::Parts);
                }
                return true;
            case Where::Part:
                skip(Where::Part);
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
            case Where::Part:
                m_where = Where::Parts;
                if (m_partName && m_partVccint)
                    m_info.partVccints.emplace_back(*m_partName, *m_partVccint);
                return true;
            case Where::Parts:
                m_where = Where::TopObject;
                return true;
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
            case FieldKind::Vccint:  // or min, max, default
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
            case Where::Part:
                if (m_partKey == "name" && value.kind == Kind::Text)
                    m_partName = *value.text;
                if (m_partKey == "vccint" && value.kind == Kind::Number &&
                    std::isfinite(value.number))
                    m_partVccint = value.number;
                return true;
            case Where::Parts:
                return true;
            default:
                return true;
        }
    }

    void topValue(const Value& value) {
        if (m_topKey == "brams") {
            if (!m_sawBrams) {
                m_fatal = located("'brams' must be an array of objects");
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
    std::function<std::string()> m_place;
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
    std::string m_partKey;  // the key in an entry of "parts"
    std::optional<std::string> m_partName;
    std::optional<double> m_partVccint;
    bool m_sawBrams = false;
    std::int64_t m_index = -1;
    BramRow m_row;
    bool m_rowBad = false;
    bool m_rowHasMode = false;
    std::optional<Field> m_rowField;
    std::bitset<kFieldCount> m_seen;
    std::set<std::string> m_unknownKeys;              // reported already, lower case
    std::size_t m_unknownKeyCount = 0;                // of both levels
    std::optional<Field> m_nextKey[kFieldCount + 1];  // after none, then after each field
    std::optional<Field> m_previousKey;               // in the present row
    std::string m_error;
};

template <typename Parse>
ReadResult readOnce(const Parse& parse, DesignSink& sink, std::function<std::string()> place) {
    ReadResult result;
    DesignSax sax(sink, std::move(place));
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
        result.error = sax.located("the JSON design has no 'brams' array");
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
            source.follow(nullptr);  // the parser's iterator is gone
            if (source.capped()) {
                sax.fail("line " + std::to_string(source.cappedLine()) +
                         " has a text longer than 1 MiB: not a design");
            } else if (source.reachedNul()) {
                sax.fail(source.nulPlace() + ": binary data (a NUL byte): not a JSON design");
            }
        },
        sink, [&source] { return source.place(); });
    return result;
}

}  // namespace TessarelDesign
