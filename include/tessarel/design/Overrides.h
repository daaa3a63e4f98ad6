#pragma once

/// @file
/// What-if without editing a design: fields set or scaled for every row
/// (`batch --set clock_a_mhz=250 --scale toggle=1.5`), and the Vccint by
/// value or by the part's range (`--vccint max`). The values are parsed once,
/// as a design's cells are, and applied to each row after the design's own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/design/Export.h"
#include "tessarel/design/Fields.h"

namespace TessarelDesign {

/// The what-if overrides of a run: sets and scales, parsed once and applied
/// to every row in the order given. apply() changes nothing in them, so one
/// set of overrides may serve the rows of several threads at once.
class TESSAREL_DESIGN_API Overrides {
public:
    /// "FIELD=VALUE": the field for every row. False with a message in `error`
    /// (out) for an unknown field or a value the field does not take.
    bool addSet(std::string_view assignment, std::string& error);
    /// "FIELD=FACTOR": multiplies a clock or a rate (the model's default when
    /// the row gives none). A scaled rate above 1.0 goes to the library as it
    /// is; the library applies its own fallback.
    bool addScale(std::string_view assignment, std::string& error);

    /// True when no set or scale was added.
    bool empty() const { return m_items.empty(); }
    /// Applies the sets and scales, in the order given.
    void apply(BramRow& row) const;
    /// One text per override, as given: "clock_a_mhz=250", "toggle x1.5".
    const std::vector<std::string>& descriptions() const { return m_descriptions; }

private:
    struct Item {
        Field field;
        bool scale;
        double factor;
    };
    std::vector<Item> m_items;
    BramRow m_values;  ///< the set fields' parsed values
    std::vector<std::string> m_descriptions;
};

/// "0.95", "min", "max" or "default" (letter case ignored); false with a
/// message in `error` (out).
TESSAREL_DESIGN_API bool parseVccintChoice(std::string_view text, VccintChoice& choice,
                                           std::string& error);
/// "min", "max", "default" or the number, for a summary.
TESSAREL_DESIGN_API std::string describeVccintChoice(const VccintChoice& choice);

}  // namespace TessarelDesign
