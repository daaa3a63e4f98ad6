#pragma once

// The quick scan of a batch output: the outputs that tessarel writes, read
// through a SIMD JSON parser straight into the compact form.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "BatchOutput.h"

namespace TessarelImpl::report {

// Reads `text` (whose buffer reaches kTextPadding bytes past its end) into
// `run`, the small top-level members that a diff needs into `kept`, and
// whether it has "rows" into `sawRows`. False, with `run` and `kept` in any
// state, whenever the text is not plainly valid JSON read as the event
// parser reads it (anything broken, unusual or ambiguous): that parser then
// reads it again and decides. True promises the same result as that parser.
bool scanBatchOutput(const std::string& text, BatchOutput& run, nlohmann::json& kept,
                     bool& sawRows);

// Reads a chunk of a batch output's "rows" (`rows`) or "errors": "[", their
// elements with a comma after each but the last, "]". Into `piece`; false
// when the quick scan is not sure of it. One parser for chunk after chunk:
// its memory is kept from one to the next.
class ChunkParser {
public:
    // For chunks of up to about `capacityBytes`.
    explicit ChunkParser(std::size_t capacityBytes);
    ~ChunkParser();
    ChunkParser(const ChunkParser&) = delete;
    ChunkParser& operator=(const ChunkParser&) = delete;

    bool read(std::string& chunk, bool rows, BatchOutput& piece);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

// The same promise for a text read as it streams in, a block at a time:
// `read` fills up to its size and gives the bytes read, 0 at the end and -1
// on a failure (which makes the scan false). Memory stays small whatever the
// length of the text.
bool scanBatchStream(const std::function<std::size_t(char*, std::size_t)>& read, BatchOutput& run,
                     nlohmann::json& kept, bool& sawRows);

}  // namespace TessarelImpl::report
