#pragma once

// The large parts of a workbook (a sheet, the shared strings, an ods
// content.xml) read as they are inflated: a window of the part at a time,
// its tags and texts handed to a handler of the kind that the import
// library's SAX parser drives (PartHandler's), in the order of the part.
// The window holds at most the longest tag the part has (up to
// kMaxTagBytes); a text is handed on in pieces when it spans windows.
//
// What the part may hold is what a workbook's XML holds: elements with
// quoted attributes, texts with the five named entities and numeric
// character references, CDATA sections, and an XML declaration first. A
// DTD or an entity declaration is refused unread (no entity is ever
// expanded), as are comments, processing instructions and NUL bytes.

#include <orcus/sax_parser_base.hpp>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "XmlPart.h"
#include "ZipPart.h"

namespace TessarelDesign {

// The longest tag (or CDATA section) of a part: an attribute that holds the
// longest cell text, every character written as a reference, fits.
inline constexpr std::size_t kMaxTagBytes = std::size_t{8} << 20;

template <typename Handler>
class XmlStream {
public:
    XmlStream(ZipPart& part, Handler& handler) : m_part(part), m_handler(handler) {
        m_buffer.resize(kWindowBytes);
    }

    void parse() {
        more();
        if (m_end - m_at >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0)
            m_at = 3;
        for (;;) {
            if (m_at == m_end && !more())
                break;
            if (m_buffer[m_at] != '<') {
                text();
            } else if (tag()) {
                m_first = false;
            } else if (!more()) {
                cutShort();
            }
        }
        if (m_depth != 0 || !m_sawRoot)
            cutShort();
    }

private:
    static constexpr std::size_t kWindowBytes = std::size_t{256} << 10;

    struct RawAttribute {
        std::string_view ns;
        std::string_view name;
        std::string_view value;  // as written, between its quotes
        bool entity = false;     // the value holds '&'
    };

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("its part '" + m_part.name() + "' " + what);
    }
    [[noreturn]] void malformed(const char* what) const {
        fail(std::string("is no well-formed XML: ") + what);
    }
    [[noreturn]] void cutShort() const {
        fail(
            "is cut short or malformed: a tag, a quoted value or an element is not closed at its "
            "end");
    }
    [[noreturn]] void refuseDtd() const {
        fail("declares a DTD or entities: refused (entities are never expanded)");
    }

