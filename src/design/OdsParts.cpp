/*
 * Turns the content.xml of an ods workbook into calls on an orcus import factory, and can also
 * search its raw bytes for a sheet name. While readOdsParts streams the XML, the handler gathers
 * one cell at a time from attributes and paragraph text, and keeps the filled cells of the present
 * row in a buffer. Nothing of a row goes to the sheet before the row ends, because only then are
 * its cells complete and the total of repeats checked. Columns and rows are counted from the
 * repeat counts, so blank cells still move the position. odsHasSheet shares none of this state and
 * stops at the first match.
 */
#include "OdsParts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "XmlPart.h"
#include "XmlStream.h"

namespace TessarelDesign {

namespace {

namespace iface = orcus::spreadsheet::iface;

// Past the last row of a sheet: a repeat count is cut here, so that row
// numbers never overflow.
constexpr long kRowsBound = 1048576 + 1;
// The most cells that repeated rows and cells may make in all, a repeated
// row counting as kRowCost cells besides its own (its reading costs more
// than its cells): some 65,000 rows repeated, as a few bytes may ask.
constexpr std::uint64_t kMaxRepeatedCells = std::uint64_t{1} << 25;
constexpr long kRowCost = 512;

// A missing, malformed or non-positive count reads as 1, and so does one too large for long, as
// from_chars reports an error for it. The whole text must be digits: "12x" gives 1, while
// "5000000" is valid and is cut to 1048577.
long repeatOf(std::string_view text) {
    long value = 1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1)
        return 1;
    return std::min(value, kRowsBound);
}

// Blank cells are dropped in endCell. FormulaWithoutValue is kept apart from Blank so that the
// formula is still committed at its place, with no result set.
enum class OdsKind { Blank, Number, Text, Bool, Date, FormulaWithoutValue };

// Stands for the columns from col to col + repeat - 1, counted from 0. Only the kind tells whether
// number or text is the value: a number cell gathers its displayed paragraphs in text as well, and
// deliver ignores them.
struct OdsCell {
    long col = 0;
    long repeat = 1;
    OdsKind kind = OdsKind::Blank;
    bool formula = false;
    double number = 0.0;
    std::string text;
};

class ContentHandler : public PartHandler {
public:
    ContentHandler(std::string part, iface::import_factory& factory)
        : PartHandler(std::move(part)), m_factory(factory) {}

    void start_element(const orcus::sax::parser_element& element) {
        const std::string_view name = element.name;
        // Inside a skipped element only the depth is counted, so that the end tags match up and
        // names such as "p" or "table-row" in there change nothing of the outer cell or row.
        if (m_skipDepth > 0) {
            ++m_skipDepth;
        } else if (name == "table" && element.ns == "table") {
            if (m_sheet == nullptr) {
                m_sheet = m_factory.append_sheet(static_cast<orcus::spreadsheet::sheet_t>(m_sheets),
                                                 attributeValue("name", "table"));
                ++m_sheets;
                m_row = 0;
            } else {
                m_skipDepth = 1;  // a table inside a cell: not the sheet's
            }
        } else if (name == "table-row" && m_sheet != nullptr) {
            // Kept until endRow, since the attributes belong to the start tag but the repeat
            // applies to the finished row.
            m_rowRepeat = repeatOf(attributeValue("number-rows-repeated", "table"));
            m_col = 0;
            m_cellCount = 0;
        } else if ((name == "table-cell" || name == "covered-table-cell") && m_sheet != nullptr) {
            startCell(name == "covered-table-cell");
        } else if (name == "annotation") {
            m_skipDepth = 1;  // a comment on the cell: not its value
        } else if (name == "p" && m_inCell) {
            // The line break goes before the second and later paragraphs, so "a" and "b" become
            // "a\nb" with none at the end.
            if (m_paragraphs++ > 0)
                appendCapped(m_cell.text, "\n");
            m_inText = true;
        } else if (name == "s" && m_inText) {
            // Without a count this is one space. Large counts stop at 64, so a short attribute
            // cannot make a long text.
            const long spaces = repeatOf(attributeValue("c", "text"));
            for (long i = 0; i < spaces && i < 64; ++i)
                appendCapped(m_cell.text, " ");
        } else if (name == "tab" && m_inText) {
            appendCapped(m_cell.text, "\t");
        }
        // No branch above returns early, so this runs once per element, after startCell and the
        // others have read their attributes.
        doneWithAttributes();
    }

