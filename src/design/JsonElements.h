#pragma once

// A JSON design's "brams" array read in chunks of whole elements, away from
// the reader: the reader only finds where elements end (a quick scan that
// knows strings) and hands the chunks on; each is parsed where it is taken
// (on an estimating thread), with the same rows, problems and messages as
// the reader's own parser gives, then put in order again (JsonKeyLedger).
//
// A chunk is the array's bytes from one separator to the next: from the
// opening '[' or a ',' between elements to the next ',' (both included), or
// to the closing bracket or the end of the input. Parsed, it is wrapped to
// be a JSON text of its own: "[0" before a chunk that starts with a comma
// and "0]" after one that ends with a comma, whose made-up elements are
// left out. Every byte of the chunk is then read in the state in which the
// reader's parser would read it, so that an invalid design fails where and
// as it fails when read whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "JsonRowReader.h"

namespace TessarelDesign {

// A chunk of the array, as the reader hands it on.
struct JsonPiece {
    std::string_view text;  // from its separator on (see above)
    // The design's bytes before the separator since the last string or
    // number: for the parser's message of an invalid literal.
    std::string_view lead;
    std::int64_t firstIndex = 0;  // the index of its first element
    std::int64_t elements = 0;    // about how many it holds (for the chunks' sizes)
    std::int64_t line = 1;        // where its first byte stands
    std::int64_t column = 1;      // the characters of that line up to that byte
    bool first = false;           // it starts with the array's '['
    bool last = false;            // it ends the array (or the input)
    bool endOfInput = false;      // the input ends in it
};

// Where a chunk stands, kept with its wrapped text.
struct JsonPieceFrame {
    std::int64_t firstIndex = 0;
    std::int64_t line = 1;
    std::int64_t column = 1;
    std::size_t textBytes = 0;  // the wrapped text's, without the padding
    std::size_t leadBytes = 0;  // after the padding
    bool first = false;
    bool last = false;
    bool endOfInput = false;
};

// Bytes after the wrapped text that the fast parser may read.
std::size_t jsonPiecePadding();
// Appends `piece` wrapped and padded to `out`; returns its frame.
JsonPieceFrame appendWrappedPiece(std::string& out, const JsonPiece& piece);

// What the reading of a chunk gives, in the order of the array.
class JsonPieceEvents {
public:
    virtual ~JsonPieceEvents() = default;
    virtual void problem(std::int64_t index, std::string_view message) = 0;
    // A good row.
    virtual void row(std::int64_t index, const BramRow& row) = 0;
    // An unknown key met in the chunk for the first time: `lowerName` to
    // tell it from others, `message` to report unless reported already,
    // `keyOrdinal` to find where it stands (placeOfRowKey()).
    virtual void unknownKeyFound(std::int64_t index, std::string_view lowerName,
                                 std::string_view message, std::size_t keyOrdinal) = 0;
    // The chunk is not valid JSON: nothing after this counts. `atEnd`: the
    // parser had come up to the end of the input.
    virtual void invalid(std::string message, bool atEnd) = 0;
};

// Reads chunks (one object per thread: it keeps its parser's memory).
class JsonPieceReader {
public:
    JsonPieceReader();
    ~JsonPieceReader();
    JsonPieceReader(const JsonPieceReader&) = delete;
    JsonPieceReader& operator=(const JsonPieceReader&) = delete;

    // `wrapped` is what appendWrappedPiece() appended (padding included).
    // `keysOnly`: the rows' values are not read, nor their rows given.
    void read(const char* wrapped, const JsonPieceFrame& frame, JsonPieceEvents& events,
              bool keysOnly = false);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// "line L, column C" where the reader's parser stands after the row key
// with that ordinal in the chunk.
std::string placeOfRowKey(const char* wrapped, const JsonPieceFrame& frame, std::size_t keyOrdinal);

// The unknown keys of the array's rows, in the order of the array: the first
// time each is met it is reported, and the design is refused once there are
// too many (with those of the top level, counted by the reader).
class JsonKeyLedger {
public:
    void setCount(std::size_t count) { m_count = count; }
    std::size_t count() const { return m_count; }
    // True when `lowerName` is new and to be reported; `refused` (out) when
    // it is one too many.
    bool add(std::string_view lowerName, bool& refused);

private:
    std::set<std::string, std::less<>> m_names;
    std::size_t m_count = 0;
};

// How the array ended, once every chunk has been handed on.
struct JsonElementsEnd {
    std::optional<std::string> fatal;  // the design is unusable: why
    bool atEnd = false;                // the fatal is the end of the input
    std::size_t unknownKeys = 0;       // counted so far, both levels
};

// A design sink that takes the array in chunks (the reader asks with a
// dynamic_cast): OrderedEstimates.
class JsonElementSink {
public:
    virtual ~JsonElementSink() = default;
    // The chunks' size that the sink wants, in bytes.
    virtual std::size_t jsonPieceBytes() const = 0;
    // Before the first chunk: the unknown keys counted at the top level.
    // `checkOnly`: the design's info has not been given yet (its part and
    // Vccint may stand after the array): the chunks are only checked for
    // what makes the design unusable, and handed on again once it has been.
    virtual void beginJsonElements(std::size_t unknownKeys, bool checkOnly) = 0;
    virtual void onJsonElements(const JsonPiece& piece) = 0;
    // After the last chunk: waits until every chunk has been handed on.
    virtual JsonElementsEnd endJsonElements() = 0;
};

}  // namespace TessarelDesign
