#include "XmlText.h"

namespace tessarel::report {

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one.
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
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

void appendXmlText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned codePoint = 0;
        const std::size_t length = utf8Sequence(text, i, codePoint);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        switch (codePoint) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // XML 1.0 holds no C0 controls but tab and line ends, and not
                // the two non-characters U+FFFE and U+FFFF.
                if ((codePoint < 0x20 && codePoint != '\t' && codePoint != '\n' &&
                     codePoint != '\r') ||
                    codePoint == 0xFFFE || codePoint == 0xFFFF) {
                    break;
                }
                out.append(text.data() + i, length);
        }
        i += length;
    }
}

std::string xmlText(std::string_view text) {
    std::string out;
    appendXmlText(out, text);
    return out;
}

}  // namespace tessarel::report
