#pragma once

// The parts of an .xlsx workbook, inflated from the archive (ZipPart) and
// parsed with the import library's SAX parser (the small ones, whole) or as
// they are inflated (the sheets and the shared strings, XmlStream), handed
// to an import factory's interfaces as cells, in the order of the sheet: the workbook's sheets and
// their relations, the shared strings, the number formats of the cell formats, then each sheet's
// cells. Inline strings, formula results and relation targets of either spelling (relative or from
// the archive's root) are read as the file holds them. A part that declares a DTD is refused: no
// entity is ever expanded.

#include <orcus/spreadsheet/import_interface.hpp>

#include <functional>
#include <string_view>
#include <vector>

#include "ZipPart.h"

namespace TessarelDesign {

// The order in which the sheets are read: the one that `first` picks (if
// any) before the others, `between` called after it (or before the others
// when none is picked).
struct SheetOrder {
    std::function<bool(const orcus::spreadsheet::iface::import_sheet*)> first;
    std::function<void()> between;
};

// Reads the xlsx workbook `archive` into `factory`, its sheets in `order`;
// throws std::runtime_error with a message for people when the workbook
// cannot be read, and passes on what the factory's interfaces throw.
void readXlsxParts(const WorkbookArchive& archive,
                   orcus::spreadsheet::iface::import_factory& factory, const SheetOrder& order);

// The 0-based row and column of a cell reference such as "C7" or "$AB$12";
// false when `text` is none.
bool parseCellReference(std::string_view text, long& row, long& col);

}  // namespace TessarelDesign
