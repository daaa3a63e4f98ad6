/*
 * Builds row XML by appending to one string, which the caller drains between rows. setColumns
 * comes first, since cells look their column up in its table; then startRow, the cells from left
 * to right, and endRow. number and digits meet in one path and text takes another, both opening
 * their tag through cellStart, which tracks the column expected next.
 */
#include "XlsxRowsXml.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace TessarelDesign {

namespace {

constexpr std::size_t kCellRefStart = 6;  // `<c r="`

// A column's letters: A to Z, then AA on.
std::string columnLetters(std::size_t column) {
    // There is no zero digit, hence the n - 1 at each step: column 25 gives Z, column 26 gives AA,
    // and column 27 (n = 28) gives B, then A before it: AB.
    std::string letters;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

}  // namespace

std::size_t significantDigits(const char* text, const char* end) {
    // Zeros before the first other digit don't count: 0.00120 has 3, 1200 has 4.
    std::size_t digits = 0;
    for (; text != end && *text != 'e'; ++text) {
        if (*text >= '0' && *text <= '9' && (digits > 0 || *text != '0'))
            ++digits;
    }
    return digits;
}

void XlsxRowsXml::setColumns(std::size_t columns) {
    m_refs.clear();
    for (std::size_t c = 0; c < columns; ++c)
        m_refs.push_back("<c r=\"" + columnLetters(c));
}

std::string XlsxRowsXml::lastColumn() const {
    return m_refs.empty() ? std::string() : m_refs.back().substr(kCellRefStart);
}

void XlsxRowsXml::startRow(std::uint32_t row) {
    // The number is kept as text because every cell named in this row repeats it.
    m_rowSize =
        static_cast<std::size_t>(std::to_chars(m_row, m_row + sizeof m_row, row + 1).ptr - m_row);
    m_xml += "<row r=\"";
    m_xml.append(m_row, m_rowSize);
    m_xml += "\">";
    m_nextColumn = 0;
}

void XlsxRowsXml::cellStart(std::size_t column, std::int32_t style) {
    // After column A of row 7, column C is written as `<c r="C7"`, column B as a bare `<c`. The
    // tag stays open for the caller to finish.
    if (column == m_nextColumn) {
        m_xml += "<c";
    } else {
        m_xml += m_refs[column];
        m_xml.append(m_row, m_rowSize);
        m_xml += '"';
    }
    m_nextColumn = column + 1;
    if (style != 0) {
        char digits[12];
        m_xml += " s=\"";
        m_xml.append(digits, std::to_chars(digits, digits + sizeof digits, style).ptr);
        m_xml += '"';
    }
}

void XlsxRowsXml::number(std::size_t column, double value, std::int32_t style) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
    digits(column, text, written.ptr, style);
}

void XlsxRowsXml::digits(std::size_t column, char* digits, char* end, std::int32_t style) {
    // The change is made in the caller's own buffer.
    if (char* exponent = std::find(digits, end, 'e'); exponent != end)
        *exponent = 'E';  // as printf's %G writes it
    cellStart(column, style);
    m_xml += "><v>";
    m_xml.append(digits, end);
    m_xml += "</v></c>";
}

void XlsxRowsXml::text(std::size_t column, std::string_view text) {
    cellStart(column, 0);
    // Without xml:space a reader may drop blanks at either end. The casts matter: isspace is
    // undefined for negative chars.
    const bool spaced = !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                                          std::isspace(static_cast<unsigned char>(text.back())));
    m_xml +=
        spaced ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
    for (const char b : text) {
        switch (b) {
            case '&':
                m_xml += "&amp;";
                break;
            case '<':
                m_xml += "&lt;";
                break;
            case '>':
                m_xml += "&gt;";
                break;
            default:
                m_xml += b;
        }
    }
    m_xml += "</t></is></c>";
}

}  // namespace TessarelDesign
