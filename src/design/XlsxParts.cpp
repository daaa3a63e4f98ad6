/*
 * Reads the XML parts of an .xlsx archive and passes their contents to the spreadsheet import
 * interfaces. The relations and the list of sheets come first, since they tell which parts to
 * read. Shared strings and styles follow, because cells refer to both by index, and the sheets
 * come last, in the order the caller asks for. Each part has its own handler, which gathers
 * attributes and text between start and end events and hands on each item once it is complete.
 */
#include "XlsxParts.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "XmlPart.h"
#include "XmlStream.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

namespace {

namespace iface = orcus::spreadsheet::iface;

// The whole text must be a decimal number: "12" gives 12, while "12a", "-1", an empty text and a
// number too large give 0. Callers cannot tell these from a real 0, so it suits places where 0 is
// the default or is refused afterwards.
std::size_t parseIndex(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// xl/workbook.xml: the sheets' names and relation ids, in order.
class WorkbookHandler : public PartHandler {
public:
    using PartHandler::PartHandler;
    struct SheetEntry {
        std::string name;
        // Matched against the relations' ids later, which leads to the sheet's part.
        std::string relation;
    };
    std::vector<SheetEntry> sheets;

    void start_element(const orcus::sax::parser_element& element) {
        if (element.name == "sheet")
            sheets.push_back(
                {std::string(attributeValue("name")), std::string(attributeValue("id"))});
        doneWithAttributes();
    }
    void end_element(const orcus::sax::parser_element&) {}
    void characters(std::string_view, bool) {}
};

// xl/_rels/workbook.xml.rels: the parts by relation id.
class RelationsHandler : public PartHandler {
public:
    using PartHandler::PartHandler;
    struct Relation {
        std::string id;
        std::string type;
        std::string target;  // from the archive's root
    };
    std::vector<Relation> relations;

    void start_element(const orcus::sax::parser_element& element) {
        if (element.name == "Relationship") {
            std::string target(attributeValue("Target"));
            // A target with a leading slash counts from the archive's root, any other from the
            // workbook's folder: "/xl/styles.xml" and "styles.xml" both become "xl/styles.xml".
            if (!target.empty() && target.front() == '/')
                target.erase(0, 1);
            else
                target = "xl/" + target;
            std::string type(attributeValue("Type"));
            // Only the last segment of the type is kept, so a type ending in
            // "/relationships/styles" is found as "styles" whatever namespace comes before it.
            const std::size_t slash = type.rfind('/');
            relations.push_back({std::string(attributeValue("Id")),
                                 slash == std::string::npos ? type : type.substr(slash + 1),
                                 std::move(target)});
        }
        doneWithAttributes();
    }
    void end_element(const orcus::sax::parser_element&) {}
    void characters(std::string_view, bool) {}

    // The first relation of this type, or null when there is none. The pointer leads into
    // `relations` and holds only while no more are added.
    const Relation* ofType(std::string_view type) const {
        for (const Relation& relation : relations) {
            if (relation.type == type)
                return &relation;
        }
        return nullptr;
    }
    const Relation* byId(std::string_view id) const {
        for (const Relation& relation : relations) {
            if (relation.id == id)
                return &relation;
        }
        return nullptr;
    }
};

// xl/sharedStrings.xml: each <si>'s text (its runs' <t>, not the phonetic
// <rPh> ones) in order.
class SharedStringsHandler : public PartHandler {
public:
    SharedStringsHandler(std::string part, iface::import_shared_strings& strings)
        : PartHandler(std::move(part)), m_strings(strings) {}

    void start_element(const orcus::sax::parser_element& element) {
        if (element.name == "si") {
            m_text.clear();
            m_inItem = true;
        } else if (element.name == "rPh") {
            m_inPhonetic = true;
        } else if (element.name == "t") {
            // Both conditions matter: a <t> within <rPh> is a reading aid, and letting it in would
            // add its text to the string shown.
            m_inText = m_inItem && !m_inPhonetic;
        }
        doneWithAttributes();
    }
    void end_element(const orcus::sax::parser_element& element) {
        if (element.name == "si") {
            // Appended even when the text is empty, since cells name a string by its position and
            // a skipped one would shift all that follow.
            m_strings.append(m_text);
            m_inItem = false;
        } else if (element.name == "rPh") {
            m_inPhonetic = false;
        } else if (element.name == "t") {
            m_inText = false;
        }
    }
    void characters(std::string_view text, bool) {
        // The text of one item can come in several pieces, from several runs or from one run split
        // by the parser, so it is added to what is there.
        if (m_inText)
            appendCapped(m_text, text);
    }

private:
    iface::import_shared_strings& m_strings;
    std::string m_text;
    bool m_inItem = false;
    bool m_inPhonetic = false;
    bool m_inText = false;
};

// xl/styles.xml: the number formats and the cell formats that use them.
class StylesHandler : public PartHandler {
public:
    StylesHandler(std::string part, iface::import_styles& styles)
        : PartHandler(std::move(part)), m_styles(styles) {}

    void start_element(const orcus::sax::parser_element& element) {
        if (element.name == "numFmt") {
            // The identifier and the code must both be set before the commit, which stores them as
            // a pair.
            m_styles.set_number_format_identifier(parseIndex(attributeValue("numFmtId")));
            m_styles.set_number_format_code(attributeValue("formatCode"));
            m_styles.commit_number_format();
        } else if (element.name == "cellXfs") {
            // <xf> elements also occur under cellStyleXfs. A cell's "s" counts only those in
            // cellXfs, so counting the others would shift every index.
            m_inCellXfs = true;
        } else if (element.name == "xf" && m_inCellXfs) {
            m_styles.set_xf_number_format(parseIndex(attributeValue("numFmtId")));
            m_styles.commit_cell_xf();
        }
        doneWithAttributes();
    }
    void end_element(const orcus::sax::parser_element& element) {
        if (element.name == "cellXfs")
            m_inCellXfs = false;
    }
    void characters(std::string_view, bool) {}

private:
    iface::import_styles& m_styles;
    bool m_inCellXfs = false;
};

// A worksheet: its cells, each handed on at its end.
class SheetHandler : public PartHandler {
public:
    SheetHandler(std::string part, iface::import_sheet& sheet)
        : PartHandler(std::move(part)), m_sheet(sheet) {}

    // The attributes that rows and cells have ("r", "s" and "t") are kept
    // as they arrive, without a search through all of them.
    void attribute(const orcus::sax::parser_attribute& attribute) {
        if (attribute.name.size() != 1)
            return;
        const int slot = attribute.name[0] == 'r'   ? 0
                         : attribute.name[0] == 's' ? 1
                         : attribute.name[0] == 't' ? 2
                                                    : -1;
        if (slot < 0)
            return;
        std::string_view& value = m_attributes[slot];
        value = attribute.value;
        // A transient value lies in a buffer the parser may reuse before the element starts, so it
        // is copied and the view is pointed at the copy.
        if (attribute.transient) {
            m_storage[slot].assign(value.data(), value.size());
            value = m_storage[slot];
        }
    }

    void start_element(const orcus::sax::parser_element& element) {
        const std::string_view name = element.name;
        if (name == "c") {
            const std::string_view r = m_attributes[0];
            // A cell without "r" lies one column after the cell before it in the present row;
            // m_col is -1 at the start of a row, so the first such cell gets column 0.
            long row = m_row;
            long col = m_col + 1;
            if (!r.empty() && !cellOfRow(r, row, col))
                fail("has a cell named '" + std::string(r.substr(0, 32)) + "', which is no cell");
            m_cellRow = row;
            m_col = col;
            m_type = typeOf(m_attributes[2]);
            const std::string_view format = m_attributes[1];
            m_format = format.empty() ? 0 : parseIndex(format);
            m_hasFormula = false;
            m_hasValue = false;
            m_value.clear();
        } else if (name == "v") {
            m_hasValue = true;
            m_inText = true;
        } else if (name == "row") {
            const std::string_view r = m_attributes[0];
            // Rows are counted from 0 here and from 1 in the file: "5" becomes 4, and a row
            // without "r" follows the one before. An "r" of "0" or one that is no number gives -1
            // and is refused below.
            m_row = r.empty() ? m_row + 1 : static_cast<long>(parseIndex(r)) - 1;
            if (m_row < 0)
                fail("has a row without a number");
            m_col = -1;
            // Kept as written so that cellOfRow can compare bytes. A name of 16 bytes or more is
            // not kept; its length of 0 turns the shortcut off.
            m_rowNameBytes = r.size() < sizeof m_rowName ? r.size() : 0;
            if (m_rowNameBytes > 0)
                std::memcpy(m_rowName, r.data(), m_rowNameBytes);
        } else if (name == "f") {
            // Only the presence of a formula is noted. Its text is not collected, as m_inText
            // stays false.
            m_hasFormula = true;
        } else if (name == "t" && m_type == Type::Inline) {
            m_hasValue = true;
            m_inText = true;
        }
        // Attributes arrive before the start of their element, so they are cleared after every
        // element, used or not; otherwise a cell without "s" would take the one of an earlier
        // element.
        m_attributes[0] = m_attributes[1] = m_attributes[2] = {};
    }
    void end_element(const orcus::sax::parser_element& element) {
        const std::string_view name = element.name;
        if (name == "v" || name == "t")
            m_inText = false;
        else if (name == "c")
            endCell();
    }
    void characters(std::string_view text, bool) {
        if (m_inText)
            appendCapped(m_value, text);
    }

private:
    // The cell named `r`: most name a column of the present row, as
    // written in its "r" (then only the column's letters are read).
    bool cellOfRow(std::string_view r, long& row, long& col) const {
        long c = 0;
        std::size_t i = 0;
        for (; i < r.size() && i < 4; ++i) {
            const unsigned upper = static_cast<unsigned>(r[i] & ~0x20) - 'A';
            if (upper > 'Z' - 'A')
                break;
            c = c * 26 + static_cast<long>(upper) + 1;
        }
        // In the row named "12", the cell "AB12" gives A = 1, then 1 * 26 + 2 = 28, hence column
        // 27 counted from 0. The rest equals the row's name, so its digits need no parsing. Any
        // other form, such as one with '$' or another row, goes to parseCellReference.
        if (i > 0 && m_rowNameBytes > 0 && r.size() - i == m_rowNameBytes &&
            std::memcmp(r.data() + i, m_rowName, m_rowNameBytes) == 0) {
            row = m_row;
            col = c - 1;
            return true;
        }
        return parseCellReference(r, row, col);
    }

    // A cell's type ("t"): a number unless it says otherwise.
    enum class Type { Number, Shared, Inline, Formula, Bool, Date, Error };
    static Type typeOf(std::string_view t) {
        if (t.empty() || t == "n")
            return Type::Number;
        if (t == "s")
            return Type::Shared;
        if (t == "inlineStr")
            return Type::Inline;
        if (t == "str")
            return Type::Formula;
        if (t == "b")
            return Type::Bool;
        if (t == "d")
            return Type::Date;
        if (t == "e")
            return Type::Error;
        return Type::Number;
    }

    // Reports the cell once its value and formula are complete. A formula goes through the formula
    // interface, with position and result set before the commit; a plain value goes straight to
    // the sheet by its type.
    void endCell() {
        const auto row = static_cast<orcus::spreadsheet::row_t>(m_cellRow);
        const auto col = static_cast<orcus::spreadsheet::col_t>(m_col);
        if (m_hasFormula) {
            iface::import_formula* formula = m_sheet.get_formula();
            formula->set_position(row, col);
            // A formula stored without a result is still committed, with its position alone. Empty
            // text must not reach number(), which would refuse it.
            if (m_hasValue && !m_value.empty()) {
                if (m_type == Type::Formula || m_type == Type::Shared || m_type == Type::Error)
                    formula->set_result_string(m_value);
                else if (m_type == Type::Bool)
                    formula->set_result_bool(m_value == "1");
                else
                    formula->set_result_value(number());
            }
            formula->commit();
        } else if (!m_hasValue) {
            return;  // a blank cell (with a format, say)
        } else if (m_type == Type::Shared) {
            // The value is an index into the shared strings, not the text itself, which is why
            // they are read before any sheet.
            m_sheet.set_string(row, col, parseIndex(m_value));
        } else if (m_type == Type::Inline || m_type == Type::Formula) {
            // Here the value is the text itself, so it cannot go through set_string, which takes
            // an index.
            m_sheet.set_auto(row, col, m_value);
        } else if (m_type == Type::Bool) {
            m_sheet.set_bool(row, col, m_value == "1");
        } else if (m_type == Type::Date) {
            m_sheet.set_date_time(row, col, 0, 0, 0, 0, 0, 0.0);
        } else if (m_type == Type::Error) {
            m_sheet.set_auto(row, col, m_value);
        } else if (!m_value.empty()) {
            m_sheet.set_value(row, col, number());
        }
        // The format follows the value, so the receiver has the number before it learns whether it
        // shows a date. Format 0, which also stands for a missing "s", is not reported.
        if (m_format != 0)
            m_sheet.set_format(row, col, m_format);
    }
    // The value as the number the cell holds (never through a locale).
    double number() const {
        double value = 0.0;
        // The message quotes at most 32 characters, which keeps it short when a cell holds a long
        // text.
        if (!readNumber(m_value, value))
            fail("holds the number '" + m_value.substr(0, 32) + "', which is none");
        return value;
    }

    iface::import_sheet& m_sheet;
    std::string_view m_attributes[3];  // "r", "s", "t" of the element that starts
    std::string m_storage[3];          // of those decoded from entities
    // Starts at -1 so that a first row without a number becomes row 0.
    long m_row = -1;
    char m_rowName[16] = {};  // the present row's "r", when it has one that fits
    std::size_t m_rowNameBytes = 0;
    // Kept apart from m_row because a cell's own "r" may name another row.
    long m_cellRow = 0;
    long m_col = -1;
    Type m_type = Type::Number;
    std::size_t m_format = 0;
    bool m_hasFormula = false;
    bool m_hasValue = false;
    bool m_inText = false;
    std::string m_value;
};

}  // namespace

// Reads a reference such as "AB12" or "$AB$12", both row 11 and column 27 counted from 0. The
// letters, the digits and the end of the text must follow each other with nothing between but the
// optional '$', and row 0 is refused. `row` and `col` are set only on success.
bool parseCellReference(std::string_view text, long& row, long& col) {
    const char* p = text.data();
    const char* const end = p + text.size();
    long c = 0;
    long r = 0;
    if (p < end && *p == '$')
        ++p;
    const char* const letters = p;
    // At most four letters and nine digits are taken, so neither number can overflow a 32-bit
    // long. A fifth letter or a tenth digit is left over and makes the reference fail below.
    for (; p < end && p - letters < 4; ++p) {
        // Clearing bit 0x20 makes a letter upper case. Characters below 'A' wrap round to a large
        // unsigned number, so the one comparison refuses those on either side of the alphabet.
        const unsigned upper = static_cast<unsigned>(*p & ~0x20) - 'A';
        if (upper > 'Z' - 'A')
            break;
        c = c * 26 + static_cast<long>(upper) + 1;
    }
    if (p == letters)
        return false;
    if (p < end && *p == '$')
        ++p;
    const char* const digits = p;
    for (; p < end && p - digits < 9; ++p) {
        const unsigned digit = static_cast<unsigned>(*p) - '0';
        if (digit > 9)
            break;
        r = r * 10 + static_cast<long>(digit);
    }
    if (p == digits || p != end || r == 0)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

void readXlsxParts(const WorkbookArchive& archive, iface::import_factory& factory,
                   const SheetOrder& order) {
    // Shared by the parsePart calls below; the shared strings and the sheets go through
    // streamPart, which takes no buffer.
    std::string buffer;

    RelationsHandler relations("xl/_rels/workbook.xml.rels");
    parsePart(archive, "xl/_rels/workbook.xml.rels", relations, buffer);
    WorkbookHandler workbook("xl/workbook.xml");
    parsePart(archive, "xl/workbook.xml", workbook, buffer);

    // A workbook without shared strings holds no string cells but inline
    // ones: a cell that names a shared string is then reported by the sheet.
    if (const auto* strings = relations.ofType("sharedStrings")) {
        SharedStringsHandler handler(strings->target, *factory.get_shared_strings());
        streamPart(archive, strings->target, handler);
    }
    if (const auto* styles = relations.ofType("styles")) {
        StylesHandler handler(styles->target, *factory.get_styles());
        parsePart(archive, styles->target, handler, buffer);
    }
    std::vector<std::pair<iface::import_sheet*, std::string>> sheets;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto& entry = workbook.sheets[i];
        // Every sheet is appended, even one that is not read afterwards, so its index stays its
        // position in the workbook. A null result, a relation that is not found or one that is no
        // worksheet, such as a chart sheet, keeps it out of the reading below.
        iface::import_sheet* sheet =
            factory.append_sheet(static_cast<orcus::spreadsheet::sheet_t>(i), entry.name);
        const auto* relation = relations.byId(entry.relation);
        if (sheet != nullptr && relation != nullptr && relation->type == "worksheet")
            sheets.emplace_back(sheet, relation->target);
    }
    for (const auto& [sheet, part] : sheets) {
        // Without order.first no sheet is read here and the loop further down takes them all. It
        // is asked again there, so it must give the same answer for a sheet both times, or that
        // sheet would be read twice or not at all.
        if (order.first && order.first(sheet)) {
            SheetHandler handler(part, *sheet);
            streamPart(archive, part, handler);
        }
    }
    // Called once when set, even if no sheet was read before it.
    if (order.between)
        order.between();
    for (const auto& [sheet, part] : sheets) {
        if (order.first && order.first(sheet))
            continue;
        SheetHandler handler(part, *sheet);
        streamPart(archive, part, handler);
    }
    // Comes after the last sheet, when no more cells will follow.
    factory.finalize();
}

}  // namespace TessarelDesign
