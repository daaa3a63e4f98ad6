// Reading a batch output for a diff in one pass over its text, without a
// document tree: the rows and errors, which are nearly all of an output, go
// straight into BatchOutput (only the fields that a diff compares), and the
// few small top-level members that it needs are kept as JSON values. Memory
// is that of the rows kept, a fraction of the text.
//
// The quick scan (BatchOutputScan.cpp) reads the outputs that tessarel
// writes; whatever it is not sure of, it leaves to the event parser here,
// which decides and words what is wrong.

#include <cmath>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BatchOutput.h"
#include "BatchOutputScan.h"
#include "tessarel/design/OutputKeys.h"

namespace TessarelImpl::report {

namespace {

namespace keys = TessarelDesign::keys;

using Json = nlohmann::json;

// Turns parser events into rows and errors by tracking its position: m_depth counts the open
// containers, m_in tells what kind of place that is, and m_topKey and m_field hold the latest key
// of the top object and of a row or error. In {"rows":[{"count":2}]} the 2 arrives at depth 3 with
// m_in at Row, so it goes to rowField(). Scalars pass through value(), containers through open()
// and close(), and a handler that returns false stops the parse.
class OutputSax : public nlohmann::json_sax<Json> {
public:
    explicit OutputSax(BatchOutput& run) : m_run(run) {}

    bool null() override { return value(Scalar{Kind::Null}); }
    bool boolean(bool v) override { return value(Scalar{Kind::Other, Json(v)}); }
    bool number_integer(number_integer_t v) override {
        return value(Scalar{Kind::Integer, Json(v)});
    }
    bool number_unsigned(number_unsigned_t v) override {
        // Whole numbers without a minus sign arrive here. One above INT64_MAX becomes a Number,
        // because an Integer is later read as std::int64_t; it still serves as a power but is
        // refused as a line or count.
        return value(Scalar{
            v > static_cast<std::uint64_t>(INT64_MAX) ? Kind::Number : Kind::Integer, Json(v)});
    }
    bool number_float(number_float_t v, const string_t&) override {
        // A number written with a fraction, such as 2.0, arrives here and so is refused as a line
        // or count, even if its value is whole.
        return value(Scalar{Kind::Number, Json(v)});
    }
    bool string(string_t& v) override { return value(Scalar{Kind::Text, Json(std::move(v))}); }
    bool binary(binary_t&) override { return value(Scalar{Kind::Other}); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        // Keys inside a kept member belong to its tree. m_topKey must not change meanwhile, since
        // stopKeeping() stores the finished tree under it.
        if (m_keep != nullptr)
            return m_keep->key(name);
        if (m_depth == 1) {
            m_topKey = std::move(name);
        } else if (m_depth == 3 && (m_in == In::Row || m_in == In::Error)) {
            m_field = std::move(name);
        }
        // Keys at other depths, such as those of an object nested in a row, are dropped, so they
        // cannot pass for the row's own fields.
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // The parser reports malformed text here, but not a stop that a handler asked for, so
        // syntaxError() and error() tell the two apart.
        m_syntax = true;
        return false;
    }

    bool syntaxError() const { return m_syntax; }
    bool topIsObject() const { return m_topIsObject; }
    bool sawRows() const { return m_sawRows; }
    const std::string& error() const { return m_error; }
    // The small top-level members kept: "part", "vccint", "totalW",
    // "source", "byMode".
    const Json& kept() const { return m_kept; }

private:
    // Integer promises a value that fits std::int64_t; Number is any other number.
    enum class Kind { Null, Integer, Number, Text, Other };
    struct Scalar {
        Kind kind;
        Json json = nullptr;
    };
    // Rows and Errors stand for the arrays, Row and Error for an object directly inside one, and
    // Skip for a container whose content is ignored.
    enum class In { Top, Rows, Row, Errors, Error, Skip };

    static bool keptKey(const std::string& key) {
        return key == keys::kPart || key == keys::kVccint || key == keys::kTotalW ||
               key == keys::kSource || key == keys::kByMode;
    }