    void end_element(const orcus::sax::parser_element& element) {
        const std::string_view name = element.name;
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return;
        }
        if (name == "p") {
            // Only the end of a paragraph or cell stops the gathering, so text in elements nested
            // in the paragraph, such as spans, is taken too.
            m_inText = false;
        } else if ((name == "table-cell" || name == "covered-table-cell") && m_inCell) {
            endCell();
        } else if (name == "table-row" && m_sheet != nullptr) {
            endRow();
        } else if (name == "table" && element.ns == "table") {
            m_sheet = nullptr;
        }
    }

    void characters(std::string_view text, bool) {
        if (m_inText && m_skipDepth == 0)
            appendCapped(m_cell.text, text);
    }

private:
    void startCell(bool covered) {
        // Every field of m_cell is set anew here, because the swap in endCell leaves it holding an
        // older cell's values.
        m_inCell = true;
        m_paragraphs = 0;
        m_cell.col = m_col;
        m_cell.repeat = repeatOf(attributeValue("number-columns-repeated", "table"));
        m_cell.text.clear();
        m_cell.number = 0.0;
        m_cell.formula = hasAttribute("formula", "table");
        m_cell.kind = OdsKind::Blank;
        if (covered)
            return;  // a merged range reads as its top-left cell
        const std::string_view type = attributeValue("value-type", "office");
        if (type == "float" || type == "percentage" || type == "currency") {
            const std::string_view value = attributeValue("value", "office");
            if (!readNumber(value, m_cell.number))
                fail("holds the number '" + std::string(value.substr(0, 32)) + "', which is none");
            m_cell.kind = OdsKind::Number;
        } else if (type == "boolean") {
            m_cell.kind = OdsKind::Bool;
        } else if (type == "date" || type == "time") {
            // A cell without a type may still hold paragraphs, so it starts as text; if none come,
            // endCell treats it as blank. An untyped formula goes to the last branch instead.
            m_cell.kind = OdsKind::Date;
        } else if (type == "string" || (type.empty() && !m_cell.formula)) {
            m_cell.kind = OdsKind::Text;
            if (hasAttribute("string-value", "office"))
                m_cell.text = attributeValue("string-value", "office");
        } else if (m_cell.formula) {
            m_cell.kind = OdsKind::FormulaWithoutValue;
        }
    }

    void endCell() {
        m_inCell = false;
        m_inText = false;
        const bool blank =
            m_cell.kind == OdsKind::Blank || (m_cell.kind == OdsKind::Text && m_cell.text.empty());
        // Moves on for blank cells too, or the cells after a gap would land too far left: a blank
        // repeated 3 times at column 2 puts the next cell at column 5.
        m_col = std::min(m_col + m_cell.repeat, kRowsBound);
        if (!blank) {
            if (m_cellCount == m_cells.size())
                m_cells.emplace_back();
            // Swapping keeps the string storage of earlier rows in use. m_cells never shrinks, so
            // entries from m_cellCount on are leftovers and must not be read.
            std::swap(m_cells[m_cellCount++], m_cell);
        }
    }

    void endRow() {
        // A row or a cell may repeat itself up to the end of the sheet: the
        // cells that repeats make are bounded.
        long cells = 0;
        for (std::size_t i = 0; i < m_cellCount; ++i)
            cells += m_cells[i].repeat;
        // True when the row repeats or any of its kept cells does; a row without repeats adds
        // nothing to the total, however many cells it has.
        const bool repeats = m_rowRepeat > 1 || cells > static_cast<long>(m_cellCount);
        // One cell repeated 3 times in a row repeated 10 times adds (3 + 512) * 10 = 5150. The
        // total runs over all sheets and is checked before the row is delivered.
        m_repeatedCells += m_cellCount > 0 && repeats
                               ? static_cast<std::uint64_t>(cells + kRowCost) *
                                     static_cast<std::uint64_t>(m_rowRepeat)
                               : 0;
        if (m_repeatedCells > kMaxRepeatedCells)
            fail("repeats rows and cells past " + std::to_string(kMaxRepeatedCells) +
                 " cells: not a design");
        // A row without kept cells skips the loop at once, so a long empty stretch only moves
        // m_row.
        for (long r = 0; r < m_rowRepeat && m_cellCount > 0; ++r) {
            for (std::size_t i = 0; i < m_cellCount; ++i)
                deliver(m_row + r, m_cells[i]);
        }
        m_row = std::min(m_row + m_rowRepeat, kRowsBound);
        m_cellCount = 0;
    }

