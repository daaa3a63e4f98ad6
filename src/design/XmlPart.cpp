#include "XmlPart.h"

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
                selfClosing = stop > 0 && text[stop - 1] == '/';
                at = stop + 1;
                break;
            }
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
        if (depth < 0)
            return false;
    }
}

}  // namespace TessarelDesign