    // Keeps the first message and returns false, which the handlers pass on to end the parse.
    // "top" and "rows" are markers that readWithEvents() replaces with a full message.
    bool fail(std::string message) {
        if (m_error.empty())
            m_error = std::move(message);
        return false;
    }

    // Needs startRow() to have counted the element already, hence the minus one: at the first
    // element m_rowCount is 1 and the label says rows[0].
    std::string rowLabel() const {
        return "rows[" + std::to_string(m_rowCount - 1) + "] is not a row of a batch output";
    }

    // A row is read into `m_row` and added when it closes.
    void startRow() {
        ++m_rowCount;
        m_row = BatchRow{};
        // A line of -1 and a power of NaN remain if the row does not give them; an absent count
        // stays 0.
        m_row.line = -1;
        m_row.totalW = std::nan("");
        m_rowName.clear();
        m_rowMode.clear();
    }

    // A top-level member kept as a JSON value: its events go to a tree.
    void keep() {
        // The tree parser writes into m_keepTree by reference, so the tree is emptied before the
        // parser is made and must stay in place while it runs. The false argument turns its
        // exceptions off.
        m_keepTree = Json();
        m_keep = std::make_unique<nlohmann::detail::json_sax_dom_parser<Json>>(m_keepTree, false);
    }
    void stopKeeping() {
        // A repeated key replaces the value kept before. Dropping the parser afterwards sends
        // later events back to the normal path, as a set m_keep is what diverts them.
        m_kept[m_topKey] = std::move(m_keepTree);
        m_keep.reset();
    }

    bool value(const Scalar& scalar) {
        if (m_keep != nullptr) {
            Json copy = scalar.json;
            forward(copy);
            if (m_depth == m_keepDepth)
                stopKeeping();
            return true;
        }
        if (m_depth == 0)
            return fail("top");  // not an object
        if (m_depth == 1) {
            if (m_topKey == keys::kRows)
                return fail("rows");  // not an array
            if (keptKey(m_topKey))
                m_kept[m_topKey] = scalar.json;
            return true;
        }
        if (m_depth == 2 && m_in == In::Rows) {
            // Counts the element first, so that the label in the failure names the right index.
            startRow();
            return fail(rowLabel());
        }
        if (m_depth == 2 && m_in == In::Errors) {
            newError();  // no message, no line
            return true;
        }
        if (m_depth == 3 && m_in == In::Row)
            return rowField(scalar);
        if (m_depth == 3 && m_in == In::Error)
            errorField(scalar);
        return true;
    }

