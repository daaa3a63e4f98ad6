#include "tessarel/design/Formatting.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace TessarelDesign {

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

void appendInteger(std::string& out, long long value) {
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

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

void appendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            default: break;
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
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text.data(), text.size());
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string formatPower(double watts) {
    if (watts == 0.0) return "0 W";
    if (!std::isfinite(watts)) return std::isnan(watts) ? "nan" : (watts > 0 ? "inf W" : "-inf W");
    struct Unit {
        double scale;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1.0, "W"}, {1e-3, "mW"}, {1e-6, "\xC2\xB5W"}, {1e-9, "nW"}, {1e-12, "pW"}};
    const double magnitude = std::fabs(watts);
    char text[48];
    if (magnitude < 0.9995e-12) {
        std::snprintf(text, sizeof text, "%.2e W", watts);
        return text;
    }
    std::size_t unit = 0;
    while (unit + 1 < sizeof kUnits / sizeof kUnits[0] && magnitude < kUnits[unit].scale) ++unit;
    for (;;) {
        const double value = watts / kUnits[unit].scale;
        const double shown = std::fabs(value);
        const int decimals = shown >= 100.0 ? 0 : shown >= 10.0 ? 1 : 2;
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        // 999.6 mW rounds to "1000": show it as 1.00 W instead.
        if (unit > 0 && std::fabs(std::strtod(text, nullptr)) >= 1000.0) {
            --unit;
            continue;
        }
        break;
    }
    std::string result = text;
    result += ' ';
    result += kUnits[unit].name;
    return result;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    }
    return width;
}

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return shown;
}

void OutputSink::flush() {
    if (m_buffer.empty()) return;
    if (!m_failed && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size()) {
        m_failed = true;
    }
    m_buffer.clear();
}

std::string quoteForMessage(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::string shown = "'";
    for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > kMaxShown) shown += "...";
    shown += "'";
    return shown;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace TessarelDesign
