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

}  // namespace TessarelDesign
