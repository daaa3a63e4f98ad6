#pragma once

/// @file
/// libTessarelDesign: what every front end of libTessarel shares about a
/// design's block RAMs. Link Tessarel::Design (CMake) and include this header.
///
///   design/Fields.h      the design fields: one column table of names,
///                        defaults, help and parsing, and the row they fill
///   design/Reader.h      streaming CSV and JSON design readers
///   design/Estimator.h   one part's environment and models; estimates a row
///                        into a result with the library's messages
///   design/Writers.h     results, the per-mode summary, and the text, CSV
///                        and JSON writers
///   design/Reports.h     one estimate and the parts listing as text or JSON
///   design/Formatting.h  numbers, JSON strings, CSV fields, powers for people
///   design/Pipeline.h    the run of a design: read, estimated on N threads,
///                        results in the design's order to one sink; the part
///                        and Vccint of every row, messages and status
///   design/Explain.h     the terms of one calculation, as text or JSON
///   design/Overrides.h   what-if: fields set or scaled for every row, Vccint
///   design/Suggest.h     "did you mean": the known names nearest to a name
///
/// Everything lives in namespace TessarelDesign. An Estimator captures the
/// library's messages on the thread that calls it; estimators may work on
/// different threads at once.

#include "tessarel/design/Estimator.h"
#include "tessarel/design/Explain.h"
#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Overrides.h"
#include "tessarel/design/Pipeline.h"
#include "tessarel/design/Reader.h"
#include "tessarel/design/Reports.h"
#include "tessarel/design/Suggest.h"
#include "tessarel/design/Writers.h"