    // Hands on one cell at each column it covers. A formula takes its stored result along where
    // its kind is a number, text or boolean, and is committed per column, as the position is set
    // anew each time.
    void deliver(long rowNumber, const OdsCell& cell) {
        const auto row = static_cast<orcus::spreadsheet::row_t>(rowNumber);
        for (long c = 0; c < cell.repeat; ++c) {
            const auto col =
                static_cast<orcus::spreadsheet::col_t>(std::min(cell.col + c, kRowsBound));
            if (cell.formula) {
                iface::import_formula* formula = m_sheet->get_formula();
                formula->set_position(row, col);
                if (cell.kind == OdsKind::Number)
                    formula->set_result_value(cell.number);
                else if (cell.kind == OdsKind::Text)
                    formula->set_result_string(cell.text);
                else if (cell.kind == OdsKind::Bool)
                    formula->set_result_bool(true);
                formula->commit();
                continue;
            }
            switch (cell.kind) {
                case OdsKind::Number:
                    m_sheet->set_value(row, col, cell.number);
                    break;
                case OdsKind::Text:
                    m_sheet->set_auto(row, col, cell.text);
                    break;
                case OdsKind::Bool:
                    m_sheet->set_bool(row, col, true);
                    break;
                case OdsKind::Date:
                    m_sheet->set_date_time(row, col, 0, 0, 0, 0, 0, 0.0);
                    break;
                case OdsKind::Blank:
                case OdsKind::FormulaWithoutValue:
                    break;
            }
        }
    }

    iface::import_factory& m_factory;
    // Null outside a sheet's table; rows and cells are ignored then, and a table started while it
    // is set counts as nested.
    iface::import_sheet* m_sheet = nullptr;
    std::size_t m_sheets = 0;
    long m_row = 0;
    long m_rowRepeat = 1;
    long m_col = 0;
    int m_skipDepth = 0;
    bool m_inCell = false;
    bool m_inText = false;
    int m_paragraphs = 0;
    OdsCell m_cell;
    std::vector<OdsCell> m_cells;  // the present row's; the first m_cellCount
    std::size_t m_cellCount = 0;
    std::uint64_t m_repeatedCells = 0;  // made by repeats so far
};

}  // namespace

void readOdsParts(const WorkbookArchive& archive, iface::import_factory& factory) {
    ContentHandler handler("content.xml", factory);
    streamPart(archive, "content.xml", handler);
    // Reached only when the whole part was read; an exception from the streaming leaves the
    // factory without this call.
    factory.finalize();
}

}  // namespace TessarelDesign

namespace TessarelDesign {

bool odsHasSheet(const WorkbookArchive& archive, std::string_view name) {
    const ZipEntry* entry = findEntry(archive.entries, "content.xml");
    if (entry == nullptr)
        return false;
    ZipPart part(archive, *entry);
    // The window keeps the end of the one before it, so that no name is cut.
    constexpr std::string_view kName = "table:name=";
    // Room for the attribute name, both quotes and the sheet name. A candidate too near the end to
    // be compared in full is at most keep - 1 bytes long, so the kept tail holds it whole for the
    // next round.
    const std::size_t keep = kName.size() + name.size() + 2;
    std::vector<char> window(std::size_t{256} << 10);
    std::size_t size = 0;
    for (;;) {
        const std::size_t got = part.read(window.data() + size, window.size() - size);
        if (got == 0)
            return false;
        size += got;
        const std::string_view text(window.data(), size);
        for (std::size_t at = text.find(kName); at != std::string_view::npos;
             at = text.find(kName, at + 1)) {
            const std::size_t value = at + kName.size() + 1;
            // Checked before any indexing, as it also covers the opening and closing quote; later
            // hits lie even nearer the end, so the search can stop.
            if (value + name.size() >= text.size())
                break;
            const char quote = text[value - 1];
            bool same = quote == '"' || quote == '\'';
            for (std::size_t i = 0; same && i < name.size(); ++i)
                same = (text[value + i] | 0x20) == name[i];
            // The same quote must follow directly, or "Plan" would match a sheet named "Plan2".
            if (same && text[value + name.size()] == quote)
                return true;
        }
        const std::size_t tail = std::min(size, keep);
        // After a short read the two ranges may overlap, which memcpy does not allow.
        std::memmove(window.data(), window.data() + size - tail, tail);
        size = tail;
    }
}

}  // namespace TessarelDesign
