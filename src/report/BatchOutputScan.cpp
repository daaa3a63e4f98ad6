// The quick scan of a batch output. The SIMD parser reads the text on
// demand: each row's line, name, count, mode and power go straight into the
// compact form (a name without escapes is copied from the text as it
// stands), every other value is only checked, and the few small top-level
// members that a diff needs are handed to the JSON library as their text.
//
// It agrees with the event parser of BatchOutputReader.cpp wherever it
// answers: every value is visited (so that the text is checked as JSON as
// strictly), numbers take the same kinds (a whole number is one without a
// point or an exponent, within 64 bits), and a field given twice overrides as
// it does there. What it is not sure of (escapes in keys, \u escapes of
// surrogates, a member given twice at the top, a value that the event parser
// would refuse) ends the scan with false, and that parser decides.

#include "BatchOutputScan.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tessarel/design/OutputKeys.h"

namespace TessarelImpl::report {

namespace {

namespace keys = TessarelDesign::keys;
namespace od = simdjson::ondemand;

static_assert(kTextPadding >= simdjson::SIMDJSON_PADDING);

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every backslash of the text starts a valid escape, none of a surrogate
// (whose pairing the JSON library checks its own way).
bool plainEscapes(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\\', end - p))) != nullptr) {
        if (end - p < 2)
            return false;
        const char c = p[1];
        if (c == 'u') {
            if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5]))
                return false;
            if ((p[2] == 'd' || p[2] == 'D') && !(p[3] >= '0' && p[3] <= '7'))
                return false;
            p += 6;
        } else if (std::strchr("\"\\/bfnrt", c) != nullptr && c != '\0') {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A scalar that is no string, as the JSON grammar has it: a number, true,
// false or null (the token may end in blanks).
bool plainScalar(std::string_view token) {
    while (!token.empty() && isSpace(token.back()))
        token.remove_suffix(1);
    if (token == "true" || token == "false" || token == "null")
        return true;
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

class Scan {
public:
    Scan(BatchOutput& run, nlohmann::json& kept) : m_run(run), m_kept(kept) {}

    // The end of the text that the document being read views.
    void setEnd(const char* end) { m_end = end; }

    bool top(od::document& doc, bool& sawRows) {
        od::object object;
        if (doc.get_object().get(object))
            return false;
        bool sawErrors = false;
        for (auto member : object) {
            od::field field;
            std::string_view key;
            if (std::move(member).get(field) || !plainKey(field, key))
                return false;
            od::value value = field.value();
            if (key == keys::kRows) {
                if (sawRows || !rows(value))
                    return false;
                sawRows = true;
            } else if (key == keys::kErrors) {
                if (sawErrors || !errors(value))
                    return false;
                sawErrors = true;
            } else if (key == keys::kPart || key == keys::kVccint || key == keys::kTotalW ||
                       key == keys::kSource || key == keys::kByMode) {
                if (m_kept.contains(std::string(key)) || !keep(value, key))
                    return false;
            } else if (!check(value)) {
                return false;
            }
        }
        // Nothing may follow the document.
        return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

    // A document that is an array of rows, or of errors; nothing after it.
    bool rowsOf(od::document& doc) {
        od::array array;
        return !doc.get_array().get(array) && rows(array) && atEnd(doc);
    }
    bool errorsOf(od::document& doc) {
        od::array array;
        return !doc.get_array().get(array) && errors(array) && atEnd(doc);
    }

private:
    static bool atEnd(od::document& doc) {
        return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

    // A key as it stands in the text; false for one with escapes.
    bool plainKey(od::field& field, std::string_view& key) const {
        const char* begin = field.key().raw();
        const char* end = begin;
        while (end < m_end && *end != '"') {
            if (*end == '\\')
                return false;
            ++end;
        }
        if (end == m_end)
            return false;
        key = std::string_view(begin, end - begin);
        return true;
    }

    // A string value's text, unescaped; into `out`.
    static bool text(od::value& value, std::string_view& out) {
        std::string_view token = value.raw_json_token();
        while (!token.empty() && token.back() != '"')
            token.remove_suffix(1);
        if (token.size() < 2)
            return false;
        token = token.substr(1, token.size() - 2);
        if (std::memchr(token.data(), '\\', token.size()) == nullptr) {
            out = token;
            return true;
        }
        return !value.get_string().get(out);
    }

    static bool isWhole(od::value& value) {
        const std::string_view token = value.raw_json_token();
        return token.find_first_of(".eE") == std::string_view::npos;
    }

    // Whether a scalar is a container (checked, to be left as it is).
    static bool container(od::json_type type) {
        return type == od::json_type::array || type == od::json_type::object;
    }

    bool rows(od::value& value) {
        od::array array;
        return !value.get_array().get(array) && rows(array);
    }
    bool rows(od::array& array) {
        for (auto element : array) {
            od::value item;
            od::object object;
            if (std::move(element).get(item) || item.get_object().get(object) || !row(object))
                return false;
        }
        return true;
    }

    // Absent members and JSON null keep the row's fallback; a whole number
    // must be one, within 64 bits; a name or mode that is no text is empty.
    bool row(od::object& object) {
        BatchRow row;
        row.line = -1;
        row.totalW = std::nan("");
        std::string_view name, mode;
        for (auto member : object) {
            od::field field;
            std::string_view key;
            od::json_type type;
            if (std::move(member).get(field) || !plainKey(field, key))
                return false;
            od::value value = field.value();
            if (value.type().get(type))
                return false;
            const bool isName = key == keys::kName;
            if ((isName || key == keys::kMode) && !container(type)) {
                std::string_view& target = isName ? name : mode;
                if (type == od::json_type::string) {
                    if (!text(value, target))
                        return false;
                } else {
                    target = std::string_view();
                    if (!check(value))
                        return false;
                }
                continue;
            }
            const bool isLine = key == keys::kLine;
            if ((isLine || key == keys::kCount) && !container(type)) {
                if (type == od::json_type::null) {
                    if (!check(value))
                        return false;
                    continue;
                }
                if (type != od::json_type::number || !isWhole(value) ||
                    value.get_int64().get(isLine ? row.line : row.count))
                    return false;
                continue;
            }
            if (key == keys::kTotalW && !container(type)) {
                if (type == od::json_type::null) {
                    if (!check(value))
                        return false;
                    continue;
                }
                if (type != od::json_type::number || !power(value, row.totalW))
                    return false;
                continue;
            }
            if (!check(value))
                return false;
        }
        m_run.addRow(row, name, mode);
        return true;
    }

    // A power as the JSON library reads it: a whole number as a 64-bit
    // integer turned into a double (so that -0 is 0), anything else as a
    // double.
    static bool power(od::value& value, double& out) {
        if (!isWhole(value))
            return !value.get_double().get(out);
        std::int64_t whole = 0;
        if (!value.get_int64().get(whole)) {
            out = static_cast<double>(whole);
            return true;
        }
        std::uint64_t big = 0;
        if (value.get_uint64().get(big))
            return false;
        out = static_cast<double>(big);
        return true;
    }

    bool errors(od::value& value) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        if (type != od::json_type::array)
            return check(value);
        od::array array;
        return !value.get_array().get(array) && errors(array);
    }
    bool errors(od::array& array) {
        for (auto element : array) {
            od::value item;
            od::json_type itemType;
            if (std::move(element).get(item) || item.type().get(itemType))
                return false;
            if (itemType != od::json_type::object) {
                m_run.addError(std::nullopt, std::string_view());
                if (!check(item))
                    return false;
                continue;
            }
            od::object object;
            if (item.get_object().get(object) || !error(object))
                return false;
        }
        return true;
    }

    // A message that is no text is empty; a line that is no whole number is
    // none.
    bool error(od::object& object) {
        std::optional<std::int64_t> line;
        std::string_view message;
        for (auto member : object) {
            od::field field;
            std::string_view key;
            od::json_type type;
            if (std::move(member).get(field) || !plainKey(field, key))
                return false;
            od::value value = field.value();
            if (value.type().get(type))
                return false;
            if (key == keys::kMessage && !container(type)) {
                if (type == od::json_type::string) {
                    if (!text(value, message))
                        return false;
                } else {
                    message = std::string_view();
                    if (!check(value))
                        return false;
                }
                continue;
            }
            if (key == keys::kLine && type == od::json_type::number && isWhole(value)) {
                std::int64_t whole = 0;
                if (value.get_int64().get(whole))
                    return false;
                line = whole;
                continue;
            }
            if (!check(value))
                return false;
        }
        m_run.addError(line, message);
        return true;
    }

    // A small member, parsed from its text by the JSON library.
    bool keep(od::value& value, std::string_view key) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        std::string_view raw;
        if (type == od::json_type::object) {
            od::object object;
            if (value.get_object().get(object) || object.raw_json().get(raw))
                return false;
        } else if (type == od::json_type::array) {
            od::array array;
            if (value.get_array().get(array) || array.raw_json().get(raw))
                return false;
        } else {
            raw = value.raw_json_token();
        }
        nlohmann::json parsed = nlohmann::json::parse(raw.begin(), raw.end(), nullptr, false);
        if (parsed.is_discarded())
            return false;
        m_kept[std::string(key)] = std::move(parsed);
        return true;
    }

    // Any value, visited through and through so that the parser checks it.
    bool check(od::value& value) {
        od::json_type type;
        if (value.type().get(type))
            return false;
        switch (type) {
            case od::json_type::array: {
                od::array array;
                if (value.get_array().get(array))
                    return false;
                for (auto element : array) {
                    od::value item;
                    if (std::move(element).get(item) || !check(item))
                        return false;
                }
                return true;
            }
            case od::json_type::object: {
                od::object object;
                if (value.get_object().get(object))
                    return false;
                for (auto member : object) {
                    od::field field;
                    if (std::move(member).get(field))
                        return false;
                    od::value item = field.value();
                    if (!check(item))
                        return false;
                }
                return true;
            }
            case od::json_type::string: {
                od::raw_json_string raw;
                return !value.get_raw_json_string().get(raw);
            }
            case od::json_type::number:
            case od::json_type::boolean:
            case od::json_type::null:
                // Left unread, so checked here.
                return plainScalar(value.raw_json_token());
        }
        return false;
    }

    const char* m_end = nullptr;
    BatchOutput& m_run;
    nlohmann::json& m_kept;
};

// A batch output read as it streams in. A small state machine walks the top
// level (keys, colons, commas) and finds where each element of "rows" and
// "errors" ends (strings and nesting followed, nothing else looked at); the
// elements are gathered into chunks of about a MiB and each chunk is read by
// the SIMD parser as an array. The other top-level members are read by the
// JSON library from their text. The memory is that of a chunk, however long
// the output.
}  // namespace

bool scanBatchOutput(const std::string& text, BatchOutput& run, nlohmann::json& kept,
                     bool& sawRows) {
    if (text.capacity() < text.size() + kTextPadding || !plainEscapes(text))
        return false;
    od::parser parser;
    od::document doc;
    if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity()))
            .get(doc))
        return false;
    Scan scan(run, kept);
    scan.setEnd(text.data() + text.size());
    return scan.top(doc, sawRows);
}

struct ChunkParser::Parser {
    od::parser parser;
};

ChunkParser::ChunkParser(std::size_t capacityBytes) : m_parser(std::make_unique<Parser>()) {
    // Room for the largest chunk from the start: growing it chunk by chunk
    // would map and unmap its buffers again and again. A failure here only
    // leaves the growing to the parser.
    if (m_parser->parser.allocate(capacityBytes) != simdjson::SUCCESS)
        m_parser = std::make_unique<Parser>();
}
ChunkParser::~ChunkParser() = default;

bool ChunkParser::read(std::string& chunk, bool rows, BatchOutput& piece) {
    chunk.reserve(chunk.size() + kTextPadding);
    if (!plainEscapes(chunk))
        return false;
    od::document doc;
    if (m_parser->parser
            .iterate(simdjson::padded_string_view(chunk.data(), chunk.size(), chunk.capacity()))
            .get(doc))
        return false;
    nlohmann::json unused;
    Scan scan(piece, unused);
    scan.setEnd(chunk.data() + chunk.size());
    return rows ? scan.rowsOf(doc) : scan.errorsOf(doc);
}

}  // namespace TessarelImpl::report
