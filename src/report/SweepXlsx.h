#pragma once

// `tessarel sweep --format xlsx`: the sweep's table (as its CSV output has
// it, numbers as numbers) on a sheet "Sweep", and a native line chart of the
// total power over the x field, one line per curve.

#include <cstdio>
#include <string>

#include "Sweep.h"

namespace TessarelImpl::report {

// Writes the workbook of `sweep` to `out`; false with the reason in `error`
// (out) when it cannot be made.
bool writeSweepXlsx(const SweepResult& sweep, std::FILE* out, std::string& error);

}  // namespace TessarelImpl::report
