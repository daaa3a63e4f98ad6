#pragma once

/// @file
/// Why a BRAM draws what it draws: the terms of one calculation, as the
/// model's explainTotalPower gives them, each with its value and the formula
/// it feeds. The host shows them as text or as the "explain" JSON object.

#include <string>

#include "tessarel/PowerTerms.h"
#include "tessarel/design/Export.h"

namespace TessarelDesign {

/// Lines such as "  k(t)  0.98386...  toggle factor: ln(t + 1) x 0.33 + 0.85,
/// at most 1 (corvane5, corvane6)", per port, for the routing and the total.
TESSAREL_DESIGN_API void appendExplainText(std::string& out, const Tessarel::BramPowerTerms& terms);
/// `{"mode": ..., "portA": {...}, "portB": {...}, "routing": {...}, "totalW": ...}`.
TESSAREL_DESIGN_API void appendExplainJson(std::string& out, const Tessarel::BramPowerTerms& terms);

}  // namespace TessarelDesign
