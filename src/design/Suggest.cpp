/*
 * Finds the known names closest to one that matched nothing, for use in messages. editDistance
 * counts the edits between two names without regard to ASCII case, and slipLimit sets how many
 * still pass for a slip. nearestName gives the one clear winner and didYouMean wraps it as a hint,
 * while nearNames lists several and also takes names that begin with the given text. No state is
 * kept between calls.
 */
#include "tessarel/design/Suggest.h"

#include <algorithm>

#include "tessarel/design/Formatting.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelDesign {

namespace {

using TessarelText::lowerAscii;

// A third of the length, but at least one edit: 4 letters allow 1, 9 letters allow 3.
std::size_t slipLimit(std::string_view name) { return std::max<std::size_t>(1, name.size() / 3); }

// An empty prefix would match each candidate, so it counts as no match.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && TessarelText::startsWithIgnoringCase(text, prefix);
}

}  // namespace

// `d[i * width + j]` holds the distance between the first i characters of `a` and the first j of
// `b`; row 0 and column 0 are pure insertions or deletions.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Optimal string alignment: also one edit for two neighbours swapped.
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * width);
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i * width] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lowerAscii(a[i - 1]) == lowerAscii(b[j - 1]);
            std::size_t best = std::min({d[(i - 1) * width + j - 1] + (same ? 0 : 1),
                                         d[(i - 1) * width + j] + 1, d[i * width + j - 1] + 1});
            // "prat" against "part" meets this at i = 3, j = 3 and costs 1, where two replacements
            // would cost 2.
            if (i > 1 && j > 1 && lowerAscii(a[i - 1]) == lowerAscii(b[j - 2]) &&
                lowerAscii(a[i - 2]) == lowerAscii(b[j - 1]))
                best = std::min(best, d[(i - 2) * width + j - 2] + 1);
            d[i * width + j] = best;
        }
    }
    return d[a.size() * width + b.size()];
}

// Returns an empty string when nothing is within the limit or the nearest distance is shared. A
// candidate listed twice ties with itself.
std::string nearestName(std::string_view name, const std::vector<std::string_view>& candidates) {
    // Only a clear nearest: two names as near say nothing about which was meant.
    std::size_t best = slipLimit(name) + 1;
    std::string_view found;
    bool tie = false;
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = editDistance(name, candidate);
        // A strictly nearer name also clears a tie found at a larger distance.
        if (distance < best) {
            best = distance;
            found = candidate;
            tie = false;
        } else if (distance == best && !found.empty()) {
            tie = true;
        }
    }
    return tie ? std::string() : std::string(found);
}

// Keeps the order of the candidates, not that of their distance, and stops once `limit` names are
// found.
std::vector<std::string> nearNames(std::string_view name,
                                   const std::vector<std::string_view>& candidates,
                                   std::size_t limit) {
    std::vector<std::string> near;
    for (const std::string_view candidate : candidates) {
        if (near.size() >= limit)
            break;
        if (startsWithFolded(candidate, name) || editDistance(name, candidate) <= slipLimit(name)) {
            near.emplace_back(candidate);
        }
    }
    return near;
}

// The hint starts with a space, so it can be appended straight to a message, and is empty when
// there is nothing to suggest.
std::string didYouMean(std::string_view name, const std::vector<std::string_view>& candidates) {
    const std::string nearest = nearestName(name, candidates);
    return nearest.empty() ? std::string() : " (did you mean " + quoteForMessage(nearest) + "?)";
}

}  // namespace TessarelDesign
