#pragma once

/// @file
/// The outputs of one estimate and of a parts listing, as text appended to a
/// string; the caller writes it where it likes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/DeviceDatabase.h"
#include "tessarel/design/Estimator.h"
#include "tessarel/design/Export.h"

namespace TessarelDesign {

/// One BRAM estimated on one part.
struct EstimateReport {
    std::string_view part;                       ///< as the device file spells it
    std::string_view family;                     ///< the part's family
    double vccint = 0.0;                         ///< V
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the BRAM's mode
    BramPower power;                             ///< one instance
    std::string_view messages;                   ///< what the library printed for the estimate
    const std::string* report = nullptr;         ///< the model's own report, when asked for
    std::string_view source;                     ///< JSON object for "source"; empty: none
    std::string_view notes;  ///< the host's notes, one a line ("neither port is clocked ...")
    const Tessarel::BramPowerTerms* explain = nullptr;  ///< the terms (--explain), or null
};

/// "Part  P (F), Vccint 1 V", the mode and the powers aligned on their numbers.
TESSAREL_DESIGN_API void appendEstimateText(std::string& out, const EstimateReport& estimate);
/// One JSON object with the fields of a batch row ("line" and "name" null).
TESSAREL_DESIGN_API void appendEstimateJson(std::string& out, const EstimateReport& estimate);

/// The parts that the device path serves, in search order; with `family`,
/// those whose family contains it (ASCII letter case ignored).
TESSAREL_DESIGN_API std::vector<TessarelDeviceDb::PartInfo> listParts(
    const std::optional<std::string>& family);

/// The parts of the device path: an aligned table with a title row, or a
/// JSON array of {"part", "family", "device", "speedGrade", "file"}.
TESSAREL_DESIGN_API void appendPartsText(std::string& out,
                                         const std::vector<TessarelDeviceDb::PartInfo>& parts);
/// The JSON array of appendPartsText()'s description.
TESSAREL_DESIGN_API void appendPartsJson(std::string& out,
                                         const std::vector<TessarelDeviceDb::PartInfo>& parts);

}  // namespace TessarelDesign
