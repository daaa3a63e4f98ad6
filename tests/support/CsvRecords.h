#pragma once

// A strict reader of comma-separated text as the common convention has it
// (fields in double quotes may hold commas, quotes doubled, CR and LF; a
// record ends with LF or CR LF outside quotes), for tests that read back what
// a writer wrote by a path of their own. Throws on text that no writer
// should make: a quote inside an unquoted field, or text after a closing
// quote.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TessarelImpl::test {

inline std::vector<std::vector<std::string>> csvRecords(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    throw std::runtime_error("unterminated quoted field");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                throw std::runtime_error("text after a closing quote: " + field);
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                if (text[i] == '"')
                    throw std::runtime_error("a quote in an unquoted field: " + field);
                field += text[i++];
            }
        }
        record.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            if (i == text.size())
                record.emplace_back();
            continue;
        }
        if (i < text.size() && text[i] == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n')
                throw std::runtime_error("a bare CR outside quotes");
            ++i;
        }
        ++i;  // the LF, or the end
        records.push_back(std::move(record));
        record.clear();
    }
    return records;
}

}  // namespace TessarelImpl::test
