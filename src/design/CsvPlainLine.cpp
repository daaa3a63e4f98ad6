// Plain CSV lines read apart from the reader, on any thread.

#include <string>
#include <vector>

#include "CsvPlainLine.h"

namespace TessarelDesign {

bool readPlainCsvLine(const CsvColumns& columns, std::int64_t line, std::string_view text,
                      BramRow& row, std::vector<std::string>& problems) {
    problems.clear();
    row.reset();
    std::string error;
    return readPlainLine(columns, line, text, row, error,
                         [&](std::string_view message) { problems.emplace_back(message); });
}

}  // namespace TessarelDesign
