// The XML of a sheet's data rows, made as libxlsxwriter makes it (numbers
// of 16 significant digits as printf's %G writes them, texts inline and
// escaped) but straight into one buffer. A cell names its place
// (`r="B7"`) only after a blank one: a cell without it is the one after
// the last, and the names would be a tenth of the bytes that every run
// compresses.

#ifndef TESSAREL_DESIGN_XLSX_ROWS_XML_H
#define TESSAREL_DESIGN_XLSX_ROWS_XML_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TessarelDesign {

// The significant digits of a number's text, up to its exponent (trailing
// zeros of a whole number counted: at most too many).
std::size_t significantDigits(const char* text, const char* end);

class XlsxRowsXml {
public:
    // The sheet's columns, before its first row.
    void setColumns(std::size_t columns);

    // Row `row` (0-based) begins.
    void startRow(std::uint32_t row);
    void endRow() { m_xml += "</row>"; }
    // A number cell of 16 significant digits (`style` 0: none).
    void number(std::size_t column, double value, std::int32_t style);
    // A number cell of the number's text `digits` (a std::to_chars text).
    void digits(std::size_t column, char* digits, char* end, std::int32_t style);
    // A text cell.
    void text(std::size_t column, std::string_view text);

    // The rows made so far: taken by their compressor, which hands back a
    // buffer.
    std::string& xml() { return m_xml; }
    // The last column's letters ("Z").
    std::string lastColumn() const;

private:
    void cellStart(std::size_t column, std::int32_t style);

    std::vector<std::string> m_refs;  // of each column: `<c r="` and its letters
    std::string m_xml;
    char m_row[12] = {};  // of the row being made, as its cells name it
    std::size_t m_rowSize = 0;
    std::size_t m_nextColumn = 0;  // after the row's last cell
};

}  // namespace TessarelDesign

#endif