    // Dispatches on the stored type, so signed and unsigned integers stay distinct in the tree;
    // keptInteger() relies on that for its range test.
    void forward(Json& scalar) {
        switch (scalar.type()) {
            case Json::value_t::null:
                m_keep->null();
                break;
            case Json::value_t::boolean:
                m_keep->boolean(scalar.get<bool>());
                break;
            case Json::value_t::number_integer:
                m_keep->number_integer(scalar.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                m_keep->number_unsigned(scalar.get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                m_keep->number_float(scalar.get<double>(), "");
                break;
            case Json::value_t::string:
                m_keep->string(scalar.get_ref<std::string&>());
                break;
            default:
                m_keep->null();
                break;
        }
    }

    // Absent members and JSON null (a power that was not finite) keep the
    // row's fallback; a whole number must be one, within 64 bits.
    bool rowField(const Scalar& scalar) {
        BatchRow& row = m_row;
        // A name or mode that is not text reads as empty and does not fail the row, unlike a wrong
        // line, count or power.
        if (m_field == keys::kName || m_field == keys::kMode) {
            (m_field == keys::kName ? m_rowName : m_rowMode) =
                scalar.kind == Kind::Text ? scalar.json.get<std::string>() : std::string();
            return true;
        }
        const bool line = m_field == keys::kLine;
        if (line || m_field == keys::kCount) {
            if (scalar.kind == Kind::Null)
                return true;
            if (scalar.kind != Kind::Integer)
                return fail(rowLabel());
            (line ? row.line : row.count) = scalar.json.get<std::int64_t>();
            return true;
        }
        if (m_field == keys::kTotalW) {
            if (scalar.kind == Kind::Null)
                return true;
            if (scalar.kind != Kind::Integer && scalar.kind != Kind::Number)
                return fail(rowLabel());
            row.totalW = scalar.json.get<double>();
        }
        return true;
    }

    // Gives the error the index of the empty text at once, so BatchOutput::message() finds an
    // entry even if no message follows.
    void newError() { m_run.addError(std::nullopt, std::string_view()); }

    void errorField(const Scalar& scalar) {
        // open() has just added this error through newError(), so the last one is the one being
        // read.
        BatchError& error = m_run.errors.back();
        if (m_field == keys::kMessage) {
            error.message = m_run.messages.add(scalar.kind == Kind::Text
                                                   ? scalar.json.get_ref<const std::string&>()
                                                   : std::string_view());
        } else if (m_field == keys::kLine && scalar.kind == Kind::Integer) {
            // A line of another kind is passed over and stays unset; errors are read more
            // leniently than rows.
            error.line = scalar.json.get<std::int64_t>();
        }
    }

    bool openKept(bool isObject) {
        // end_object() and end_array() both lead to close(), so this stack remembers which of the
        // two the tree parser must be given.
        m_keptIsObject.push_back(isObject);
        // The size of -1 is the library's way to say that the number of elements is not known in
        // advance.
        return isObject ? m_keep->start_object(static_cast<std::size_t>(-1))
                        : m_keep->start_array(static_cast<std::size_t>(-1));
    }

    // Decides by the new depth what the container is: 1 is the whole output, 2 a top-level member,
    // 3 an element of rows or errors. Deeper ones outside a kept member only change the depth, and
    // value() ignores what they hold.
    bool open(bool isObject) {
        if (m_keep != nullptr) {
            ++m_depth;
            return openKept(isObject);
        }
        ++m_depth;
        if (m_depth == 1) {
            m_topIsObject = isObject;
            return isObject || fail("top");
        }
        if (m_depth == 2) {
            if (m_topKey == keys::kRows) {
                // A second "rows" array is refused too, so rows from two arrays never mix.
                if (isObject || m_sawRows)
                    return fail("rows");
                m_sawRows = true;
                m_in = In::Rows;
            } else if (m_topKey == keys::kErrors && !isObject) {
                m_in = In::Errors;
            } else if (keptKey(m_topKey)) {
                // The depth at which the member is complete. For "source": {"a": [1]} the depth
                // goes 2, 3, 2 and then 1, which equals m_keepDepth, and close() stores the tree.
                m_keepDepth = m_depth - 1;
                keep();
                return openKept(isObject);
            } else {
                m_in = In::Skip;
            }
            return true;
        }
        if (m_depth == 3 && m_in == In::Rows) {
            startRow();
            if (!isObject)
                return fail(rowLabel());
            m_in = In::Row;
            m_field.clear();
        } else if (m_depth == 3 && m_in == In::Errors) {
            newError();
            if (isObject) {
                m_in = In::Error;
                m_field.clear();
            } else {
                // An array among the errors counts as one error without a message. Its content is
                // skipped until the depth falls from 3 to 2, where close() sets m_in back to
                // Errors.
                m_skipUntil = m_depth;
                m_in = In::Skip;
                m_resume = In::Errors;
            }
        }
        return true;
    }

    bool close() {
        if (m_keep != nullptr) {
            if (m_keptIsObject.back()) {
                m_keep->end_object();
            } else {
                m_keep->end_array();
            }
            m_keptIsObject.pop_back();
            --m_depth;
            if (m_depth == m_keepDepth)
                stopKeeping();
            return true;
        }
        --m_depth;
        if (m_depth == 2 && (m_in == In::Row || m_in == In::Error)) {
            // The row is added only when its object ends, since its members may come in any order
            // and addRow() needs the full name for its end offset and hash.
            if (m_in == In::Row)
                m_run.addRow(m_row, m_rowName, m_rowMode);
            m_in = m_in == In::Row ? In::Rows : In::Errors;
        } else if (m_in == In::Skip && m_skipUntil != 0 && m_depth == m_skipUntil - 1) {
            // Applies only to a skipped element of errors. A skipped top-level member leaves
            // m_skipUntil at 0, so containers closing inside it do not end the skip; it lasts
            // until depth 1.
            m_in = m_resume;
            m_skipUntil = 0;
        } else if (m_depth == 1) {
            m_in = In::Top;
        }
        return true;
    }

    BatchOutput& m_run;
    int m_depth = 0;
    In m_in = In::Top;
    In m_resume = In::Top;
    int m_skipUntil = 0;
    std::string m_topKey;
    std::string m_field;
    bool m_topIsObject = false;
    bool m_sawRows = false;
    bool m_syntax = false;
    std::string m_error;
    Json m_kept = Json::object();
    Json m_keepTree;
    std::unique_ptr<nlohmann::detail::json_sax_dom_parser<Json>> m_keep;
    int m_keepDepth = 0;
    std::vector<bool> m_keptIsObject;  // the kept member's open containers
    std::size_t m_rowCount = 0;
    BatchRow m_row;
    std::string m_rowName, m_rowMode;
};

// The pointer leads into `object` and is valid only while that value lives unchanged.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// A kept number; absent members and JSON null read as `fallback`, anything
// else that is no number is an error.
bool keptNumber(const Json& kept, std::string_view key, double& value, double fallback) {
    const Json* found = member(kept, key);
    if (found == nullptr || found->is_null()) {
        value = fallback;
        return true;
    }
    if (!found->is_number())
        return false;
    value = found->get<double>();
    return true;
}

bool keptInteger(const Json& object, std::string_view key, std::int64_t& value) {
    const Json* found = member(object, key);
    if (found == nullptr || found->is_null()) {
        value = 0;
        return true;
    }
    // The unsigned test comes before the conversion: 9223372036854775808 is refused here, where a
    // plain conversion would give a negative count.
    if (found->is_number_integer() &&
        !(found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX)) {
        value = found->get<std::int64_t>();
        return true;
    }
    return false;
}

// The top-level members kept, into `run`, once the rows and errors are read.
std::optional<BatchOutput> finish(BatchOutput& run, const Json& kept, bool sawRows,
                                  std::string& error) {
    // Only the presence of "totalW" matters here; a null one passes and reads as 0 below.
    if (!sawRows || member(kept, keys::kTotalW) == nullptr) {
        error =
            "not an output of 'tessarel batch --format json' (it has no \"rows\" and "
            "\"totalW\")";
        return std::nullopt;
    }
    // A part that is not text is no error and leaves the field empty; a source that is not an
    // object likewise leaves hasSource false.
    if (const Json* part = member(kept, keys::kPart); part != nullptr && part->is_string())
        run.part = part->get<std::string>();
    if (!keptNumber(kept, keys::kVccint, run.vccintV, 0.0) ||
        !keptNumber(kept, keys::kTotalW, run.totalW, 0.0)) {
        error = "\"vccint\" or \"totalW\" is not a number";
        return std::nullopt;
    }
    if (const Json* source = member(kept, keys::kSource);
        source != nullptr && source->is_object()) {
        run.hasSource = true;
        run.source = sourceFromJson(*source);
    }
    if (const Json* byMode = member(kept, keys::kByMode);
        byMode != nullptr && byMode->is_object()) {
        for (const auto& [mode, value] : byMode->items()) {
            ModeTotal parsed;
            parsed.mode = mode;
            // A mode total without a power, or with null, stays NaN and so differs from a true
            // zero, whereas the output's own total falls back to 0.
            parsed.totalW = std::nan("");
            if (!value.is_object() || !keptInteger(value, keys::kCount, parsed.count) ||
                !keptNumber(value, keys::kTotalW, parsed.totalW, std::nan(""))) {
                error = "byMode." + mode + " is not a mode total";
                return std::nullopt;
            }
            run.byMode.push_back(std::move(parsed));
        }
    }
    // (No shrinking to fit: the room left is never touched, so it takes no
    // memory, and the copy would.)
    run.modes.seal();
    // Sealing must wait until all rows and errors are in: with the index gone, add() would not
    // find an earlier text and would store it again under a new index.
    run.messages.seal();
    // `run` is a reference, so without the explicit move the whole output would be copied.
    return std::move(run);
}

std::optional<BatchOutput> readWithEvents(const std::string& text, std::string& error) {
    BatchOutput run;
    OutputSax sax(run);
    Json::sax_parse(text, &sax);
    if (sax.syntaxError()) {
        error = "not JSON (give the output of 'tessarel batch --format json')";
        return std::nullopt;
    }
    // Sends both markers through finish() with nothing kept, so that these cases get the same
    // words as an output without rows.
    if (sax.error() == "top" || sax.error() == "rows") {
        return finish(run, Json::object(), false, error);
    }
    if (!sax.error().empty()) {
        error = sax.error();
        return std::nullopt;
    }
    return finish(run, sax.kept(), sax.sawRows(), error);
}

}  // namespace

// Returns the existing index for a known text: adding "a", "b", "a" gives 0, 1, 0.
std::uint32_t TextTable::add(std::string_view text) {
    const auto found = m_index.find(text);
    if (found != m_index.end())
        return found->second;
    const auto index = static_cast<std::uint32_t>(m_texts.size());
    m_texts.emplace_back(text);
    // The key must view the stored copy, not the argument, whose characters may be gone after the
    // call. Appending to a deque leaves its elements in place, so earlier keys stay valid.
    m_index.emplace(m_texts.back(), index);
    return index;
}

std::optional<BatchOutput> readBatchOutput(const std::string& text, std::string& error) {
    std::string padded;
    // Reserving comes before the assignment, so that the text is copied into a buffer that already
    // has the spare bytes readPaddedBatchOutput() asks for.
    padded.reserve(text.size() + kTextPadding);
    padded = text;
    return readPaddedBatchOutput(padded, error);
}

std::optional<BatchOutput> readPaddedBatchOutput(const std::string& text, std::string& error) {
    BatchOutput run;
    Json kept = Json::object();
    bool sawRows = false;
    // If the scan gives up, whatever it put into `run` and `kept` is dropped and readWithEvents()
    // starts over with its own. If it succeeds, the answer of finish() is final, even when that is
    // an error.
    if (scanBatchOutput(text, run, kept, sawRows))
        return finish(run, kept, sawRows, error);
    return readWithEvents(text, error);
}

std::optional<BatchOutput> readBatchStream(
    const std::function<std::size_t(char*, std::size_t)>& read, std::size_t sizeHintBytes) {
    BatchOutput run;
    // Room for the rows and names of an output of this size, so that they
    // are not copied as they grow (pages that are never written take no
    // memory): a row takes a hundred bytes of text or more, its name less
    // than half of them.
    run.rows.reserve(sizeHintBytes / 100);
    // A hint of 1,000,000 bytes makes room for 10,000 rows and 500,000 bytes of names; a hint of 0
    // asks for none, and both grow as they fill.
    run.names.reserve(sizeHintBytes / 2);
    Json kept = Json::object();
    bool sawRows = false;
    if (!scanBatchStream(read, run, kept, sawRows))
        return std::nullopt;
    // The reason finish() gives is dropped: the caller sees only an empty result, the same as when
    // the scan gives up.
    std::string error;
    return finish(run, kept, sawRows, error);
}

}  // namespace TessarelImpl::report
