/*
 * Reads a JSON design in one pass and hands its part, Vccint, rows and problems to a DesignSink.
 * nlohmann's SAX parser draws characters from a BlockSource and calls DesignSax, which keeps its
 * place in the document in m_where; readOnce() then turns the state it ends in into a ReadResult.
 * The sink gets the design info before any row to keep or problem, so whatever is read earlier
 * waits in a spool. A callback that returns false ends the parse, and the flags and message left
 * behind tell why.
 */
#include "JsonDesignReader.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "JsonBlockInput.h"
#include "JsonElements.h"
#include "JsonEventSpool.h"
#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Json = nlohmann::json;

// Walks the SAX events of a design in one pass. Rows and problems go to the
// sink as they are read once the part and Vccint are known, that is when
// both stand before "brams"; else they are kept in a spool and handed on when
// the top-level object has ended. A sink that takes the array in chunks
// (JsonElementSink) gets it so when the part and Vccint are known before it.
class DesignSax : public nlohmann::json_sax<Json>, private JsonRowEvents, private JsonElementSink {
public:
    // The cast settles the path of the rows for the whole read: with a null m_elements they come
    // event by event through m_rows, else readElements() takes the array in chunks.
    DesignSax(DesignSink& sink, BlockSource& source)
        : m_sink(sink),
          m_source(source),
          m_elements(dynamic_cast<JsonElementSink*>(&sink)),
          m_rows(*this) {
        m_info.format = DesignFormat::Json;
    }

    // A failure is known by its message alone, so m_fatal must not be empty for one. A refused
    // info or an early end leaves it empty and has its own flag.
    bool failed() const { return !m_fatal.empty(); }
    // `message` after the place where the parser stands.
    std::string located(const std::string& message) const {
        return m_source.place() + ": " + message;
    }
    const std::string& fatal() const { return m_fatal; }
    // Replaces a message set before, which readJsonDesignStream() needs for the cap and the NUL
    // byte.
    void fail(std::string message) { m_fatal = std::move(message); }
    bool sawBrams() const { return m_sawBrams; }
    bool endedEarly() const { return m_endedEarly; }
    bool infoGiven() const { return m_infoGiven; }
    bool infoRefused() const { return m_infoRefused; }

    // After a complete parse: the info, then the spooled rows and problems.
    bool finishDeferred() {
        // Once the info is given, rows and problems go straight to the sink, so nothing is left to
        // hand on.
        if (m_infoGiven)
            return true;
        if (!giveInfo())
            return false;
        // m_elements goes along because the spool may hold chunks of the array, which only that
        // interface takes.
        if (!m_spool.replay(m_sink, m_elements)) {
            m_fatal =
                "cannot keep the design's rows aside until its part is known (temporary file)";
            return false;
        }
        return true;
    }

    // Literals go to scalar() directly: m_readToken stands for keys, strings and numbers only, and
    // relocated() depends on that.
    bool null() override { return scalar(JsonValue::of(JsonKind::Null)); }
    bool boolean(bool value) override {
        return scalar(JsonValue::of(value ? JsonKind::True : JsonKind::False));
    }
    // Integers are carried as doubles, exact up to 2^53: 9007199254740993 arrives as
    // 9007199254740992. The flag keeps apart what the parser read as an integer and what it read
    // as a float, so 1000 has it and 1e3 has not.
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
    // JSON text has no binary values; the override is there because the SAX interface demands it.
    bool binary(binary_t&) override { return scalar(JsonValue::of(JsonKind::Null)); }

