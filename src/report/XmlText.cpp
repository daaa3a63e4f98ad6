#include "XmlText.h"

#include "tessarel/design/Formatting.h"

namespace TessarelImpl::report {

using TessarelDesign::utf8Sequence;

namespace {
// Printable ASCII that stands for itself in XML.
bool plain(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}
}  // namespace

void appendXmlText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of plain bytes (most names and numbers) at once.
        std::size_t run = i;
        while (run < text.size() && plain(static_cast<unsigned char>(text[run])))
            ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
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

}  // namespace TessarelImpl::report
