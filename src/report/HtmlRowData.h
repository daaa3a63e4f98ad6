#pragma once

// The rows of the HTML report as its script reads them: one JSON array per
// item, in a fixed order of fields, streamed into the page while the run goes
// on. Every item is written as ",\n[...]" after the list of fields that opens
// the array, so that items follow each other without knowing which is first,
// and no item holds a line end of its own (strings escape it): a block of
// items splits at its line ends.
//
//   row:   [line, part, name, count, mode, perBramW, portAW, portBW, routingW, totalW
//           (, [message, ...])]
//   error: [line, message]  (line null when the problem has none)
//
// An error's message is its text, or the number of an earlier error's text
// when it is the same (the texts numbered in the order they first came, the
// first kErrorTexts of them): a design's bad rows tend to say one thing.
//
// `part` is 0 for a row on the run's part, else the part's name; `mode` is
// the mode's number (the page lists the names); a power that is not a number
// is null. Strings escape '<' so that no text can end the script element
// that holds them, and bytes that are not UTF-8 become U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

#include "tessarel/design/Estimator.h"

namespace TessarelImpl::report {

// Error texts that later errors may refer to by number.
inline constexpr int kErrorTexts = 4096;

// The array's first element: the names of a row's fields.
extern const char* const kRowDataFields;

// `text` as a JSON string for the page's data.
void appendDataString(std::string& out, std::string_view text);

// The item of an estimated row.
void appendRowItem(std::string& out, const TessarelDesign::RowResult& row);
// The item of a bad row or a design problem (kNoPosition: none), its message
// given as its text or (`text` -1) as the number of an earlier one.
void appendErrorItem(std::string& out, std::int64_t position, std::string_view message,
                     int text = -1);

// Of a row's item as appendRowItem() wrote it: the line and the name (the
// label of a bar); false when `item` is not one.
bool readRowItem(std::string_view item, std::int64_t& line, std::string& name);

}  // namespace TessarelImpl::report
