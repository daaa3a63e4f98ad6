#pragma once

/// @file
/// Reads logical memories for the planner, CSV (a header row, then one row
/// per memory) or JSON (an array of memory objects, or {"part": ...,
/// "memories": [...]}), as forgiving as the design readers: column names
/// ignore letter case and surrounding blanks, ';' or tab separators, clocks
/// with units, rates as percentages. The columns are `name`, `depth` (words;
/// "4Ki" and "4K" are 4096), `width` (bits), `kind` (single-port, simple
/// dual-port, true dual-port or FIFO; single-port when omitted) and the
/// design fields of the ports (clock_a_mhz, enable_a, write_rate_a, ...,
/// toggle, ecc, part). A bad row is reported with its position and left out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/design/Export.h"
#include "tessarel/design/Planner.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

/// What was read.
struct MemoriesInput {
    std::vector<LogicalMemory> memories;  ///< the good rows, in order
    std::optional<std::string> part;      ///< the part that a JSON file names
    std::vector<std::string> problems;    ///< "mem.csv:3: depth 'x' is not a whole number"
    bool usable = true;                   ///< false: nothing could be read (see error)
    std::string error;                    ///< why nothing could be read; "" when usable
};

/// Reads memories held in memory; `label` names them in problems.
TESSAREL_DESIGN_API MemoriesInput readMemoriesText(std::string_view text, DesignFormat format,
                                                   std::string_view label);
/// Reads a file ("-" for standard input), CSV or JSON as detectDesignFormat() says.
TESSAREL_DESIGN_API MemoriesInput readMemoriesFile(const std::string& path);

}  // namespace TessarelDesign
