/*
 * Checks raw XML text and turns its character data into strings and numbers, without building a
 * tree. Two scans over a whole text look for a document type declaration and test that tags
 * balance; two converters decode entity references into UTF-8 and parse a complete decimal number.
 * The functions keep no state between calls, and only the entity decoder relies on another one
 * here, the UTF-8 encoder. Failure is reported by a false return, so an output argument counts
 * only after true.
 */
#include "XmlPart.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace TessarelDesign {

// Whether the prologue of an XML text (before its first element) holds a
// document type declaration.
bool declaresDtd(std::string_view text) {
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos && at + 1 < text.size()) {
        const char next = text[at + 1];
        if (next != '?' && next != '!')
            return false;  // the first element: the prologue is over
        if (text.compare(at, 9, "<!DOCTYPE") == 0 || text.compare(at, 8, "<!ENTITY") == 0)
            return true;
        ++at;
    }
    return false;
}

// Tracks nesting as a bare depth count and doesn't compare element names. Text without any '<',
// even empty text, passes with depth 0.
bool closesEverything(std::string_view text) {
    std::size_t at = 0;
    long depth = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    };
    for (;;) {
        at = text.find('<', at);
        if (at == std::string_view::npos)
            return depth == 0;
        const std::string_view rest = text.substr(at);
        if (rest.substr(0, 4) == "<!--")
            return false;  // a comment: none of a workbook's parts has one
        // Has to come before the tag scan: a '<' or quote inside CDATA is plain text and must not
        // count as markup.
        if (rest.substr(0, 9) == "<![CDATA[") {
            if (!skipPast("]]>"))
                return false;
            continue;
        }
        if (rest.substr(0, 2) == "<?") {
            // Only the XML declaration, first in the text: a processing
            // instruction elsewhere is none of a workbook's.
            const std::size_t end = text.find("?>", at);
            if (at != text.find_first_not_of(" \t\r\n") || rest.substr(0, 6) != "<?xml " ||
                end == std::string_view::npos)
                return false;
            // Its quoted values close inside it.
            for (std::size_t quote = text.find_first_of("\"'", at); quote < end;
                 quote = text.find_first_of("\"'", quote + 1)) {
                // Jumps to the matching quote. In <?xml version="1?>" the "?>" found above lies
                // inside the value, so the closing quote falls beyond end and the text is refused.
                quote = text.find(text[quote], quote + 1);
                if (quote >= end)
                    return false;
            }
            at = end + 2;
            continue;
        }
        const bool closing = rest.substr(0, 2) == "</";
        const bool declaration = rest.substr(0, 2) == "<!";
        // A tag: up to its '>', past quoted values.
        ++at;
        bool selfClosing = false;
        for (;;) {
            const std::size_t stop = text.find_first_of("\"'>", at);
            if (stop == std::string_view::npos)
                return false;
            if (text[stop] == '>') {
                // A quoted value ending in a slash, as in <a b="x/">, doesn't count, because the
                // character before '>' is then the quote.
                selfClosing = stop > 0 && text[stop - 1] == '/';
                at = stop + 1;
                break;
            }
            // Searches for the same kind of quote that opened the value, so a '>' or the other
            // quote inside it can't end the tag.
            const std::size_t end = text.find(text[stop], stop + 1);
            if (end == std::string_view::npos)
                return false;
            at = end + 1;
        }
        if (declaration)
            continue;
        if (closing)
            --depth;
        else if (!selfClosing)
            ++depth;
        // Checked at each tag, since "</a><a>" would otherwise finish at depth 0 and pass.
        if (depth < 0)
            return false;
    }
}

}  // namespace TessarelDesign

namespace TessarelDesign {

// Appends one code point as UTF-8. Zero, surrogates and values above 0x10FFFF are refused before
// anything is appended. For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
bool appendCharacter(std::string& text, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
}

// Replaces the contents of text, which must not be the storage raw views, since it is cleared
// first. Decoded output isn't scanned again, so "&amp;lt;" becomes "&lt;". After a false return
// text may hold a partial result.
bool decodeEntities(std::string_view raw, std::string& text) {
    text.clear();
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            text.append(raw.data() + at, raw.size() - at);
            break;
        }
        text.append(raw.data() + at, amp - at);
        const std::size_t semi = raw.find(';', amp);
        // Leaves room for nine characters between '&' and ';'. The longest code point without
        // padding, "&#x10FFFF;", needs eight.
        if (semi == std::string_view::npos || semi - amp > 10)
            return false;
        const std::string_view entity = raw.substr(amp + 1, semi - amp - 1);
        if (entity == "lt") {
            text += '<';
        } else if (entity == "gt") {
            text += '>';
        } else if (entity == "amp") {
            text += '&';
        } else if (entity == "quot") {
            text += '"';
        } else if (entity == "apos") {
            text += '\'';
        } else if (entity.size() >= 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            unsigned long code = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // The end check makes the digits fill the whole reference: "&#12a;" stops at 'a' and
            // fails.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                !appendCharacter(text, code))
                return false;
        } else {
            return false;
        }
        at = semi + 1;
    }
    return true;
}

}  // namespace TessarelDesign

namespace TessarelDesign {

// Short plain decimals are gathered as an integer and divided once; "-12.5" gives digits 125 and
// fraction 1, so 125 / 10, then negated. Everything else, exponents included, goes to from_chars.
bool readNumber(std::string_view text, double& value) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const end = p + text.size();
    // A sign, 15 digits and a point at most: a longer text is from_chars'.
    if (text.size() > 17)
        p = end;
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = -1;  // digits after the point; -1 before it
    for (; p < end && count <= 15; ++p) {
        // Characters below '0' wrap to large unsigned values, so one comparison rejects both sides
        // of the digit range.
        const unsigned digit = static_cast<unsigned>(*p) - '0';
        if (digit <= 9) {
            digits = digits * 10 + digit;
            ++count;
            fraction += fraction >= 0 ? 1 : 0;
        } else if (*p == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    // Up to 15 digits and powers up to 1e15 are exact in a double, so the single division rounds
    // correctly. A trailing point, as in "5.", leaves fraction at 0 and is left to from_chars.
    if (p == end && count > 0 && count <= 15 && fraction != 0) {
        const double magnitude = static_cast<double>(digits) / kPowers[fraction > 0 ? fraction : 0];
        value = negative ? -magnitude : magnitude;
        return true;
    }
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars also accepts "inf" and "nan", hence the finite check. It may stop early, as at
    // the second point of "1.2.3", having already written value.
    return ec == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace TessarelDesign
