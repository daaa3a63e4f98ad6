#pragma once

// The writers of each output format, as makeBatchWriter() makes them, and
// the spool in which some keep text aside until the end of a run.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/design/OutputKeys.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

// `{"count": N, "sites": S, "totalW": W, "vccintA": A}`: one mode's totals
// as the JSON output's "byMode" and "byPart" write them; without the current
// for the modes of a board, whose parts have rails of their own.
void appendModeTotalJson(std::string& b, const ModeTotal& total, bool withCurrent = true);

// `"family": F, "vccint": V, "vccintSource": "S"` after `lead`: a part's
// family and Vccint as "parts" and "byPart" write them.
void appendPartVccintJson(std::string& b, std::string_view lead, const PartTotal& part);

// Text kept aside until the end of a run: in a temporary file, or in memory
// when no temporary file can be made.
class Spool {
public:
    Spool() : m_file(std::tmpfile()) {}
    ~Spool() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void append(std::string_view text) {
        if (m_file == nullptr) {
            m_memory.append(text.data(), text.size());
        } else if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size()) {
            m_failed = true;
        }
        m_empty = m_empty && text.empty();
    }
    bool empty() const { return m_empty; }
    bool failed() const { return m_failed; }

    // Calls `line` for each '\n'-ended line, without the '\n'.
    template <typename LineFn>
    void replay(LineFn&& line) {
        if (m_file == nullptr) {
            forEachLine(m_memory, line);
            return;
        }
        std::rewind(m_file);
        std::vector<char> block(1 << 16);
        std::string pending;
        std::size_t got = 0;
        while ((got = std::fread(block.data(), 1, block.size(), m_file)) > 0) {
            pending.append(block.data(), got);
            const std::size_t last = pending.rfind('\n');
            if (last == std::string::npos)
                continue;
            forEachLine(std::string_view(pending).substr(0, last + 1), line);
            pending.erase(0, last + 1);
        }
    }

private:
    template <typename LineFn>
    static void forEachLine(std::string_view text, LineFn& line) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                break;
            line(text.substr(start, end - start));
            start = end + 1;
        }
    }

    std::FILE* m_file;
    std::string m_memory;
    bool m_empty = true;
    bool m_failed = false;
};

// Rows and errors are identified under the key "line" whatever the design's
// format, so that readers of the output need one schema: a CSV design's line
// number, or a JSON design's index in "brams" (from 0).
inline constexpr std::string_view kPositionKey = keys::kLine;

// The fields that --with-inputs writes, in the order of its columns (as
// appendInputsCsvHeader() names them).
const std::vector<Field>& inputFields();

std::unique_ptr<RowSink> makeJsonWriter(OutputTarget& out, bool withInputs);
std::unique_ptr<RowSink> makeCsvWriter(OutputTarget& out, bool withInputs);
std::unique_ptr<RowSink> makeTextWriter(OutputTarget& out);
std::unique_ptr<RowSink> makeXlsxWriter(OutputTarget& out, bool withInputs);

}  // namespace TessarelDesign
