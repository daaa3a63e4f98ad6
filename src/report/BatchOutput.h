#pragma once

// What a diff reads from one output of `tessarel batch --format json`, in a
// compact form: per row its line, count, power, name and mode as numbers and
// offsets; the names in one byte arena, the modes and error messages once
// each. A row costs a few words beside its name, whatever the output holds.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Fingerprint.h"

namespace TessarelImpl::report {

// One copy of each distinct text, told by its index.
class TextTable {
public:
    std::uint32_t add(std::string_view text);
    const std::string& operator[](std::uint32_t index) const { return m_texts[index]; }
    std::size_t size() const { return m_texts.size(); }
    // Frees the index once nothing more is added.
    void seal() { m_index = {}; }

private:
    std::deque<std::string> m_texts;  // stable, so that the index can view them
    std::unordered_map<std::string_view, std::uint32_t> m_index;
};

struct BatchRow {
    std::int64_t line = 0;  // CSV line or JSON index
    std::int64_t count = 0;
    double totalW = 0.0;  // the row's count times one BRAM's power
    // The name ends here in BatchOutput::names and starts where the previous
    // row's ends.
    std::uint64_t nameEnd = 0;
    std::uint32_t mode = 0;    // in BatchOutput::modes
    std::size_t nameHash = 0;  // std::hash of the name, made as the row is read
};

struct BatchError {
    std::optional<std::int64_t> line;
    std::uint32_t message = 0;  // in BatchOutput::messages
};

struct ModeTotal {
    std::string mode;
    std::int64_t count = 0;
    double totalW = 0.0;
};

struct BatchOutput {
    std::string part;
    double vccintV = 0.0;
    bool hasSource = false;
    RunSource source;
    std::vector<BatchRow> rows;
    std::string names;
    TextTable modes;
    std::vector<BatchError> errors;
    TextTable messages;
    std::vector<ModeTotal> byMode;  // in the output's order
    double totalW = 0.0;

    std::string_view name(std::size_t row) const {
        const std::uint64_t begin = row == 0 ? 0 : rows[row - 1].nameEnd;
        return std::string_view(names).substr(begin, rows[row].nameEnd - begin);
    }
    const std::string& mode(const BatchRow& row) const { return modes[row.mode]; }
    const std::string& message(const BatchError& error) const { return messages[error.message]; }

    void addRow(BatchRow row, std::string_view name, std::string_view mode) {
        names.append(name);
        row.nameEnd = names.size();
        row.nameHash = std::hash<std::string_view>()(name);
        row.mode = modes.add(mode);
        rows.push_back(row);
    }
    void addError(std::optional<std::int64_t> line, std::string_view message) {
        errors.push_back({line, messages.add(message)});
    }
};

// Reads a batch output; none, with the reason in `error` (out), for text that
// is not JSON or not a batch output. One pass, without a document tree: the
// memory is that of the rows and errors kept, besides the text.
std::optional<BatchOutput> readBatchOutput(const std::string& text, std::string& error);

// The same from a text whose buffer reaches at least kTextPadding bytes past
// its end (std::string::reserve), which spares a copy of it.
inline constexpr std::size_t kTextPadding = 64;
std::optional<BatchOutput> readPaddedBatchOutput(const std::string& text, std::string& error);

// An output read as it streams in through `read` (which fills up to its size
// and gives the bytes read: 0 at the end, -1 on a failure), in the memory of
// its rows alone. None when the quick scan is not sure of the text or finds
// no batch output in it: read it whole then, for the answer and its words.
// `sizeHintBytes`: the size of the text if known, else 0.
std::optional<BatchOutput> readBatchStream(
    const std::function<std::size_t(char*, std::size_t)>& read, std::size_t sizeHintBytes = 0);

}  // namespace TessarelImpl::report
