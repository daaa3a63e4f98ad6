#pragma once

// The cells of an .ods workbook (its content.xml), parsed as it is inflated
// (XmlStream) and handed to an import factory's interfaces in the order of
// the sheet, formulas by their kept values at
// their place: repeated rows and cells as the count they declare (without a
// step per empty one), covered (merged) cells as blank, typed values
// (float, percentage, currency) as the numbers of office:value.

#include <orcus/spreadsheet/import_interface.hpp>

#include <string_view>
#include <vector>

#include "ZipPart.h"

namespace TessarelDesign {

// Reads the ods workbook `archive` into `factory`; throws
// std::runtime_error with a message for people when the workbook cannot be
// read, and passes on what the factory's interfaces throw.
void readOdsParts(const WorkbookArchive& archive,
                  orcus::spreadsheet::iface::import_factory& factory);

// Whether the ods workbook `archive` has a sheet named `name` (in any letter
// case; `name` in lower case): a look at the names in its content.xml
// without parsing it.
bool odsHasSheet(const WorkbookArchive& archive, std::string_view name);

}  // namespace TessarelDesign
