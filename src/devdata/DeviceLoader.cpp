/*
 * Turns the JSON text of one device into a DeviceRecord, or into an error and the problems behind
 * it. loadDeviceText screens the text, then nlohmann's SAX parser sends its events to a DeviceSax,
 * whose stack of frames mirrors the open objects and arrays and decides what each value means.
 * Syntax errors, deep nesting or a wrong top level stop the parse, while problems of content are
 * collected as it goes on. finish, called once after the parse, ranks these, looks for missing
 * fields and hands out the record only if nothing refused it.
 */
#include "devdata/DeviceLoader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace TessarelDeviceDb {
namespace {

using Json = nlohmann::json;

// Counted in bytes of the input; escapes can make the printed text longer.
constexpr std::size_t kMaxPrintedBytes = 120;

enum class ValueKind { Null, Boolean, Number, String, Object, Array };

// A JSON number's text as a count of BRAM sites: a whole number from 0 to
// 10^9, else -1 (unknown).
std::int64_t wholeSites(const std::string& text) {
    // Ten characters are enough for 1000000000, and the largest ten-digit number still fits the
    // 64-bit sum, so the loop cannot overflow. "1000000001" passes here and fails the last test;
    // "-5" and "2.5" fail on a character that is no digit.
    if (text.empty() || text.size() > 10)
        return -1;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 1000000000 ? value : -1;
}

const char* kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Null:
            return "null";
        case ValueKind::Boolean:
            return "a boolean";
        case ValueKind::Number:
            return "a number";
        case ValueKind::String:
            return "a string";
        case ValueKind::Object:
            return "an object";
        case ValueKind::Array:
            return "an array";
    }
    return "a value";
}

// Texts are read up to their first NUL, the way the C texts that callers
// receive would read them.
std::string upToNul(std::string&& text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    // `text` refers to the caller's string; the move hands its buffer on instead of copying it.
    return std::move(text);
}

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string inQuotes(std::string_view text) { return "'" + printableText(text) + "'"; }

