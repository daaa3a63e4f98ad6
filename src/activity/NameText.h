#pragma once

// Small text helpers of the activity readers: names compared without letter
// case, bit ranges and Verilog's escape.

#include <string>
#include <string_view>
#include <vector>

#include "tessarel/text/AsciiText.h"

namespace TessarelActivity {

// Spaces and tabs, and the carriage return of a line that ends in CR LF.
inline std::string_view trimBlanks(std::string_view text) {
    return TessarelText::trimAny(text, " \t\r");
}

using TessarelText::lowerCase;

// "din_a[7:0]" is "din_a"; an escaped name loses its backslash.
inline std::string_view withoutBitRange(std::string_view name) {
    if (!name.empty() && name.front() == '\\')
        name.remove_prefix(1);
    const std::size_t bracket = name.find('[');
    if (bracket != std::string_view::npos && bracket > 0 && name.back() == ']')
        name = name.substr(0, bracket);
    return trimBlanks(name);
}

// The scope names of a hierarchical path ("tb.dut/ram", "tb.\a.b .ram"): '.'
// and '/' separate them; an escaped name runs from its backslash to the next
// blank. Lower case, without the escape.
std::vector<std::string> splitInstancePath(std::string_view path);

// The key under which the readers look a scope up: its names lower-cased,
// each ended by a byte that no name holds.
inline constexpr char kScopeEnd = '\x1f';
std::string scopeKey(const std::vector<std::string>& names);

}  // namespace TessarelActivity
