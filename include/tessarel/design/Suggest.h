#pragma once

/// @file
/// "Did you mean": the known names nearest to a name that was not found,
/// by edit distance with ASCII letter case ignored.

#include <string>
#include <string_view>
#include <vector>

#include "tessarel/design/Export.h"

namespace TessarelDesign {

/// Edits (insert, delete, replace one character) from `a` to `b`, letter
/// case ignored.
TESSAREL_DESIGN_API std::size_t editDistance(std::string_view a, std::string_view b);

/// The candidate nearest to `name` when it is near enough to be a slip (a
/// third of the name's length, at least 1 edit; a swap of neighbours is one)
/// and no other is as near, else empty.
TESSAREL_DESIGN_API std::string nearestName(std::string_view name,
                                            const std::vector<std::string_view>& candidates);

/// The candidates that begin with `name` or are a slip away from it, in
/// their order, at most `limit`.
TESSAREL_DESIGN_API std::vector<std::string> nearNames(
    std::string_view name, const std::vector<std::string_view>& candidates, std::size_t limit = 8);

/// " (did you mean 'x'?)" for the nearest candidate, else "".
TESSAREL_DESIGN_API std::string didYouMean(std::string_view name,
                                           const std::vector<std::string_view>& candidates);

}  // namespace TessarelDesign
