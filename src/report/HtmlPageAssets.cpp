/*
 * Holds the fixed style and script that each report page embeds. In the browser the script parses
 * the page facts, then the row data from its second item on: items of two elements are errors,
 * longer ones are rows, with messages in an eleventh element. Both tables are filled by one paging
 * function, and a sort reorders an index list while the rows stay in place. The script runs as
 * soon as it is read, so the data blocks and tables must come before it, and its column list must
 * match the table head that HtmlReport writes.
 */
#include "HtmlPageAssets.h"

namespace TessarelImpl::report {

// Class names and ids here are shared with the markup in HtmlReport and with elements the script
// creates, so a rename has to reach all three. Cells in #rows are right-aligned by default because
// the script gives number cells no class; only name and text cells are turned left. In print the
// head stops being sticky and becomes a header group, which lets it repeat on each sheet. The raw
// string keeps the CSS backslash escapes intact, but the text must not contain a closing
// parenthesis directly followed by a double quote, which would end it.
const char* const kPageStyle = R"(<style>
:root{--ink:#1a202c;--muted:#5a6478;--line:#d9dee7;--accent:#2b6cb0;--bad:#b42318;--warn:#8a5a00}
*{box-sizing:border-box}
body{font-family:system-ui,sans-serif;color:var(--ink);margin:0 auto;max-width:1100px;padding:24px;line-height:1.4}
h1{font-size:1.6em;margin:0 0 .2em}
h2{font-size:1.2em;margin:1.6em 0 .5em;border-bottom:1px solid var(--line);padding-bottom:.2em}
.facts{display:grid;grid-template-columns:max-content 1fr;gap:2px 16px;margin:.6em 0;color:var(--muted)}
.facts dt{font-weight:600}.facts dd{margin:0;overflow-wrap:anywhere}
.hash{font-family:monospace;font-size:.9em}
.totals{display:flex;flex-wrap:wrap;gap:12px;margin:1em 0}
.figure{border:1px solid var(--line);border-radius:6px;padding:10px 16px;min-width:150px}
.figure .label{display:block;color:var(--muted);font-size:.85em}
.figure .value{display:block;font-size:1.5em;font-weight:600}
.status-ok{color:#2f6f3e}.status-bad{color:var(--bad)}
svg.chart{max-width:100%;height:auto;display:block}
table{border-collapse:collapse;width:100%;font-size:.9em}
th,td{padding:3px 8px;border-bottom:1px solid var(--line);text-align:left;white-space:nowrap}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
td.name{white-space:normal;overflow-wrap:anywhere}
#rows td{text-align:right;font-variant-numeric:tabular-nums}#rows td.name,#rows td.text{text-align:left}
thead th{background:#f2f4f8;position:sticky;top:0}
th.sortable{cursor:pointer;user-select:none}
th.sortable::after{content:" \2195";color:#a0a8b8}
th[aria-sort=ascending]::after{content:" \25B2";color:var(--ink)}
th[aria-sort=descending]::after{content:" \25BC";color:var(--ink)}
tr.has-messages td{background:#fff8e6}
.pager{display:flex;align-items:center;gap:8px;margin:.5em 0;color:var(--muted)}
.pager button{font:inherit;padding:2px 10px}
.error td.message{color:var(--bad)}.message-row td.message{color:var(--warn)}
footer{margin-top:2em;color:var(--muted);font-size:.85em}
@media print{
 body{max-width:none;padding:0;font-size:9pt}
 thead th{position:static}
 thead{display:table-header-group}
 tr,.figure,svg.chart{break-inside:avoid}
 section.chart{break-inside:avoid}
 th.sortable::after{content:""}
 .pager{display:none}
 a{color:inherit;text-decoration:none}
}
</style>
)";

// The page's data: #row-data holds the rows and errors as the run wrote them,
// #page-data what the run knew at its end. The row table shows a page of
// rows at a time, in the order of the clicked column (numbers as numbers,
// cells without one last; text in the reader's collation; a second click
// reverses); the messages table lists the errors, then the rows' messages.
// Every text goes in as text, never as markup. Numbers are shown as the
// program shows them.
const char* const kPageScript = R"(<script>
(function () {
  "use strict";
  var info = JSON.parse(document.getElementById("page-data").textContent), PAGE = info.pageRows;
  var items = JSON.parse(document.getElementById("row-data").textContent);
  var rows = [], notes = [], errors = [], errorTexts = [];
  for (var i = 1; i < items.length; ++i) {
    var item = items[i];
    if (item.length === 2) {
      var text = item[1];
      if (typeof text === "number") text = errorTexts[text];
      else if (errorTexts.length < info.errorTexts) errorTexts.push(text);
      errors.push(["", item[0], "", text]);
      continue;
    }
    rows.push(item);
    if (item.length > 10) item[10].forEach(function (m) { notes.push(["message-row", item[0], item[2], m]); });
  }
  items = null;

  function fixedExponent(text) { return text.replace(/e([+-])(\d)$/, "e$10$2"); }
  var PREFIXES = [[1, ""], [1e-3, "m"], [1e-6, "\u00b5"], [1e-9, "n"], [1e-12, "p"]];
  function quantity(v, unit) {
    if (v === null) return "n/a";
    if (v === 0) return "0 " + unit;
    var m = Math.abs(v);
    if (m < 0.9995e-12 || m >= 999999.5) return fixedExponent(v.toExponential(2)) + " " + unit;
    var p = 0;
    while (p + 1 < PREFIXES.length && m < PREFIXES[p][0]) ++p;
    for (;;) {
      var scaled = v / PREFIXES[p][0], shown = Math.abs(scaled);
      var text = scaled.toFixed(shown >= 100 ? 0 : shown >= 10 ? 1 : 2);
      if (p > 0 && Math.abs(parseFloat(text)) >= 1000) { --p; continue; }
      return text + " " + PREFIXES[p][1] + unit;
    }
  }
  function share(row) {
    var w = row[9];
    return info.totalW > 0 && w !== null ? w / info.totalW * 100 : null;
  }
  function percent(v) {
    if (v === null || !isFinite(v)) return "";
    var m = Math.abs(v);
    if (m !== 0 && (m < 1e-4 || m >= 1e15)) return fixedExponent(v.toExponential()) + " %";
    var text = v.toFixed(1);
    return (text === "-0.0" ? "0.0" : text) + " %";
  }
  function partOf(row) { return typeof row[1] === "number" ? info.part : row[1]; }

  /* The row table's columns: the value sorted by, the text shown, the cell's class. */
  function power(k) { return { value: function (r) { return r[k]; }, cls: null, sortKey: true, shown: function (r) { return quantity(r[k], "W"); } }; }
  var columns = [{ value: function (r) { return r[0]; } }];
  if (info.board) columns.push({ value: partOf, cls: "text" });
  columns.push({ value: function (r) { return r[2]; }, cls: "name" },
               { value: function (r) { return r[3]; } },
               { value: function (r) { return info.modes[r[4]] || ""; }, cls: "text" },
               power(5), power(6), power(7), power(8), power(9),
               { value: share, sortKey: true, shown: function (r) { return percent(share(r)); } });

  function cell(tr, text, cls, sortKey) {
    var td = document.createElement("td");
    if (cls) td.className = cls;
    if (sortKey !== undefined) td.setAttribute("data-sort", sortKey === null ? "" : String(sortKey));
    td.textContent = text;
    tr.appendChild(td);
  }

  /* A table whose body shows `count` rows a page at a time; fill(tr, i) makes the i-th. */
  function paged(table, count, fill) {
    var body = table.tBodies[0], start = 0, pager = null, label = null, buttons = [];
    function show() {
      var end = Math.min(count, start + PAGE), part = document.createDocumentFragment();
      for (var i = start; i < end; ++i) part.appendChild(fill(i));
      body.textContent = "";
      body.appendChild(part);
      if (!pager) return;
      label.textContent = "Rows " + (start + 1) + "\u2013" + end + " of " + count;
      buttons[0].disabled = buttons[1].disabled = start === 0;
      buttons[2].disabled = buttons[3].disabled = end >= count;
    }
    if (count > PAGE) {
      pager = document.createElement("div");
      pager.className = "pager";
      var last = Math.floor((count - 1) / PAGE) * PAGE;
      [["First", function () { return 0; }], ["Previous", function () { return Math.max(0, start - PAGE); }],
       ["Next", function () { return Math.min(last, start + PAGE); }], ["Last", function () { return last; }]]
        .forEach(function (b) {
          var button = document.createElement("button");
          button.type = "button";
          button.textContent = b[0];
          button.addEventListener("click", function () { start = b[1](); show(); });
          buttons.push(button);
          pager.appendChild(button);
        });
      label = document.createElement("span");
      pager.insertBefore(label, buttons[2]);
      table.parentNode.insertBefore(pager, table.nextSibling);
    }
    show();
    return { show: function () { start = 0; show(); } };
  }

  var rowTable = document.getElementById("rows");
  var order = rows.map(function (r, i) { return i; });
  var shownRows = paged(rowTable, rows.length, function (i) {
    var row = rows[order[i]], tr = document.createElement("tr");
    tr.setAttribute("data-line", String(row[0]));
    if (row.length > 10) tr.className = "has-messages";
    columns.forEach(function (c) {
      var value = c.value(row);
      cell(tr, c.shown ? c.shown(row) : value === null ? "" : String(value), c.cls, c.sortKey ? value : undefined);
    });
    return tr;
  });

  var collator = new Intl.Collator();
  var heads = rowTable.tHead.rows[0].cells, sorts = {};
  Array.prototype.forEach.call(heads, function (head, k) {
    head.classList.add("sortable");
    head.tabIndex = 0;
    function sort() {
      var ascending = head.getAttribute("aria-sort") !== "ascending";
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
      head.setAttribute("aria-sort", ascending ? "ascending" : "descending");
      var value = columns[k].value, keys = rows.map(value);
      if (head.classList.contains("num")) {
        order.sort(function (a, b) {
          var x = keys[a], y = keys[b], nx = x === null || isNaN(x), ny = y === null || isNaN(y);
          if (nx || ny) return nx - ny;  /* cells without a number last */
          return ascending ? x - y : y - x;
        });
      } else {
        order.sort(function (a, b) { return ascending ? collator.compare(keys[a], keys[b]) : collator.compare(keys[b], keys[a]); });
      }
      shownRows.show();
    }
    sorts[head.textContent.trim().toLowerCase().replace(/\s+/g, "-")] = sort;
    head.addEventListener("click", sort);
    head.addEventListener("keydown", function (e) { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sort(); } });
  });

  var messageTable = document.getElementById("messages");
  if (messageTable) {
    var messages = errors.concat(notes);
    paged(messageTable, messages.length, function (i) {
      var m = messages[i], tr = document.createElement("tr");
      tr.className = m[0] || "error";
      cell(tr, m[1] === null ? "" : String(m[1]), "num");
      cell(tr, m[2], "name");
      cell(tr, m[3], "message");
      return tr;
    });
  }

  /* A link may ask for an order: report.html#sort=total:desc */
  var asked = /^#sort=([a-z-]+)(:desc)?$/.exec(location.hash);
  if (asked && sorts[asked[1]]) { sorts[asked[1]](); if (asked[2]) sorts[asked[1]](); }
})();
</script>
)";

}  // namespace TessarelImpl::report