    bool start_object(std::size_t) override { return container(true); }
    bool start_array(std::size_t) override { return container(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        m_readToken = true;
        if (m_where == Where::Brams)
            return m_rows.key(name);
        if (m_where == Where::TopObject) {
            m_topKey = topKey(name);
            // A repeat is told by the key, not by its value: after "part": null a second "part" is
            // ignored too. The key "-" makes topValue() drop a scalar and container() skip an
            // object or array. A second "brams" is dealt with when its value comes.
            if ((m_topKey == "part" && m_sawPart) || (m_topKey == "vccint" && m_sawVccint)) {
                // As a second 'brams' is: reported, and the first one kept.
                problem(kNoPosition, "'" + m_topKey + "' is given twice; the second is ignored");
                m_topKey = "-";
            }
            if (m_topKey == "part")
                m_sawPart = true;
            if (m_topKey == "vccint")
                m_sawVccint = true;
            // The value of an unknown key needs no care here: m_topKey stays empty, and no branch
            // for a known key takes it. Each occurrence counts, also of the same name.
            if (m_topKey.empty()) {
                if (!countUnknownKey())
                    return false;
                problem(kNoPosition, "unknown key " + quoteForMessage(name) +
                                         " at the top level (keys: part, vccint, brams)");
            }
        } else if (m_where == Where::Part) {
            m_partKey = lowerCase(name);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (m_fatal.empty())
            m_fatal = m_source.relocated(invalidJsonMessage(ex.what()), m_readToken);
        return false;
    }

private:
    // Parts, Part: the "parts" of an earlier output, whose Vccints hold.
    enum class Where { Start, TopObject, Brams, Parts, Part, Skip, Done };

    // The top-level key as the reader knows it ("part", "vccint", "brams";
    // "rows" of an earlier output is "brams"), "-" for an earlier output's
    // result keys, which are skipped; "" for an unknown key. Letter case and
    // surrounding blanks are ignored.
    static std::string topKey(std::string_view name) {
        // " Rows " loses its blanks, becomes "rows" and is returned as "brams". Only spaces are
        // trimmed, not tabs.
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
            // Both sides are put in lower case, as the table holds "byPart" with a capital.
            if (lower == lowerCase(key))
                return "-";
        }
        return "";
    }

    bool token(const JsonValue& value) {
        if (m_madeUp)
            m_madeUp = false;  // the stand-in for the elements read elsewhere
        else
            m_readToken = true;
        return scalar(value);
    }

    // The rows' events.
    void problem(std::int64_t at, std::string_view message) override {
        if (m_infoGiven) {
            m_sink.onProblem(at, message);
        } else {
            m_spool.problem(at, message);
        }
    }
    bool endRow(std::int64_t index, const BramRow* row) override {
        // Before the info is given the sink is not asked whether to go on, since it has no row
        // yet; the row waits in the spool.
        if (!m_infoGiven) {
            if (row != nullptr)
                m_spool.row(index, *row);
            return true;
        }
        if (row != nullptr)
            m_sink.onRow(index, *row);
        // Asked after a null row too, so that a sink can end the reading during a run of rows that
        // are not kept.
        if (!m_sink.keepReading()) {
            m_endedEarly = true;
            return false;
        }
        return true;
    }
    // The array's chunks before the info is known: checked by the sink, and
    // kept aside to be handed on again once it is known.
    std::size_t jsonPieceBytes() const override { return m_elements->jsonPieceBytes(); }
    void beginJsonElements(std::size_t unknownKeys, bool checkOnly) override {
        m_spool.beginPieces(unknownKeys);
        m_elements->beginJsonElements(unknownKeys, checkOnly);
    }
    void onJsonElements(const JsonPiece& piece) override {
        m_spool.piece(piece);
        m_elements->onJsonElements(piece);
    }
    JsonElementsEnd endJsonElements() override {
        m_spool.endPieces();
        return m_elements->endJsonElements();
    }
    bool unknownKey(std::int64_t index, std::string_view name) override {
        // The set holds names in lower case: "Foo" and "foo" are one key, reported at the first
        // row that has it and counted once.
        if (m_unknownKeys.insert(lowerCase(name)).second) {
            if (!countUnknownKey())
                return false;
            problem(index, unknownFieldMessage("key", name) + "; it is ignored");
        }
        return true;
    }

    bool giveInfo() {
        // Set before the call, so it holds after a refusal too; m_infoRefused tells the two apart.
        // No message is set, and readOnce() returns an unusable result without an error.
        m_infoGiven = true;
        if (!m_sink.onDesignInfo(m_info)) {
            m_infoRefused = true;
            return false;
        }
        return true;
    }
    void skip(Where resume) {
        m_where = Where::Skip;
        // The depth starts at 1 for the container just opened. For "x": {"a": [1]} it is 1 at the
        // brace, 2 at the bracket, 1 when that closes and 0 at the last brace, where close()
        // returns to `resume`.
        m_skipDepth = 1;
        m_resume = resume;
    }
    // Unknown keys are capped as CSV columns are: a design with more is
    // none, and neither the keys kept nor the problems grow without bound.
    bool countUnknownKey() {
        // Exactly kMaxColumns unknown keys pass; the next one ends the reading.
        if (++m_unknownKeyCount <= kMaxColumns)
            return true;
        return stop(tooManyUnknownKeysMessage());
    }

    // Ends the reading with a refusal that names the place.
    bool stop(const std::string& message) {
        m_fatal = located(message);
        return false;
    }

    // The array in chunks, read elsewhere; the parser goes on after it.
    bool readElements() {
        // With the info given the chunks go to the sink itself; else this object takes them, to
        // spool each one and have it checked.
        JsonElementSink& elements = m_infoGiven ? *m_elements : *this;
        // The count goes in here and comes back from endJsonElements(), so one cap covers the top
        // level and the rows together.
        elements.beginJsonElements(m_unknownKeyCount, !m_infoGiven);
        const BlockSource::ArrayEnd how = m_source.readArray(elements);
        JsonElementsEnd end = elements.endJsonElements();
        m_unknownKeyCount = end.unknownKeys;
        if (end.fatal) {
            m_fatal = std::move(*end.fatal);
            // When the elements failed before the end of what was read, the source's cap and NUL
            // flags are cleared. Otherwise readJsonDesignStream() would replace this message with
            // one about a later place.
            if (!end.atEnd)
                m_source.stoppedBefore();
            return false;
        }
        // An array cut off by the end of the input is no stop here: the parse goes on, and the
        // parser meets that end itself.
        if (how == BlockSource::ArrayEnd::Stopped || !m_sink.keepReading()) {
            m_endedEarly = true;
            return false;
        }
        // What the parser is shown of the elements is skipped.
        skip(Where::TopObject);
        // The key "brams" has set this flag, but relocated() asks only about tokens after the
        // array, so it starts anew.
        m_readToken = false;
        m_madeUp = m_source.showsElement();
        return true;
    }

    bool container(bool isObject) {
        switch (m_where) {
            case Where::Start:
                if (!isObject)
                    return stop(kNotAnObject);
                m_where = Where::TopObject;
                return true;
            case Where::TopObject:
                // Only the first array is read. A scalar or object as the first 'brams' is
                // refused, while any second one is only reported and passed over.
                if (m_topKey == "brams" && !isObject && !m_sawBrams) {
                    m_sawBrams = true;
                    m_where = Where::Brams;
                    // Part and Vccint known: everything from here on goes
                    // straight to the sink, what came before first.
                    if (m_sawPart && m_sawVccint && !m_infoGiven) {
                        // The info must come before the replay, as the sink is to know the design
                        // before its problems. It is given once both keys were seen, even if a
                        // value was null or of a wrong kind.
                        if (!giveInfo())
                            return false;
                        // Only problems can be waiting at this point, since no row is read before
                        // the array opens; so no chunk taker is passed.
                        if (!m_spool.replay(m_sink)) {
                            fail("cannot keep the design's problems aside (temporary file)");
                            return false;
                        }
                    }
                    if (m_elements != nullptr)
                        return readElements();
                    return true;
                }
                // "parts" that is an object falls through to skip() below.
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
                return m_rows.container(isObject);
            case Where::Parts:
                if (isObject) {
                    m_where = Where::Part;
                    // Cleared for each entry, or one without a name would take over the name of
                    // the entry before it.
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
            case Where::Brams: {
                // The rows see the bracket first; only then does ended() tell whether it closed
                // the array itself or something within it.
                const bool more = m_rows.close();
                if (m_rows.ended())
                    m_where = Where::TopObject;
                return more;
            }
            case Where::Part:
                m_where = Where::Parts;
                // An entry counts only with both values: one with a name and no Vccint adds
                // nothing.
                if (m_partName && m_partVccint)
                    m_info.partVccints.emplace_back(*m_partName, *m_partVccint);
                return true;
            case Where::Parts:
                m_where = Where::TopObject;
                return true;
            case Where::TopObject:
                m_where = Where::Done;
                return true;
            default:
                return true;
        }
    }

    bool scalar(const JsonValue& value) {
        switch (m_where) {
            case Where::Start:
                return stop(kNotAnObject);
            case Where::TopObject:
                topValue(value);
                // topValue() sets a message only for a first 'brams' that is a scalar; other wrong
                // values are reported as problems, and the parse goes on.
                return m_fatal.empty();
            case Where::Brams:
                return m_rows.scalar(value);
            case Where::Part:
                if (m_partKey == "name" && value.kind == JsonKind::Text)
                    m_partName = std::string(value.text);
                if (m_partKey == "vccint" && value.kind == JsonKind::Number &&
                    std::isfinite(value.number))
                    m_partVccint = value.number;
                return true;
            case Where::Parts:
                return true;
            default:
                return true;
        }
    }

    void topValue(const JsonValue& value) {
        // Stands before the test for null, so "brams": null is refused, while a null part or
        // vccint counts as not given and passes without a problem.
        if (m_topKey == "brams") {
            if (!m_sawBrams) {
                m_fatal = located("'brams' must be an array of objects");
            } else {
                problem(kNoPosition, "'brams' is given twice; the second is ignored");
            }
            return;
        }
        if (value.kind == JsonKind::Null)
            return;
        if (m_topKey == "part") {
            if (value.kind == JsonKind::Text) {
                m_info.part = std::string(value.text);
            } else {
                problem(kNoPosition, std::string("'part' must be a text, not ") +
                                         jsonKindName(value.kind) + "; it is ignored");
            }
        } else if (m_topKey == "vccint") {
            if (value.kind == JsonKind::Number && std::isfinite(value.number)) {
                m_info.vccint = value.number;
            } else {
                problem(kNoPosition, std::string("'vccint' must be a number, not ") +
                                         jsonKindName(value.kind) + "; it is ignored");
            }
        }
    }

    static constexpr const char* kNotAnObject =
        "a JSON design is an object: {\"part\": ..., \"vccint\": ..., \"brams\": [...]}";

    DesignSink& m_sink;
    BlockSource& m_source;
    JsonElementSink* m_elements;  // when the sink takes the array in chunks
    DesignInfo m_info;
    // Means that the key was read, whatever its value; so does m_sawVccint.
    bool m_sawPart = false;
    bool m_sawVccint = false;
    // Switches problem(), endRow() and readElements() from the spool to the sink; it is not taken
    // back.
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
    JsonRowReader m_rows;
    bool m_readToken = false;             // a string or number, since the array read elsewhere
    bool m_madeUp = false;                // the parser is to read the stand-in element
    std::set<std::string> m_unknownKeys;  // reported already, lower case
    std::size_t m_unknownKeyCount = 0;    // of both levels
};

// The parser's own return value is not used: the order of the tests on `sax` decides. An early end
// comes first, because a sink that wants no more rows has a usable result though the parse was cut
// short.
template <typename Parse>
ReadResult readOnce(const Parse& parse, DesignSink& sink, BlockSource& source) {
    ReadResult result;
    DesignSax sax(sink, source);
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
    // Reached only when nothing has failed, so the place named is the end of the text.
    if (!sax.sawBrams()) {
        result.usable = false;
        result.error = sax.located("the JSON design has no 'brams' array");
        return result;
    }
    if (!sax.finishDeferred()) {
        result.usable = false;
        // A sink that refused the info knows why, so the error stays empty.
        if (!sax.infoRefused())
            result.error = sax.fatal();
    }
    return result;
}

}  // namespace

// With a null input the source has only `text`, read in place and not copied into its buffer, so
// it must live until the call returns.
ReadResult readJsonDesignText(std::string_view text, DesignSink& sink) {
    return readJsonDesignStream(text, nullptr, sink, ReadProgress());
}

ReadResult readJsonDesignStream(std::string_view first, DesignInput* input, DesignSink& sink,
                                const ReadProgress& progress) {
    BlockSource source(first, input, sink, progress);
    // The callback must detach the source from the parser's iterator before it returns: readOnce()
    // may ask for a place afterwards, which would read through pointers into an iterator that no
    // longer exists.
    ReadResult result = readOnce(
        [&](DesignSax& sax) {
            Json::sax_parse(BlockIterator(source), BlockIterator(), &sax);
            source.follow(nullptr, nullptr);  // the parser's iterator is gone
            // For the parser the text just ends before an overlong token or a NUL byte, so it
            // reports a text cut short; the real cause replaces that message. The flags are set
            // only once the parser has come up to that place, so an earlier syntax error keeps its
            // own message.
            if (source.capped()) {
                sax.fail("line " + std::to_string(source.cappedLine()) +
                         " has a text longer than 1 MiB: not a design");
            } else if (source.reachedNul()) {
                sax.fail(source.nulPlace() + ": binary data (a NUL byte): not a JSON design");
            }
        },
        sink, source);
    return result;
}

}  // namespace TessarelDesign
