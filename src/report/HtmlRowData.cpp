/*
 * Turns rows and errors into JSON array items appended to the caller's string, and reads the line
 * and name back out of a row's item. Both writers pass text through appendDataString(), which
 * copies plain runs whole and escapes or repairs the rest; the reader undoes the escapes made
 * there. The field list, the row writer and the reader share one field order and must change
 * together. Nothing is kept between calls.
 */
#include "HtmlRowData.h"

#include <array>
#include <charconv>

#include "tessarel/design/Formatting.h"
#include "tessarel/design/Reader.h"

namespace TessarelImpl::report {

using namespace TessarelDesign;

// Same order as appendRowItem() writes: perBramW is filled from row.power.totalW, and totalW from
// row.totalW.
const char* const kRowDataFields =
    "[\"line\",\"part\",\"name\",\"count\",\"mode\",\"perBramW\",\"portAW\",\"portBW\","
    "\"routingW\",\"totalW\",\"messages\"]";

namespace {

// Bytes that a data string holds as they are.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    // Bytes from 0x80 up stay false, so that they leave the fast path and have their UTF-8
    // checked.
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\' && c != '<';
    return plain;
}();

void appendEscape(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // The two fixed zeros hold because the caller passes bytes below 0x80: '<' is 0x3c, so its
    // digits are 003c.
    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    out.append(escape, sizeof escape);
}

void appendPosition(std::string& out, std::int64_t position) {
    if (position == kNoPosition)
        out += "null";
    else
        appendInteger(out, position);
}

}  // namespace

void appendDataString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])])
            ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size())
            break;
        const unsigned char c = static_cast<unsigned char>(text[run]);
        if (c < 0x80) {
            appendEscape(out, c);
            i = run + 1;
            continue;
        }
        unsigned codePoint = 0;
        // A length of 0 means that no valid sequence starts here. One byte is then replaced and
        // the scan resumes at the next, so a good character after a bad byte survives.
        const std::size_t length = utf8Sequence(text, run, codePoint);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            i = run + 1;
        } else {
            out.append(text.data() + run, length);
            i = run + length;
        }
    }
    out += '"';
}

void appendRowItem(std::string& out, const RowResult& row) {
    out += ",\n[";
    appendInteger(out, row.position);
    out += ',';
    // The 0 goes out without quotes, so a part whose name is "0" stays distinct from the run's own
    // part.
    if (row.namedPart)
        appendDataString(out, row.part);
    else
        out += '0';
    out += ',';
    appendDataString(out, row.name);
    out += ',';
    appendInteger(out, row.count);
    out += ',';
    appendInteger(out, static_cast<long long>(row.mode));
    for (const double w :
         {row.power.totalW, row.power.portAW, row.power.portBW, row.power.routingW, row.totalW}) {
        out += ',';
        appendNumber(out, w);
    }
    // The eleventh field is there just when a message is. The size before its bracket is kept so
    // that the opening can be taken back when no line comes out.
    if (!row.messages.empty()) {
        const std::size_t before = out.size();
        out += ",[";
        bool first = true;
        forEachMessageLine(row.messages, [&](std::string_view message) {
            if (!first)
                out += ',';
            first = false;
            appendDataString(out, message);
        });
        if (first)
            out.resize(before);  // nothing but line ends
        else
            out += ']';
    }
    out += ']';
}

void appendErrorItem(std::string& out, std::int64_t position, std::string_view message, int text) {
    out += ",\n[";
    appendPosition(out, position);
    out += ',';
    // A number goes out bare and a text in quotes, which tells the two apart; `message` is ignored
    // when a number is given.
    if (text >= 0)
        appendInteger(out, text);
    else
        appendDataString(out, message);
    out += ']';
}

namespace {

// The JSON string that starts at text[i] (its quote), as UTF-8; i after it.
bool readDataString(std::string_view text, std::size_t& i, std::string& value) {
    if (i >= text.size() || text[i] != '"')
        return false;
    value.clear();
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Leaves i just past the closing quote, where readRowItem() looks for the comma.
            ++i;
            return true;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                // i is on the 'u', so the digits are at i + 1 to i + 4 and the last of them must
                // lie inside the text.
                if (i + 4 >= text.size())
                    return false;
                // from_chars() stops at the first character that is no hex digit; comparing `end`
                // makes sure that all four were used.
                const auto [end, ec] =
                    std::from_chars(text.data() + i + 1, text.data() + i + 5, code, 16);
                if (ec != std::errc() || end != text.data() + i + 5 || code >= 0x80)
                    return false;  // written only for ASCII
                value += static_cast<char>(code);
                // Stops on the last digit; the loop's own step moves past it.
                i += 4;
                break;
            }
            default:
                value += text[i];
                break;  // \" and \\ .
        }
    }
    return false;
}

}  // namespace

bool readRowItem(std::string_view item, std::int64_t& line, std::string& name) {
    const std::size_t open = item.find('[');
    if (open == std::string_view::npos)
        return false;
    const char* const end = item.data() + item.size();
    const auto [afterLine, ec] = std::from_chars(item.data() + open + 1, end, line);
    // The test for the end comes first: an item cut off after the number has no character to look
    // at.
    if (ec != std::errc() || afterLine == end || *afterLine != ',')
        return false;
    std::size_t i = static_cast<std::size_t>(afterLine - item.data()) + 1;
    std::string part;
    if (i < item.size() && item[i] == '0')
        ++i;
    else if (!readDataString(item, i, part))
        return false;
    if (i >= item.size() || item[i] != ',')
        return false;
    ++i;
    return readDataString(item, i, name);
}

}  // namespace TessarelImpl::report
