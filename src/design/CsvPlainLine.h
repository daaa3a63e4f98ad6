#pragma once

// One line of a CSV design that holds no quote character, read without the
// RFC 4180 parser: by the reader itself, or by whoever it hands such lines to
// (readPlainCsvLine).

#include <cstdint>
#include <string>
#include <string_view>

#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

inline std::string fieldCountMessage(std::size_t fields, std::size_t columns) {
    return std::to_string(fields) + (fields == 1 ? " field" : " fields") +
           " where the header has " + std::to_string(columns);
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One line without a quote character after the header, as libcsv would give
// its fields (separated by commas, blanks and tabs around them dropped, an
// empty one no value, none at all on a blank line), to `problem` and `row`.
template <typename Problem>
bool readPlainLine(const CsvColumns& columns, std::int64_t line, std::string_view text,
                   BramRow& row, std::string& error, Problem&& problem) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && isBlank(*p))
        ++p;
    if (p == end) {
        problem("empty line");
        return false;
    }
    std::size_t index = 0;
    bool bad = false;
    bool hasMode = false;
    bool hasValue = false;
    for (;;) {
        // Cells are short: a plain loop finds the comma sooner than memchr.
        const char* comma = p;
        while (comma < end && *comma != ',')
            ++comma;
        if (comma == end)
            comma = nullptr;
        const char* last = comma != nullptr ? comma : end;
        while (last > p && isBlank(last[-1]))
            --last;
        if (last > p) {
            hasValue = true;
            if (index < columns.size() && columns[index]) {
                const Field field = *columns[index];
                if (!setFieldFromText(row, field,
                                      std::string_view(p, static_cast<std::size_t>(last - p)),
                                      error)) {
                    problem(error);
                    bad = true;
                } else if (field == Field::Mode) {
                    hasMode = true;
                }
            }
        }
        ++index;
        if (comma == nullptr)
            break;
        p = comma + 1;
        while (p < end && isBlank(*p))
            ++p;
    }
    if (!hasValue) {
        problem("empty row: no cell has a value");
        return false;
    }
    if (index != columns.size()) {
        problem(fieldCountMessage(index, columns.size()));
        bad = true;
    }
    if (!hasMode && !bad) {
        problem("mode is required");
        bad = true;
    }
    if (bad)
        return false;
    if (row.name.empty()) {
        row.name = "row";
        appendInteger(row.name, line);
    }
    return true;
}

}  // namespace TessarelDesign
