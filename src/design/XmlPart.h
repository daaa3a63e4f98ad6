#pragma once

// What the readers of a workbook's XML parts share: a SAX handler base that
// gathers the attributes of an element (they arrive before it) and refuses
// a DTD, and the parsing of one part of the archive. No entity is ever
// expanded: a part whose prologue declares a DTD is refused unread.

#include <orcus/sax_parser.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ZipPart.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

// Text of an element gathered up to one byte past the longest cell text, so
// that a longer one is seen as such without being kept.
inline void appendCapped(std::string& text, std::string_view more) {
    const std::size_t room = kMaxTextBytes + 1 - std::min(text.size(), kMaxTextBytes + 1);
    text.append(more.data(), std::min(room, more.size()));
}

// The common part of the handlers: attributes arrive before their element;
// a DTD is refused.
class PartHandler {
public:
    explicit PartHandler(std::string part)
        : m_part(std::move(part)), m_attributes(kMaxAttributes) {}

    void doctype(const orcus::sax::doctype_declaration&) { refuseDtd(); }
    void start_declaration(std::string_view name) {
        if (name != "xml")
            refuseDtd();
    }
    void end_declaration(std::string_view) { doneWithAttributes(); }
    // Names are views of the part's text; a value is one too unless the
    // parser decoded it into a buffer of its own (then it is copied into the
    // slot's storage, which keeps its room for the next element).
    void attribute(const orcus::sax::parser_attribute& attribute) {
        if (m_count == kMaxAttributes)
            return;
        Attribute& slot = m_attributes[m_count++];
        slot.ns = attribute.ns;
        slot.name = attribute.name;
        if (attribute.transient) {
            slot.storage.assign(attribute.value.data(), attribute.value.size());
            slot.value = slot.storage;
        } else {
            slot.value = attribute.value;
        }
    }

protected:
    static constexpr std::size_t kMaxAttributes = 64;
    struct Attribute {
        std::string_view ns;  // the prefix as written
        std::string_view name;
        std::string_view value;
        std::string storage;  // of a decoded value
    };

    // The value of the attribute `name` (with the prefix `ns`, when given)
    // of the element that starts; valid until doneWithAttributes().
    std::string_view attributeValue(std::string_view name, std::string_view ns = {}) const {
        for (std::size_t i = 0; i < m_count; ++i) {
            const Attribute& attribute = m_attributes[i];
            if (attribute.name == name && (ns.empty() || attribute.ns == ns))
                return attribute.value;
        }
        return {};
    }
    bool hasAttribute(std::string_view name, std::string_view ns = {}) const {
        for (std::size_t i = 0; i < m_count; ++i) {
            const Attribute& attribute = m_attributes[i];
            if (attribute.name == name && (ns.empty() || attribute.ns == ns))
                return true;
        }
        return false;
    }
    void doneWithAttributes() { m_count = 0; }

    [[noreturn]] void fail(const std::string& message) const {
        throw std::runtime_error("its part '" + m_part + "' " + message);
    }

private:
    [[noreturn]] void refuseDtd() const {
        fail("declares a DTD or entities: refused (entities are never expanded)");
    }

    std::string m_part;
    std::vector<Attribute> m_attributes;  // kMaxAttributes slots
    std::size_t m_count = 0;              // of them in use
};

// The UTF-8 bytes of the character `code` appended to `text`; false for no
// character of XML.
bool appendCharacter(std::string& text, unsigned long code);

// The text `raw` with its entities and character references replaced,
// into `text` (out); false when one of them is none.
bool decodeEntities(std::string_view raw, std::string& text);

// The number that `text` writes, as std::from_chars reads it (never
// through a locale), into `value`; false when `text` is no finite number.
// A short decimal (at most 15 digits) is read without from_chars: its
// digits and its power of ten are exact doubles, so their quotient is the
// same correctly rounded number.
bool readNumber(std::string_view text, double& value);

// Whether the prologue of an XML text (before its first element) holds a
// document type declaration.
bool declaresDtd(std::string_view text);

// Whether every tag, quoted value, CDATA section and element that the XML
// text opens is closed within it, and it holds no comment and no processing
// instruction but the XML declaration at its start.
bool closesEverything(std::string_view text);

// What follows a part's text in its buffer (see parsePart).
inline constexpr std::string_view kGuard = "x\"x'x>x<>";
inline constexpr int kGuardRepeats = 8;

// Parses the small part `name` of `archive` with `handler`, inflated whole
// into `buffer`; throws std::runtime_error for a missing, DTD-declaring or
// malformed part.
template <typename Handler>
void parsePart(const WorkbookArchive& archive, const std::string& name, Handler& handler,
               std::string& buffer) {
    readWholePart(archive, name, buffer);
    std::string_view text(buffer);
    // The parser runs past the end of a text cut short: a text whose
    // constructs do not all close is refused before it is parsed.
    // No XML text holds a NUL byte (nor should the parser meet one).
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("its part '" + name + "' holds a NUL byte: it is no XML text");
    if (!closesEverything(text))
        throw std::runtime_error("its part '" + name +
                                 "' is cut short or malformed: a tag, a quoted value or an "
                                 "element is not closed at its end");
    if (declaresDtd(text)) {
        throw std::runtime_error("its part '" + name +
                                 "' declares a DTD or entities: refused (entities are never "
                                 "expanded)");
    }
    // The parser reads past the end of some malformed texts (with no check
    // of the end): bytes after the text that end a name, a quoted value, a
    // run of blanks and a tag, then an empty tag that it refuses, stop it
    // there.
    const std::size_t size = text.size();
    for (int i = 0; i < kGuardRepeats; ++i)
        buffer.append(kGuard);
    text = std::string_view(buffer.data(), size);
    orcus::sax_parser<Handler> parser(text.data(), text.size(), handler);
    try {
        parser.parse();
    } catch (const orcus::parse_error& e) {
        throw std::runtime_error("its part '" + name + "' is no well-formed XML: " + e.what());
    }
}

}  // namespace TessarelDesign
