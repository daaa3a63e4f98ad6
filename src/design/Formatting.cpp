/*
 * Turns numbers and text into the pieces that JSON, CSV and readable output are built from, and
 * passes buffered text on to a file or target. Numbers are converted with std::to_chars, so the
 * process's locale cannot change the decimal point. The append functions add to the caller's
 * string and leave what it already holds in place. JSON strings and printable text share one UTF-8
 * decoder, which decides which multi-byte sequences may pass unchanged. The sink at the end stops
 * writing once a write has failed.
 */
#include "tessarel/design/Formatting.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "tessarel/text/AsciiText.h"

namespace TessarelDesign {

void appendNumber(std::string& out, double value) {
    // JSON has no notation for NaN or infinity, so both become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Negative zero compares equal to 0.0, so the assignment drops its sign.
    if (value == 0.0)
        value = 0.0;  // never "-0"
    char text[32];
    // Without a format or precision, to_chars gives the shortest digits that read back as the same
    // double, which fit in 32 characters.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

void appendInteger(std::string& out, long long value) {
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

void appendJsonStringOrNull(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "null";
    } else {
        appendJsonString(out, text);
    }
}

// A negative value stands for an absent one; 0 is a real value and is written as such.
void appendIntegerOrNull(std::string& out, long long value) {
    if (value < 0) {
        out += "null";
    } else {
        appendInteger(out, value);
    }
}

// Returns the length of the sequence at `i`, or 0 when it is not valid UTF-8. `i` must be below
// text.size(), and `codePoint` may hold a partial value after a 0.
std::size_t utf8Sequence(std::string_view text, std::size_t i, unsigned& codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, so that a sequence cut off by the end of the text is refused
    // without reading past it.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Each code point has one valid encoding: 0xC0 0x80 decodes to 0, below the minimum of 0x80
    // for two bytes, and is refused. Surrogates and values above U+10FFFF are refused too.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void appendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The common case, plain ASCII, is copied without going through the switch or the decoder.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            ++i;
            continue;
        }
        unsigned codePoint = 0;
        const std::size_t length = utf8Sequence(text, i, codePoint);
        // Only one byte is skipped, so that a valid character right after a bad byte is kept. A
        // lone 0xE2 0x82 at the end gives two replacement characters.
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            out.append(text.data() + i, length);
            i += length;
        }
    }
    out += '"';
}

