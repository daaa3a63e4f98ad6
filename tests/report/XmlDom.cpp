/*
 * Turns XML text into a tree of XmlElement by way of expat's callbacks, and searches that tree.
 * parseXml hands a Builder to the callbacks as user data: a start tag adds an element and makes it
 * the current one, character data goes to the current one, and an end tag returns to its parent.
 * The caller gets either a root or an error.
 */
#include "XmlDom.h"

#include <expat.h>

#include <sstream>

namespace TessarelImpl::test {

// Compares whole words of the class attribute, so "point" does not match an element whose class is
// "point-label".
bool XmlElement::hasClass(const std::string& cls) const {
    std::istringstream classes(attribute("class"));
    std::string word;
    while (classes >> word) {
        if (word == cls)
            return true;
    }
    return false;
}

std::vector<const XmlElement*> XmlElement::byClass(const std::string& cls) const {
    std::vector<const XmlElement*> found;
    collect([&](const XmlElement& e) { return e.hasClass(cls); }, found);
    return found;
}

std::vector<const XmlElement*> XmlElement::byName(const std::string& name) const {
    std::vector<const XmlElement*> found;
    collect([&](const XmlElement& e) { return e.name == name; }, found);
    return found;
}

// An element's own text comes before that of its children, which is not always document order:
// a<b>x</b>c gives "acx".
std::string XmlElement::allText() const {
    std::string out = text;
    for (const auto& child : children)
        out += child->allText();
    return out;
}

namespace {

struct Builder {
    std::unique_ptr<XmlElement> root;
    // The path from the root to the current element. The pointers do not own; the tree under root
    // does.
    std::vector<XmlElement*> open;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    Builder& builder = *static_cast<Builder*>(data);
    auto element = std::make_unique<XmlElement>();
    element->name = name;
    // expat passes names and values alternately and ends the array with a null pointer.
    for (int i = 0; attributes[i] != nullptr; i += 2)
        element->attributes[attributes[i]] = attributes[i + 1];
    // Taken before the move empties element; the address stays valid under its new owner.
    XmlElement* raw = element.get();
    if (builder.open.empty()) {
        builder.root = std::move(element);
    } else {
        builder.open.back()->children.push_back(std::move(element));
    }
    builder.open.push_back(raw);
}

void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Builder*>(data)->open.pop_back(); }

// expat may deliver one run of text in several calls and without a terminator, hence the append
// with a length.
void XMLCALL onText(void* data, const XML_Char* text, int length) {
    Builder& builder = *static_cast<Builder*>(data);
    if (!builder.open.empty())
        builder.open.back()->text.append(text, static_cast<std::size_t>(length));
}

}  // namespace

XmlDocument parseXml(const std::string& text) {
    XmlDocument document;
    Builder builder;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
        // Must be read before the parser is freed.
        document.error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                         XML_ErrorString(XML_GetErrorCode(parser));
    } else {
        document.root = std::move(builder.root);
    }
    XML_ParserFree(parser);
    return document;
}

}  // namespace TessarelImpl::test