    // Moves what is left of the window to its start and reads more of the
    // part after it; false when the part has no more.
    bool more() {
        if (m_eof)
            return false;
        if (m_at > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_at, m_end - m_at);
            m_end -= m_at;
            m_at = 0;
        }
        if (m_end == m_buffer.size()) {
            if (m_buffer.size() >= kMaxTagBytes)
                fail("holds a tag longer than " + std::to_string(kMaxTagBytes >> 20) +
                     " MiB: not a workbook's");
            m_buffer.resize(m_buffer.size() * 2);
        }
        const std::size_t got = m_part.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got == 0) {
            m_eof = true;
            return false;
        }
        if (std::memchr(m_buffer.data() + m_end, '\0', got) != nullptr)
            fail("holds a NUL byte: it is no XML text");
        m_end += got;
        return true;
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // A text up to the next tag, or up to the end of the window (but for an
    // entity that the window cuts).
    void text() {
        const char* begin = m_buffer.data() + m_at;
        const char* end = m_buffer.data() + m_end;
        // Most texts are a few characters (a number, a short name): a loop
        // over the first ones, then memchr for a long text.
        const char* stop = begin;
        bool entity = false;
        for (; stop < end && stop - begin < 32; ++stop) {
            const unsigned char kind = kTextTable.kinds[static_cast<unsigned char>(*stop)];
            if (kind == kTextTag)
                break;
            entity = entity || kind == kTextEntity;
        }
        if (stop < end && *stop != '<') {
            entity = true;  // not looked for in the rest
            stop = static_cast<const char*>(std::memchr(stop, '<', end - stop));
        } else if (stop == end) {
            entity = true;
            stop = nullptr;
        }
        if (stop == nullptr) {
            stop = end;
            if (!m_eof) {
                for (const char* p = end; p > begin && end - p < 12;) {
                    --p;
                    if (*p == ';')
                        break;
                    if (*p == '&') {
                        stop = p;
                        break;
                    }
                }
                if (stop == begin) {
                    if (!more())
                        cutShort();
                    return;
                }
            }
        }
        m_at += static_cast<std::size_t>(stop - begin);
        deliverText(std::string_view(begin, static_cast<std::size_t>(stop - begin)), entity);
    }

    // A text as written; `entity` when it may hold '&'.
    void deliverText(std::string_view raw, bool entity) {
        if (m_depth == 0) {
            for (const char c : raw) {
                if (!isBlank(c))
                    malformed("text outside the document's element");
            }
            return;
        }
        if (!entity || std::memchr(raw.data(), '&', raw.size()) == nullptr) {
            m_handler.characters(raw, false);
            return;
        }
        if (!decodeEntities(raw, m_decoded))
            malformed("an unknown entity or a broken character reference");
        m_handler.characters(m_decoded, true);
    }

    // The tag at the window's position, handed on; false (nothing handed
    // on) when the window ends before it does.
    bool tag() {
        const char* begin = m_buffer.data() + m_at;
        const char* end = m_buffer.data() + m_end;
        if (end - begin < 2)
            return false;
        const char kind = begin[1];
        if (kind == '/')
            return closingTag(begin, end);
        if (kind == '!')
            return markup(begin, end);
        if (kind == '?')
            return declaration(begin, end);
        return openingTag(begin, end);
    }

    // A name from `p` up to a blank, '/', '>', '=' or '?'; false when the
    // window ends first.
    static bool name(const char*& p, const char* end, std::string_view& ns,
                     std::string_view& local) {
        const char* start = p;
        const char* colon = nullptr;
        const auto kindOf = [](const char* at) {
            return kNameTable.kinds[static_cast<unsigned char>(*at)];
        };
        for (; p < end; ++p) {
            const unsigned char kind = kindOf(p);
            if (kind == kNameChar)
                continue;
            if (kind == kNameEnd)
                break;
            if (colon == nullptr)
                colon = p;
        }
        if (p == end)
            return false;
        if (colon != nullptr) {
            ns = std::string_view(start, static_cast<std::size_t>(colon - start));
            local = std::string_view(colon + 1, static_cast<std::size_t>(p - colon - 1));
        } else {
            ns = {};
            local = std::string_view(start, static_cast<std::size_t>(p - start));
        }
        return true;
    }

    static constexpr unsigned char kNameChar = 0;
    static constexpr unsigned char kNameEnd = 1;
    static constexpr unsigned char kNameColon = 2;
    struct NameTable {
        unsigned char kinds[256] = {};
        constexpr NameTable() {
            for (const char c : {' ', '\t', '\n', '\r', '/', '>', '=', '?'})
                kinds[static_cast<unsigned char>(c)] = kNameEnd;
            kinds[static_cast<unsigned char>(':')] = kNameColon;
        }
    };
    static constexpr NameTable kNameTable{};

    static constexpr unsigned char kTextTag = 1;
    static constexpr unsigned char kTextEntity = 2;
    struct TextTable {
        unsigned char kinds[256] = {};
        constexpr TextTable() {
            kinds[static_cast<unsigned char>('<')] = kTextTag;
            kinds[static_cast<unsigned char>('&')] = kTextEntity;
        }
    };
    static constexpr TextTable kTextTable{};

    bool closingTag(const char* begin, const char* end) {
        const char* p = begin + 2;
        orcus::sax::parser_element element{};
        if (!name(p, end, element.ns, element.name))
            return false;
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            return false;
        if (*p != '>' || element.name.empty())
            malformed("a closing tag that does not end at '>'");
        if (m_depth == 0)
            malformed("a closing tag of no element");
        --m_depth;
        m_at += static_cast<std::size_t>(p + 1 - begin);
        m_handler.end_element(element);
        return true;
    }

    // The attributes from `p` up to the tag's end ('>' or `close` then '>');
    // false when the window ends first, `selfClosing` (out) for "/>".
    bool attributes(const char*& p, const char* end, char close, bool& selfClosing) {
        m_count = 0;
        for (;;) {
            while (p < end && isBlank(*p))
                ++p;
            if (p == end)
                return false;
            if (*p == '>' && close == '/') {
                selfClosing = false;
                ++p;
                return true;
            }
            if (*p == close) {
                if (p + 1 == end)
                    return false;
                if (p[1] != '>')
                    malformed("a tag that does not end at '>'");
                selfClosing = true;
                p += 2;
                return true;
            }
            RawAttribute attribute;
            const char* start = p;
            if (!name(p, end, attribute.ns, attribute.name))
                return false;
            if (p == start)
                malformed("an attribute without a name");
            while (p < end && isBlank(*p))
                ++p;
            if (p == end)
                return false;
            if (*p != '=')
                malformed("an attribute without a value");
            ++p;
            while (p < end && isBlank(*p))
                ++p;
            if (p == end)
                return false;
            const char quote = *p;
            if (quote != '"' && quote != '\'')
                malformed("an attribute's value without quotes");
            // Values are short: a loop finds the closing quote and an entity.
            const char* value = p + 1;
            const char* closing = value;
            bool entity = false;
            for (; closing < end && *closing != quote; ++closing)
                entity = entity || *closing == '&';
            if (closing == end)
                return false;
            attribute.value = std::string_view(value, static_cast<std::size_t>(closing - value));
            attribute.entity = entity;
            p = closing + 1;
            if (m_count == m_attributes.size())
                m_attributes.emplace_back();
            m_attributes[m_count++] = attribute;
        }
    }

    void deliverAttributes() {
        for (std::size_t i = 0; i < m_count; ++i) {
            const RawAttribute& raw = m_attributes[i];
            orcus::sax::parser_attribute attribute{raw.ns, raw.name, raw.value, false};
            if (raw.entity) {
                if (!decodeEntities(raw.value, m_decoded))
                    malformed("an unknown entity or a broken character reference");
                attribute.value = m_decoded;
                attribute.transient = true;
            }
            m_handler.attribute(attribute);
        }
    }

    bool openingTag(const char* begin, const char* end) {
        const char* p = begin + 1;
        orcus::sax::parser_element element{};
        if (!name(p, end, element.ns, element.name))
            return false;
        if (element.name.empty())
            malformed("a tag without a name");
        bool selfClosing = false;
        if (!attributes(p, end, '/', selfClosing))
            return false;
        if (m_depth == 0 && m_sawRoot)
            malformed("a second document element");
        m_sawRoot = true;
        m_at += static_cast<std::size_t>(p - begin);
        deliverAttributes();
        m_handler.start_element(element);
        if (selfClosing)
            m_handler.end_element(element);
        else
            ++m_depth;
        return true;
    }

    // The XML declaration, first in the part: anything else that starts
    // with "<?" is none of a workbook's.
    bool declaration(const char* begin, const char* end) {
        if (end - begin < 6)
            return false;
        if (!m_first || std::memcmp(begin, "<?xml", 5) != 0 || !isBlank(begin[5]))
            cutShort();
        const char* p = begin + 5;
        bool closed = false;
        if (!attributes(p, end, '?', closed))
            return false;
        if (!closed)
            cutShort();
        m_at += static_cast<std::size_t>(p - begin);
        m_handler.start_declaration("xml");
        deliverAttributes();
        m_handler.end_declaration("xml");
        return true;
    }

    // "<!": a CDATA section is text; a DTD or an entity is refused; a
    // comment is none of a workbook's.
    bool markup(const char* begin, const char* end) {
        if (end - begin < 9)
            return false;
        const std::string_view start(begin, 9);
        if (start == "<![CDATA[") {
            const char* p = begin + 9;
            for (;;) {
                p = static_cast<const char*>(
                    std::memchr(p, ']', static_cast<std::size_t>(end - p)));
                if (p == nullptr || end - p < 3)
                    return false;
                if (p[1] == ']' && p[2] == '>')
                    break;
                ++p;
            }
            if (m_depth == 0)
                malformed("text outside the document's element");
            m_at += static_cast<std::size_t>(p + 3 - begin);
            m_handler.characters(
                std::string_view(begin + 9, static_cast<std::size_t>(p - begin - 9)), false);
            return true;
        }
        if (start == "<!DOCTYPE" || start.substr(0, 8) == "<!ENTITY")
            refuseDtd();
        cutShort();
    }

    ZipPart& m_part;
    Handler& m_handler;
    std::vector<char> m_buffer;  // the window
    std::size_t m_at = 0;        // where the next tag or text starts
    std::size_t m_end = 0;       // the end of what is inflated
    bool m_eof = false;
    bool m_first = true;  // nothing has been read yet (but a byte-order mark)
    bool m_sawRoot = false;
    long m_depth = 0;
    std::vector<RawAttribute> m_attributes;  // of the present tag, the first m_count
    std::size_t m_count = 0;
    std::string m_decoded;
};

// Reads the part `name` of `archive` with `handler` as it is inflated;
// throws std::runtime_error when it is missing or malformed.
template <typename Handler>
void streamPart(const WorkbookArchive& archive, const std::string& name, Handler& handler) {
    const ZipEntry* entry = findEntry(archive.entries, name);
    if (entry == nullptr)
        throw std::runtime_error("its part '" + name + "' is missing");
    ZipPart part(archive, *entry);
    XmlStream<Handler> stream(part, handler);
    stream.parse();
}

}  // namespace TessarelDesign
