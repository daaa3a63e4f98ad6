/*
 * Works out which cell formats show a number as a date or a time. Number formats are committed
 * first, each judged by its code. A cell format committed later looks up its number format among
 * them and is filed by its position.
 */
#include "WorkbookStyles.h"

namespace TessarelDesign {

namespace {

// The built-in number formats that show dates and times.
bool isBuiltInDate(std::size_t id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

}  // namespace

bool WorkbookStyles::isDateCode(std::string_view code) {
    bool quoted = false;
    bool bracketed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is shown as it is
        } else if (c == '[') {
            bracketed = true;
        } else if (c == ']') {
            bracketed = false;
        } else if (!bracketed) {
            // Setting bit 0x20 turns 'Y' into 'y', so one comparison serves both cases.
            const char lower = static_cast<char>(c | 0x20);
            if (lower == 'y' || lower == 'd' || lower == 'h' || lower == 's')
                return true;
        }
    }
    return false;
}

std::size_t WorkbookStyles::commit_number_format() {
    m_formats.emplace_back(m_formatId, m_formatIsDate);
    m_formatId = 0;
    m_formatIsDate = false;
    return m_formats.size() - 1;
}

std::size_t WorkbookStyles::commit_cell_xf() {
    bool date = isBuiltInDate(m_xfFormat);
    // A format the workbook defines overrides the built-in answer, and the last of several with
    // one identifier wins.
    for (const auto& [id, isDate] : m_formats) {
        if (id == m_xfFormat)
            date = isDate;
    }
    m_dateXfs.push_back(date);
    m_xfFormat = 0;
    return m_dateXfs.size() - 1;
}

}  // namespace TessarelDesign
