#include "JsonDesignReader.h"

#include <bitset>
#include <cmath>
#include <optional>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Json = nlohmann::json;

// Walks the SAX events of a design. The first pass (`emit` false) only
// learns the part and Vccint and finds what makes the file unusable; the
// second hands rows and problems to the sink.
class DesignSax : public nlohmann::json_sax<Json> {
public:
    DesignSax(DesignSink* sink, DesignInfo& info) : m_sink(sink), m_info(info) {}

    bool failed() const { return !m_fatal.empty(); }
    const std::string& fatal() const { return m_fatal; }
    bool sawBrams() const { return m_sawBrams; }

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
            m_topKey = name;
            if (name != "part" && name != "vccint" && name != "brams") {
                problem(kNoPosition, "unknown key " + quoteForMessage(name) + " at the top level (keys: part, vccint, brams)");
            }
        } else if (m_where == Where::Row) {
            m_rowField = findField(name);
            if (!m_rowField) {
                rowProblem("unknown key " + quoteForMessage(name) + " (keys: " + fieldNameList() + ")");
            } else if (m_seen.test(static_cast<int>(*m_rowField))) {
                rowProblem("key '" + name + "' is given twice");
                m_rowField.reset();
            } else {
                m_seen.set(static_cast<int>(*m_rowField));
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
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
    enum class Kind { Null, True, False, Number, Text };
    struct Value {
        Kind kind;
        double number = 0.0;
        bool isInteger = false;
        const std::string* text = nullptr;
    };

    void problem(std::int64_t at, const std::string& message) {
        if (m_sink != nullptr) m_sink->onProblem(at, message);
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
            case Kind::Null: return "null";
            case Kind::True: return "true";
            case Kind::False: return "false";
            case Kind::Number: return "a number";
            case Kind::Text: return "a text";
        }
        return "";
    }

    bool container(bool isObject) {
        switch (m_where) {
            case Where::Start:
                if (!isObject) return stop(kNotAnObject);
                m_where = Where::TopObject;
                return true;
            case Where::TopObject:
                if (m_topKey == "brams" && !isObject && !m_sawBrams) {
                    m_sawBrams = true;
                    m_where = Where::Brams;
                    return true;
                }
                if (m_topKey == "brams" && !m_sawBrams) return stop("'brams' must be an array of objects");
                if (m_topKey == "brams") {
                    problem(kNoPosition, "'brams' is given twice; the second is ignored");
                } else if (m_topKey == "part" || m_topKey == "vccint") {
                    problem(kNoPosition, "'" + m_topKey + "' must be " +
                                             (m_topKey == "part" ? "a text" : "a number") + "; it is ignored");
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
                               expected(*m_rowField) + ", not " + (isObject ? "an object" : "an array"));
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
                if (--m_skipDepth == 0) m_where = m_resume;
                return true;
            case Where::Row:
                finishRow();
                m_where = Where::Brams;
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
                problem(m_index, std::string("is ") + kindName(value.kind) + ", not an object; it is left out");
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
        if (value.kind == Kind::Null) return;
        if (m_topKey == "part") {
            if (value.kind == Kind::Text) {
                m_info.part = *value.text;
            } else {
                problem(kNoPosition, std::string("'part' must be a text, not ") + kindName(value.kind) + "; it is ignored");
            }
        } else if (m_topKey == "vccint") {
            if (value.kind == Kind::Number && std::isfinite(value.number)) {
                m_info.vccint = value.number;
            } else {
                problem(kNoPosition, std::string("'vccint' must be a number, not ") + kindName(value.kind) + "; it is ignored");
            }
        }
    }

    void rowValue(const Value& value) {
        if (!m_rowField || value.kind == Kind::Null) return;
        const Field field = *m_rowField;
        const FieldInfo& info = fieldInfo(field);
        const bool wantsNumber = std::string_view(expected(field)) == "a number";
        if (value.kind == Kind::Text && value.text->empty()) return;  // as an empty CSV cell
        if (value.kind == Kind::Text && !wantsNumber) {
            if (!setFieldFromText(m_row, field, *value.text, m_error)) {
                rowProblem(m_error);
            } else if (field == Field::Mode) {
                m_rowHasMode = true;
            }
            return;
        }
        if (value.kind == Kind::Number && wantsNumber) {
            if (!setFieldFromNumber(m_row, field, value.number, value.isInteger, m_error)) rowProblem(m_error);
            return;
        }
        if (value.kind == Kind::Text) {
            rowProblem(std::string(info.name) + " must be a number, not the text " + quoteForMessage(*value.text));
            return;
        }
        rowProblem(std::string(info.name) + " must be " + expected(field) + ", not " + kindName(value.kind));
    }

    void startRow() {
        m_where = Where::Row;
        m_row.reset();
        m_rowBad = false;
        m_rowHasMode = false;
        m_rowField.reset();
        m_seen.reset();
    }

    void finishRow() {
        if (!m_rowHasMode && !m_rowBad) rowProblem("mode is required");
        if (m_rowBad || m_sink == nullptr) return;
        if (m_row.name.empty()) m_row.name = "row" + std::to_string(m_index);
        m_sink->onRow(m_index, m_row);
    }

    static constexpr const char* kNotAnObject =
        "a JSON design is an object: {\"part\": ..., \"vccint\": ..., \"brams\": [...]}";

    DesignSink* m_sink;  // null in the first pass
    DesignInfo& m_info;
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
    std::string m_error;
};

template <typename Parse>
ReadResult readTwice(const Parse& parse, DesignSink& sink) {
    ReadResult result;
    DesignInfo info;
    info.format = DesignFormat::Json;
    {
        DesignSax firstPass(nullptr, info);
        parse(firstPass);
        if (firstPass.failed()) {
            result.usable = false;
            result.error = firstPass.fatal();
            return result;
        }
        if (!firstPass.sawBrams()) {
            result.usable = false;
            result.error = "the JSON design has no 'brams' array";
            return result;
        }
    }
    if (!sink.onDesignInfo(info)) {
        result.usable = false;
        return result;
    }
    DesignInfo ignored;
    DesignSax secondPass(&sink, ignored);
    parse(secondPass);
    return result;
}

}  // namespace

ReadResult readJsonDesignText(std::string_view text, DesignSink& sink) {
    return readTwice(
        [&](DesignSax& sax) { Json::sax_parse(text.begin(), text.end(), &sax); }, sink);
}

ReadResult readJsonDesignFile(const std::string& path, DesignSink& sink) {
    bool opened = true;
    ReadResult result = readTwice(
        [&](DesignSax& sax) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                opened = false;
                return;
            }
            Json::sax_parse(in, &sax);
        },
        sink);
    if (!opened) {
        result.usable = false;
        result.error = "cannot read the design file";
    }
    return result;
}

}  // namespace TessarelDesign