// The text form of a JSON number: an integer literal as written (plain
// decimal, also beyond 64 bits), any other number as the shortest text that
// reads back as the same double.
std::string floatText(double value, const std::string& token) {
    // The parser also reports integers beyond 64 bits as doubles. Their literal has no point or
    // exponent and is kept digit for digit, where the double would lose digits. "2.50" takes the
    // other way and becomes "2.5".
    if (token.find_first_of(".eE") == std::string::npos && !token.empty()) {
        return token;
    }
    // The shortest form of a double takes far fewer than 64 characters, so the result of to_chars
    // needs no error check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// "line L, column C" of the byte at `offset` (both counted from 1).
std::string lineAndColumn(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t lineStart = 0;
    // For "ab\ncd" and offset 4 the loop passes the newline at 2, so the line is 2, its start is 3
    // and the column is 4 - 3 + 1 = 2. Columns count bytes, so a character of several UTF-8 bytes
    // moves the column by more than one.
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// Builds a DeviceRecord straight from the parser's events, so that no
// document tree is built: memory stays proportional to the data kept, and
// nesting is bounded before it can grow.
class DeviceSax {
public:
    // Keeps only a view of the text, used to place syntax errors, so the text must outlive the
    // parse.
    DeviceSax(std::string_view text, const std::string& origin) : m_text(text) {
        m_record = std::make_shared<DeviceRecord>();
        m_record->origin = origin;
    }

    // SAX interface of nlohmann::json.
    bool null() { return onScalar(ValueKind::Null, std::string()); }
    bool boolean(bool value) { return onScalar(ValueKind::Boolean, value ? "true" : "false"); }
    bool number_integer(Json::number_integer_t value) {
        return onScalar(ValueKind::Number, std::to_string(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return onScalar(ValueKind::Number, std::to_string(value));
    }
    bool number_float(Json::number_float_t value, const std::string& token) {
        // Lets topField see the literal as written. The token belongs to the parser and is good
        // only during this call, hence the reset below. Integers within 64 bits arrive through the
        // other two callbacks and have no token.
        m_numberToken = &token;
        const bool result = onScalar(ValueKind::Number, floatText(value, token));
        m_numberToken = nullptr;
        return result;
    }
    bool string(std::string& value) { return onScalar(ValueKind::String, std::move(value)); }
    // JSON text has no binary values; the SAX interface just requires the callback.
    bool binary(Json::binary_t&) { return onScalar(ValueKind::Null, std::string()); }
    bool start_object(std::size_t) { return onOpen(ValueKind::Object); }
    bool start_array(std::size_t) { return onOpen(ValueKind::Array); }
    bool end_object() { return onClose(); }
    bool end_array() { return onClose(); }
    bool key(std::string& name) {
        // The key stays in the frame of its object until the next key replaces it, so it is still
        // there when the value arrives, and for the error texts afterwards.
        m_stack.back().key = std::move(name);
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        m_abortError = describeParseError(position, token, error);
        return false;
    }

    // The record, or the reason why the text is not valid device data.
    LoadResult finish(bool parsed) {
        LoadResult result;
        // The order is a ranking: an aborted parse first, then a wrong header, then the first
        // problem of content. Only a complete parse with the right header reaches checkComplete,
        // since fields that look missing in half a document mean nothing.
        if (!m_abortError.empty() || !parsed) {
            result.error =
                !m_abortError.empty() ? m_abortError : "the JSON text could not be parsed";
            m_problems = {{"", result.error, true}};  // what was read before it is moot
        } else if (std::optional<HeaderProblem> header = headerProblem()) {
            // A wrong format or version explains everything else.
            result.error = std::move(header->error);
            m_problems = {std::move(header->problem)};
        } else {
            checkComplete();
            result.error = m_firstError;
        }
        // Notes that refuse nothing are passed on too, so a result with a record can still list
        // problems.
        result.problems = std::move(m_problems);
        if (result.error.empty()) {
            result.record = std::move(m_record);
        }
        return result;
    }

private:
    // The frame says how the values directly inside an open object or array are read. Skip is for
    // contents that are passed over: everything nested below a Skip frame is Skip as well.
    enum class Frame { TopObject, PartsArray, PartObject, SectionsObject, SectionObject, Skip };
    struct Context {
        Frame frame;
        std::string key;                   // the key last read, in objects
        std::size_t partIndex = 0;         // PartObject
        SectionRecord* section = nullptr;  // SectionObject
    };
    // Tells a field that was absent from one that was there but empty or of the wrong kind, which
    // the PartRecord alone cannot show.
    struct PartFields {
        bool hasName = false;
        bool hasSpeedGrade = false;
    };

    // Records a problem of the document at `where`; the first one, as
    // "LABEL WHAT", is the reason of the refusal. Parsing goes on (so that a
    // wrong format or version, which explains everything else, still wins
    // and every problem is named) but no more section values are stored.
    void fail(std::string where, const std::string& label, std::string what) {
        // The text is copied here because `what` is moved into the list below. Only the first call
        // sets the reason, and from then on storing() is false.
        if (m_firstError.empty()) {
            m_firstError = label.empty() ? what : label + " " + what;
        }
        m_problems.push_back({std::move(where), std::move(what), true});
    }
    // Something the reader reads past without refusing the text.
    void note(std::string where, std::string what) {
        m_problems.push_back({std::move(where), std::move(what), false});
    }
    bool storing() const { return m_firstError.empty(); }

    bool onOpen(ValueKind kind) {
        // Counted before anything is pushed, so the stack cannot grow beyond the limit. Every
        // successful open pushes one frame and every close pops one, which keeps m_depth equal to
        // the stack's size.
        if (++m_depth > kMaxNestingDepth) {
            m_abortError = "values are nested deeper than " + std::to_string(kMaxNestingDepth) +
                           " levels" + contextText();
            return false;
        }
        // The stack is empty only at the top-level value, since the parser accepts just one.
        if (m_stack.empty()) {
            if (kind != ValueKind::Object) {
                m_abortError = "the top level is not a JSON object";
                return false;
            }
            m_stack.push_back({Frame::TopObject, {}});
            return true;
        }
        // onValue works on a reference into m_stack, but returns the new frame by value, so that
        // reference is no longer used when push_back moves the elements.
        m_stack.push_back(onValue(kind, nullptr));
        return true;
    }

    bool onClose() {
        --m_depth;
        m_stack.pop_back();
        return true;
    }

    bool onScalar(ValueKind kind, std::string&& text) {
        if (m_stack.empty()) {
            m_abortError = "the top level is not a JSON object";
            return false;
        }
        // A scalar has no contents, so the returned frame is dropped.
        onValue(kind, &text);
        return true;
    }

    // Takes one value in the place where the parser found it; for an object
    // or array returns the frame to push for its contents.
    Context onValue(ValueKind kind, std::string* text) {
        // The innermost open frame decides the meaning. `text` is null for objects and arrays, so
        // the handlers below may dereference it only after seeing a scalar kind such as String or
        // Number.
        Context& where = m_stack.back();
        switch (where.frame) {
            case Frame::TopObject:
                return topField(where.key, kind, text);
            case Frame::PartsArray:
                return partEntry(kind);
            case Frame::PartObject:
                partField(where, kind, text);
                break;
            case Frame::SectionsObject:
                return sectionEntry(where.key, kind);
            case Frame::SectionObject:
                sectionValue(where, kind, text);
                break;
            case Frame::Skip:
                break;
        }
        return {Frame::Skip, {}};
    }

    Context topField(const std::string& field, ValueKind kind, std::string* text) {
        bool known = false;
        for (const char* name : filekeys::kTopLevel) {
            known = known || field == name;
        }
        if (!known) {
            // An unknown field is only noted, and its contents end up in a Skip frame. A known
            // field that comes again is refused and its second value is not looked at, so the
            // first one stands.
            note(field, "unknown top-level field; the database ignores it");
        } else if (!m_seenFields.insert(field).second) {
            fail(field, "field " + inQuotes(field), "appears twice");
            return {Frame::Skip, {}};
        }
        if (field == filekeys::kFormat) {
            if (kind == ValueKind::String) {
                m_format = std::move(*text);
                m_hasFormat = true;
            } else {
                // Remembered so that headerProblem can tell a 'format' of the wrong kind from a
                // missing one.
                m_formatKind = kind;
            }
        } else if (field == filekeys::kVersion) {
            m_hasVersion = true;
            m_versionKind = kind;
            if (kind == ValueKind::Number) {
                // Only the integer 1 is version 1: "1.0" is named as written.
                m_versionText = m_numberToken != nullptr ? *m_numberToken : std::move(*text);
            }
        } else if (field == filekeys::kDevice || field == filekeys::kFamily) {
            if (kind != ValueKind::String) {
                fail(field, "field " + inQuotes(field),
                     std::string("is ") + kindName(kind) + ", not a string");
            } else {
                (field == filekeys::kDevice ? m_record->device : m_record->family) =
                    upToNul(std::move(*text));
            }
        } else if (field == filekeys::kParts) {
            m_hasParts = true;
            if (kind == ValueKind::Array) {
                return {Frame::PartsArray, {}};
            }
            fail(field, "field 'parts'", std::string("is ") + kindName(kind) + ", not an array");
        } else if (field == filekeys::kSections) {
            m_hasSections = true;
            if (kind == ValueKind::Object) {
                return {Frame::SectionsObject, {}};
            }
            fail(field, "field 'sections'",
                 std::string("is ") + kindName(kind) + ", not an object");
        }
        return {Frame::Skip, {}};
    }

    Context partEntry(ValueKind kind) {
        // Both lists grow by one for each entry, even for one that is not an object. The index
        // therefore fits both, and the labels match the positions in the document.
        const std::size_t index = m_partFields.size();
        m_partFields.emplace_back();
        m_record->parts.emplace_back();
        if (kind != ValueKind::Object) {
            fail(partLabel(index), partLabel(index),
                 std::string("is ") + kindName(kind) + ", not an object");
            return {Frame::Skip, {}};
        }
        Context context{Frame::PartObject, {}};
        context.partIndex = index;
        return context;
    }

    void partField(const Context& where, ValueKind kind, std::string* text) {
        // This place and the labels of checkComplete must be spelled alike, for example
        // "parts[0].name", because hasProblemAt compares them as text.
        const std::string place = partLabel(where.partIndex) + "." + where.key;
        if (where.key == filekeys::kBramSites) {
            // Optional: a whole number of 36-kbit sites. Anything else leaves
            // the count unknown.
            const std::int64_t sites = kind == ValueKind::Number ? wholeSites(*text) : -1;
            m_record->parts[where.partIndex].bramSites = sites;
            // Only a note, so a bad count does not refuse the device. A literal such as 12.0 still
            // counts as 12, because floatText has already shortened it.
            if (sites < 0) {
                note(place,
                     "must be a whole number of 36-kbit BRAM sites from 0 to 1000000000; the "
                     "database ignores it");
            }
            return;
        }
        const bool isName = where.key == filekeys::kPartName;
        if (!isName && where.key != filekeys::kSpeedGrade) {
            note(place, "unknown field; the database ignores it");
            return;
        }
        // Marked before the kind is checked, so that a name given as a number is reported once, as
        // the wrong kind, and not as missing too.
        PartFields& fields = m_partFields[where.partIndex];
        (isName ? fields.hasName : fields.hasSpeedGrade) = true;
        const std::string label = partLabel(where.partIndex) + " field " + inQuotes(where.key);
        if (kind != ValueKind::String) {
            fail(place, label, std::string("is ") + kindName(kind) + ", not a string");
            return;
        }
        // A part name with a NUL is refused, whereas a speed grade is cut at its first NUL below.
        if (isName && hasNul(*text)) {
            fail(place, label, "contains a NUL character");
            return;
        }
        {
            PartRecord& part = m_record->parts[where.partIndex];
            (isName ? part.name : part.speedGrade) = upToNul(std::move(*text));
        }
    }

    Context sectionEntry(const std::string& name, ValueKind kind) {
        const std::string place = std::string(filekeys::kSections) + "/" + name;
        if (kind != ValueKind::Object) {
            fail(place, "section " + inQuotes(name),
                 std::string("is ") + kindName(kind) + ", not an object");
            return {Frame::Skip, {}};
        }
        if (hasNul(name)) {
            fail(place, "section name " + inQuotes(name), "contains a NUL character");
            return {Frame::Skip, {}};
        }
        // Names are collected even after storing has stopped, so that later duplicates are still
        // reported.
        if (!m_seenSections.insert(name).second) {
            fail(place, "section " + inQuotes(name), "appears twice");
            return {Frame::Skip, {}};
        }
        Context context{Frame::SectionObject, {}};
        // Otherwise context.section stays null and the section's keys are checked but not kept.
        if (storing()) {
            // The pointer is used only while this section is open. No other section can be added
            // in that time, because an object inside a section is refused and skipped.
            SectionRecord& section = m_record->sections[name];
            section.name = name;
            context.section = &section;
        }
        m_currentSection = name;
        // One name and one set of keys are enough, as sections do not nest. Without the reset, a
        // key used in two sections would count as a duplicate.
        m_sectionKeys.clear();
        return context;
    }

    void sectionValue(const Context& where, ValueKind kind, std::string* text) {
        const std::string label =
            "key " + inQuotes(where.key) + " in section " + inQuotes(m_currentSection);
        const std::string place = m_currentSection + "/" + where.key;
        // A value may be a string or a number, and both are stored as text: 5 and "5" give the
        // same entry.
        if (kind != ValueKind::String && kind != ValueKind::Number) {
            fail(place, label, std::string("is ") + kindName(kind) + ", not a string or a number");
            return;
        }
        if (hasNul(where.key)) {
            fail(place, label, "contains a NUL character in its name");
            return;
        }
        // Keys already read, also once a problem stops the storing, so that
        // every key given twice is named.
        if (!m_sectionKeys.insert(where.key).second) {
            fail(place, label, "appears twice");
            return;
        }
        if (!storing() || where.section == nullptr) {
            return;
        }
        where.section->values.emplace(where.key, upToNul(std::move(*text)));
    }

    static std::string partLabel(std::size_t index) {
        return "parts[" + std::to_string(index) + "]";
    }

    // " (section 'S', key 'K')" while the parser is inside a section.
    std::string contextText() const {
        // The stack holds the top object at 0, the value of a top-level field at 1 and one section
        // at 2. The key of frame 1 is thus the section's name, and that of frame 2 the key last
        // read in it.
        if (m_stack.size() >= 3 && m_stack[1].frame == Frame::SectionsObject) {
            std::string text = " (section " + inQuotes(m_stack[1].key);
            if (m_stack.size() >= 3 && m_stack[2].frame == Frame::SectionObject &&
                !m_stack[2].key.empty()) {
                text += ", key " + inQuotes(m_stack[2].key);
            }
            return text + ")";
        }
        // Between sections, the name given is the one read last.
        if (m_stack.size() == 2 && m_stack[1].frame == Frame::SectionsObject &&
            !m_stack[1].key.empty()) {
            return " (section " + inQuotes(m_stack[1].key) + ")";
        }
        return std::string();
    }

    std::string describeParseError(std::size_t position, const std::string& token,
                                   const nlohmann::detail::exception& error) const {
        // The parser's position counts the bytes it has read, so the offending byte is at position
        // - 1: after 5 bytes that is offset 4. Position 0 has no byte before it and stands for the
        // start of the text.
        const std::size_t end = std::min(position, m_text.size());
        const std::string where = end == 0
                                      ? " at " + lineAndColumn(m_text, 0) + contextText()
                                      : " at " + lineAndColumn(m_text, end - 1) + contextText();
        if (error.id == 406) {  // a number beyond the range of a double
            return "number out of range" + where + ": " + inQuotes(token);
        }
        // nlohmann's text: "[json.exception.parse_error.101] parse error at
        // line L, column C: detail"; keep only the detail.
        std::string detail = error.what();
        const std::size_t colon = detail.find(": ");
        if (colon != std::string::npos) {
            detail.erase(0, colon + 2);
        }
        return "JSON syntax error" + where + ": " + printableText(detail);
    }

    // A problem of the format or the version, which explains every other:
    // the problem at its place, and the reason of the refusal.
    struct HeaderProblem {
        LoadProblem problem;
        std::string error;
    };
    std::optional<HeaderProblem> headerProblem() const {
        const auto problem = [](const char* where, const std::string& label, std::string what) {
            // Built before `what` is moved into the problem on the next line.
            std::string error = label.empty() ? what : label + " " + what;
            return std::optional<HeaderProblem>(
                HeaderProblem{LoadProblem{where, std::move(what), true}, std::move(error)});
        };
        // The format is judged before the version, because a version says nothing about a document
        // of another format.
        if (!m_hasFormat) {
            return m_formatKind
                       ? problem(filekeys::kFormat, "field 'format'",
                                 "is " + std::string(kindName(*m_formatKind)) + ", not a string")
                       : problem("", "", "missing field 'format'");
        }
        if (m_format != kFormatName) {
            return problem(filekeys::kFormat, "field 'format'",
                           "is " + inQuotes(m_format) + ", not '" + kFormatName + "'");
        }
        if (!m_hasVersion) {
            return problem("", "", "missing field 'version'");
        }
        if (m_versionKind != ValueKind::Number) {
            return problem(filekeys::kVersion, "field 'version'",
                           "is " + std::string(kindName(m_versionKind)) + ", not a number");
        }
        // Compared as text, so 1.0 and 1e0 are refused along with 2.
        if (m_versionText != "1") {
            return problem(filekeys::kVersion, "",
                           "unsupported version " + printableText(m_versionText) +
                               " (this reader knows version 1)");
        }
        return std::nullopt;
    }

    // The fields that must be there and must not be empty.
    void checkComplete() {
        if (m_seenFields.count(filekeys::kDevice) == 0) {
            fail("", "", "missing field 'device'");
        }
        if (m_seenFields.count(filekeys::kFamily) == 0) {
            // A 'family' of the wrong kind leaves the record's field empty too. hasProblemAt keeps
            // it from being reported a second time: for 5 the only problem is "is a number, not a
            // string". The text counts after its cut, so one that begins with a NUL is empty.
            fail("", "", "missing field 'family'");
        } else if (m_record->family.empty() && !hasProblemAt(filekeys::kFamily)) {
            fail(filekeys::kFamily, "field 'family'", "is empty");
        }
        if (!m_hasParts) {
            // An object in place of the array also leaves m_partFields empty, but it already has a
            // problem at this place.
            fail("", "", "missing field 'parts'");
        } else if (m_partFields.empty() && !hasProblemAt(filekeys::kParts)) {
            fail(filekeys::kParts, "field 'parts'", "is empty");
        }
        for (std::size_t i = 0; i < m_partFields.size(); ++i) {
            const std::string label = partLabel(i);
            // Asked before this round adds problems at the same label; otherwise a missing name
            // would hide a missing speed grade.
            if (hasProblemAt(label)) {
                continue;  // not an object
            }
            if (!m_partFields[i].hasName) {
                fail(label, label, "has no field 'name'");
            } else if (m_record->parts[i].name.empty() && !hasProblemAt(label + ".name")) {
                fail(label + ".name", label + " field 'name'", "is empty");
            }
            // Only its presence is required; an empty speed grade passes.
            if (!m_partFields[i].hasSpeedGrade) {
                fail(label, label, "has no field 'speedGrade'");
            }
        }
        if (!m_hasSections) {
            fail("", "", "missing field 'sections'");
        }
    }

    bool hasProblemAt(const std::string& where) const {
        for (const LoadProblem& problem : m_problems) {
            // Notes are passed over, so a mere remark at a place does not suppress a real problem
            // there.
            if (problem.refuses && problem.where == where) {
                return true;
            }
        }
        return false;
    }

    std::string_view m_text;
    const std::string* m_numberToken = nullptr;  // the literal, while a non-integer number is taken
    std::shared_ptr<DeviceRecord> m_record;
    std::vector<Context> m_stack;
    int m_depth = 0;
    // When set, the callback that set it returns false, which makes the parser stop.
    std::string m_abortError;  // stops the parse: syntax, nesting, top level
    std::string m_firstError;  // first problem of content
    // Holds known top-level fields only, of whatever kind, so a field found here may still have
    // been refused.
    std::set<std::string> m_seenFields;
    std::set<std::string> m_seenSections;
    std::string m_currentSection;
    std::set<std::string> m_sectionKeys;  // of the section being read
    std::vector<LoadProblem> m_problems;
    std::vector<PartFields> m_partFields;
    bool m_hasFormat = false;
    std::optional<ValueKind> m_formatKind;  // set when 'format' is not a string
    std::string m_format;
    bool m_hasVersion = false;
    ValueKind m_versionKind = ValueKind::Null;
    std::string m_versionText;
    bool m_hasParts = false;
    bool m_hasSections = false;
};

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    const std::size_t shown = std::min(text.size(), kMaxPrintedBytes);
    out.reserve(shown + 8);
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Control characters would break a message meant for one line: a newline becomes \x0a.
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
        if (c < 0x20 || c == 0x7f) {
            // Backslash, x, two hex digits and the closing NUL make exactly five.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown < text.size()) {
        out += "...";
    }
    return out;
}

LoadResult loadDeviceText(std::string_view jsonText, const std::string& origin) {
    if (jsonText.size() > kMaxDeviceTextBytes) {
        LoadResult result;
        result.error = "larger than " + std::to_string(kMaxDeviceTextBytes / (1024 * 1024)) +
                       " MiB, the limit for device data";
        return result;
    }
    const std::size_t nul = jsonText.find('\0');
    if (nul != std::string_view::npos) {
        // The parser would take a NUL byte for the end of the text and let
        // whatever follows it pass unread.
        LoadResult result;
        result.error = "a NUL byte at " + lineAndColumn(jsonText, nul) +
                       ": device data is JSON text, which never holds one";
        result.problems.push_back({"", result.error, true});
        return result;
    }
    DeviceSax sax(jsonText, origin);
    // Returns false on a syntax error and also when a callback stops the parse. finish tells the
    // two apart by the message DeviceSax kept.
    const bool parsed = Json::sax_parse(jsonText.begin(), jsonText.end(), &sax);
    return sax.finish(parsed);
}

}  // namespace TessarelDeviceDb