void appendCsvField(std::string& out, std::string_view text) {
    // Only a comma, quote or line end makes quotes necessary. Inside them a quote is doubled: a,"b
    // becomes "a,""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text.data(), text.size());
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

namespace {

// `value` with `decimals` digits after the point, or in exponent form with
// `decimals` digits after the first, in the C locale whatever the process's.
std::string_view numberText(char (&text)[64], double value, std::chars_format format,
                            int decimals) {
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, format, decimals);
    // The view points into the caller's buffer, so it holds only until that buffer is reused or
    // goes out of scope.
    return std::string_view(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

}  // namespace

std::string formatQuantity(double value, std::string_view unit) {
    std::string result;
    // Zero fits no prefix and is shown as "0" with the bare unit; NaN is returned without a unit.
    if (value == 0.0 || !std::isfinite(value)) {
        if (std::isnan(value))
            return "nan";
        result = value == 0.0 ? "0" : value > 0 ? "inf" : "-inf";
        result += ' ';
        result += unit;
        return result;
    }
    struct Prefix {
        double scale;
        const char* symbol;
    };
    static constexpr Prefix kPrefixes[] = {
        {1.0, ""}, {1e-3, "m"}, {1e-6, "\xC2\xB5"}, {1e-9, "n"}, {1e-12, "p"}};
    // Beyond these, fixed notation would show digits that mean nothing.
    constexpr double kSmallestFixed = 0.9995e-12;
    constexpr double kLargestFixed = 999999.5;
    const double magnitude = std::fabs(value);
    char text[64];
    // Outside the fixed range the bare unit is used: 2.5e6 W gives "2.50e+06 W".
    if (magnitude < kSmallestFixed || magnitude >= kLargestFixed) {
        result = numberText(text, value, std::chars_format::scientific, 2);
        result += ' ';
        result += unit;
        return result;
    }
    std::size_t prefix = 0;
    // Stops at the first scale that the magnitude reaches: 0.0025 is below 1 but not below 1e-3,
    // so it is shown in milli. Values from 1 up keep the bare unit.
    while (prefix + 1 < sizeof kPrefixes / sizeof kPrefixes[0] &&
           magnitude < kPrefixes[prefix].scale)
        ++prefix;
    for (;;) {
        const double scaled = value / kPrefixes[prefix].scale;
        const double shown = std::fabs(scaled);
        // Keeps three significant digits below 1000, as in 2.50, 12.3 and 123.
        const int decimals = shown >= 100.0 ? 0 : shown >= 10.0 ? 1 : 2;
        const std::string_view number =
            numberText(text, scaled, std::chars_format::fixed, decimals);
        // 999.6 mW rounds to "1000": show it as 1.00 W instead.
        double rounded = 0.0;
        std::from_chars(number.data(), number.data() + number.size(), rounded);
        // At index 0 there is no larger prefix to step back to, so 1500 W stays "1500 W". After
        // one step back the scaled value is near 1, so the loop ends on its second pass.
        if (prefix > 0 && std::fabs(rounded) >= 1000.0) {
            --prefix;
            continue;
        }
        result = number;
        break;
    }
    result += ' ';
    result += kPrefixes[prefix].symbol;
    result += unit;
    return result;
}

std::string formatPower(double watts) { return formatQuantity(watts, "W"); }

namespace {

constexpr double kSmallestPlain = 1e-4;
constexpr double kLargestPlain = 1e15;
constexpr int kMostDecimals = 6;

bool plainRange(double magnitude) {
    // Expects an absolute value. The lower bound is included and the upper one is not: 1e-4 is
    // plain, 1e15 is not.
    return magnitude == 0.0 || (magnitude >= kSmallestPlain && magnitude < kLargestPlain);
}

}  // namespace

void appendReadable(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        return;
    }
    if (value == 0.0) {
        out += '0';
        return;
    }
    char text[64];
    // Shortest digits again, with the notation chosen by size: 0.0001 stays "0.0001", while
    // 0.00005 becomes "5e-05".
    const auto [end, ec] = std::to_chars(
        text, text + sizeof text, value,
        plainRange(std::fabs(value)) ? std::chars_format::fixed : std::chars_format::scientific);
    out.append(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

std::string readableNumber(double value) {
    std::string text;
    appendReadable(text, value);
    return text;
}

std::string formatFixed(double value, int decimals) {
    // A small value would lose its digits at a fixed precision: 0.00005 with two decimals would
    // read "0.00", so it is shown as "5e-05" instead.
    if (!std::isfinite(value) || !plainRange(std::fabs(value)) || decimals > kMostDecimals ||
        decimals < 0)
        return readableNumber(value);
    char text[64];
    std::string out(numberText(text, value, std::chars_format::fixed, decimals));
    // A small negative value can round to nothing but zeros: -0.04 with one decimal gives "-0.0",
    // and the sign is dropped.
    if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);  // never "-0.0"
    return out;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        // Counts the bytes that are not UTF-8 continuation bytes, so the two-byte micro sign
        // counts as one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    }
    return width;
}

void appendPrintable(std::string& out, std::string_view text, LineEnds lineEnds) {
    static const char kHex[] = "0123456789abcdef";
    const auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c < 0x7f) || (c == '\n' && lineEnds == LineEnds::Kept)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        unsigned codePoint = 0;
        // ASCII bytes that get here are controls, so length 0 sends them straight to the escape
        // below.
        const std::size_t length = c < 0x80 ? 0 : utf8Sequence(text, i, codePoint);
        // C0 controls and DEL, bytes that are no UTF-8, and the C1 controls
        // U+0080 to U+009F (0xC2 0x80 to 0xC2 0x9F).
        if (length == 0 || (codePoint >= 0x80 && codePoint < 0xA0)) {
            // A C1 control is escaped whole, as in \xc2\x85; a bad byte is escaped alone and
            // decoding resumes at the next one.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k)
                escape(static_cast<unsigned char>(text[i + k]));
            i += bytes;
            continue;
        }
        out.append(text.data() + i, length);
        i += length;
    }
}

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    appendPrintable(shown, text);
    return shown;
}

void OutputSink::flush() {
    if (m_buffer.empty())
        return;
    writeThrough(m_buffer);
    // The buffer is emptied even when the write failed; the failure is kept in m_failed.
    m_buffer.clear();
}

void OutputSink::writeThrough(std::string_view text) {
    // After a failure nothing more is written, so no later text follows a gap, and a later success
    // cannot reset m_failed.
    if (m_failed || text.empty())
        return;
    const bool written = m_target != nullptr
                             ? m_target->write(text)
                             : std::fwrite(text.data(), 1, text.size(), m_file) == text.size();
    m_failed = !written;
}

std::string quoteForMessage(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::string shown = "'";
    // The cap counts bytes of the input, not characters. A character cut in two by it is shown as
    // escaped bytes, so the message stays valid UTF-8.
    appendPrintable(shown, text.substr(0, kMaxShown));  // controls as \xHH
    if (text.size() > kMaxShown)
        shown += "...";
    shown += "'";
    return shown;
}

std::string lowerCase(std::string_view text) { return TessarelText::lowerCase(text); }

}  // namespace TessarelDesign
