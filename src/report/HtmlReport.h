#pragma once

// The HTML report of a design: one self-contained page (inline CSS and SVG,
// a few lines of script to sort the row table, nothing fetched) made from the
// JSON document of `tessarel batch`, so that page and JSON output cannot
// disagree. It shows the part(s), family, Vccint, the device data's
// fingerprint, date and version; the totals in W and A; a bar chart per mode
// (per part and mode for a board of several parts); the ten rows drawing
// most; every row; the messages and errors with their lines.
//
// Elements that scripts and tests read: #total-w (data-w: the total in W as
// the JSON holds it), #total-a (data-a), .bar (data-label, data-value) in
// #by-mode and #top-rows, and #rows tbody tr (data-line) with one td per
// column (data-sort: the value sorted by).

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace TessarelImpl::report {

struct HtmlReportInfo {
    std::string design;     // the design file as given
    std::string generated;  // "2026-12-24 05:30 UTC"
};

// The page; `batch` is a document of `tessarel batch --format json`.
std::string renderHtmlReport(const nlohmann::json& batch, const HtmlReportInfo& info);

// The same page, from such a document in `json` (read from its start) to
// `out`. The rows are not held in memory: however long the design, memory
// stays flat. False with the reason in `error` (out).
bool writeHtmlReport(std::FILE* json, std::FILE* out, const HtmlReportInfo& info,
                     std::string& error);

// Now in UTC as "YYYY-MM-DD HH:MM UTC", or the time of SOURCE_DATE_EPOCH
// when that is set (reproducible reports).
std::string reportDate();

}  // namespace TessarelImpl::report
