#pragma once

// What every HTML report holds the same: its styles, and the script that
// builds the row table and the messages table from the page's data (see
// HtmlRowData.h), a page of rows at a time, and sorts them.

namespace TessarelImpl::report {

extern const char* const kPageStyle;   // a <style> element
extern const char* const kPageScript;  // a <script> element, last in the body

// Rows of a table shown at once; more are reached through its pager.
inline constexpr int kRowsPerPage = 500;

}  // namespace TessarelImpl::report
