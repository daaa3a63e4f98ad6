#pragma once

// The workbook side of the design reader: an .xlsx or .ods workbook, one of
// whose sheets holds the design as a CSV design would (a header row, then a
// row per group of identical BRAMs). The cells reach the sink row by row as
// the workbook's parser hands them over; only the present row is kept.

#include <string>
#include <string_view>

#include "tessarel/design/Reader.h"

namespace TessarelDesign {

// Reads the workbook `bytes` (the whole file) into `sink`; `sheet` names the
// sheet, by name or by 1-based number, or is empty for the first sheet
// whose header names at least two design columns. `mapped`: the bytes are
// a read-only mapping of the file, whose pages may be given back as they
// are read.
ReadResult readWorkbookDesign(std::string_view bytes, std::string_view sheet, DesignSink& sink,
                              bool mapped = false);

}  // namespace TessarelDesign
