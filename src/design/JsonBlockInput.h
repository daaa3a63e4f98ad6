#pragma once

// The input of the JSON design reader: the text read in blocks, with a cap on
// the length of each of its texts.

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "DesignInput.h"
#include "JsonElements.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

// What a byte outside a string of a JSON text is: part of a token, or not.
enum : unsigned char { kToken, kQuote, kNewline, kBetween };
constexpr std::array<unsigned char, 256> makeOutsideKinds() {
    std::array<unsigned char, 256> table{};
    table['"'] = kQuote;
    table['\n'] = kNewline;
    for (const char c : {' ', '\t', '\r', '{', '}', '[', ']', ',', ':'}) {
        table[static_cast<unsigned char>(c)] = kBetween;
    }
    return table;
}
constexpr std::array<unsigned char, 256> kOutside = makeOutsideKinds();

// Counts the length of each string, key or other token of a JSON text as
// written, block by block, and finds the first byte that makes one longer
// than kMaxTextBytes: no text of a design grows without bound.
class TextCap {
public:
    // The place in [at, end) of the first byte beyond the cap, or end.
    const char* scan(const char* at, const char* end) {
        const auto bytes = static_cast<std::size_t>(end - at);
        if (m_tokenBytes <= kMaxTextBytes && bytes <= kMaxTextBytes - m_tokenBytes) {
            skim(at, end);  // no token can pass the cap within these bytes
            return end;
        }
        return count(at, end);
    }
    std::int64_t line() const { return m_line; }  // of the byte found
    // The state outside a string and token, at `line` (where the JSON
    // design reader's array scan hands the text back).
    void restart(std::int64_t line) {
        m_inString = false;
        m_escaped = false;
        m_tokenBytes = 0;
        m_line = line;
    }
    void setLine(std::int64_t line) { m_line = line; }

private:
    // Follows [at, end) as count() does, without counting each byte: only
    // the state at the end matters. Only quotes, backslashes and newlines
    // change it, found eight bytes at a time; the length of the token at the
    // end follows from where the last of them and the last byte between
    // tokens are.
    void skim(const char* at, const char* end) {
        bool inString = m_inString;
        std::int64_t line = m_line;
        // The token has `knownBytes` bytes before `known`.
        const char* known = at;
        std::size_t knownBytes = m_tokenBytes;
        const char* next = at;  // bytes before it are escaped ones, taken
        if (m_escaped && at < end)
            next = at + 1;
        bool escaped = false;
        const auto visit = [&](const char* special) {
            if (special < next)
                return;
            const char c = *special;
            if (inString) {
                if (c == '\\') {
                    if (end - special == 1) {
                        escaped = true;
                    } else {
                        next = special + 2;
                    }
                } else if (c == '"') {  // the closing quote counts for nothing
                    inString = false;
                    knownBytes += static_cast<std::size_t>(special - known);
                    known = special + 1;
                }
                return;
            }
            if (c == '\\')
                return;  // part of a token
            if (c == '\n')
                ++line;
            inString = c == '"';
            known = special + 1;
            knownBytes = 0;
        };
        const char* word = at;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (; end - word >= 8; word += 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, word, sizeof bytes);
            for (std::uint64_t found = specialBytes(bytes); found != 0; found &= found - 1)
                visit(word + (__builtin_ctzll(found) >> 3));
        }
#endif
        for (; word < end; ++word) {
            if (*word == '"' || *word == '\\' || *word == '\n')
                visit(word);
        }
        std::size_t tokenBytes = knownBytes + static_cast<std::size_t>(end - known);
        if (!inString) {
            for (const char* back = end; back > known; --back) {
                if (kOutside[static_cast<unsigned char>(back[-1])] != kToken) {
                    tokenBytes = static_cast<std::size_t>(end - back);
                    break;
                }
            }
        }
        m_inString = inString;
        m_escaped = escaped;
        m_tokenBytes = tokenBytes;
        m_line = line;
    }

    // The high bit of each byte of `bytes` that is a quote, a backslash or a
    // newline.
    static std::uint64_t specialBytes(std::uint64_t bytes) {
        constexpr std::uint64_t kEach = 0x0101010101010101u;
        constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fu;
        const auto zeros = [](std::uint64_t x) { return ~(((x & kLow) + kLow) | x | kLow); };
        return zeros(bytes ^ (kEach * '"')) | zeros(bytes ^ (kEach * '\\')) |
               zeros(bytes ^ (kEach * '\n'));
    }

    // Counts each byte of [at, end) and stops at the first beyond the cap.
    const char* count(const char* at, const char* end) {
        // The state in locals: the bytes read could alias the members.
        bool inString = m_inString;
        bool escaped = m_escaped;
        std::size_t tokenBytes = m_tokenBytes;
        std::int64_t line = m_line;
        for (; at < end; ++at) {
            const char c = *at;
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                    continue;
                }
                if (++tokenBytes > kMaxTextBytes)
                    break;
                continue;
            }
            const unsigned char kind = kOutside[static_cast<unsigned char>(c)];
            if (kind == kToken) {
                if (++tokenBytes > kMaxTextBytes)
                    break;
                continue;
            }
            tokenBytes = 0;
            if (kind == kQuote)
                inString = true;
            if (kind == kNewline)
                ++line;
        }
        m_inString = inString;
        m_escaped = escaped;
        m_tokenBytes = tokenBytes;
        m_line = line;
        return at;
    }

    bool m_inString = false;
    bool m_escaped = false;
    std::size_t m_tokenBytes = 0;
    std::int64_t m_line = 1;
};

// A text in memory, or standard input or a file, as the characters that
// nlohmann's parser takes, read in blocks: the parse goes through the text
// once and holds one block. The text ends early before a token longer than
// kMaxTextBytes (capped()).
class BlockSource {
public:
    // `first` has been read from `input` already (which may be null).
    BlockSource(std::string_view first, DesignInput* input, DesignSink& sink,
                const ReadProgress& progress)
        : m_first(first),
          m_input(input),
          m_sink(sink),
          m_progress(progress),
          m_bytesRead(first.size()) {}

    // The characters at hand: [at, end), refilled when they are used up;
    // empty at the end of the text.
    void start(const char*& at, const char*& end) {
        at = m_first.data();
        end = at + m_first.size();
        if (at == end) {
            refill(at, end);
        } else {
            end = limit(at, end);
        }
    }
    void refill(const char*& at, const char*& end) {
        leaveBlock();
        at = end = nullptr;
        if (m_capAhead)
            m_capped = true;  // the parser has come up to it
        if (m_nulAhead)
            m_nul = true;
        if (m_input == nullptr || m_capped || m_nul)
            return;
        // An array's elements are read in larger blocks: fewer of their
        // chunks then span two.
        const std::size_t bytes = m_inArray ? kArrayBlockBytes : kBlockBytes;
        m_buffer.resize(bytes);
        const std::size_t got = m_input->next(m_buffer.data(), bytes, m_sink);
        if (got == 0) {
            m_input = nullptr;
            return;
        }
        at = m_buffer.data();
        end = limit(at, at + got);
        m_bytesRead += got;
        if (m_progress)
            m_progress(m_bytesRead, 0);
    }
    // True once the parser has read up to a token longer than the cap.
    bool capped() const { return m_capped; }
    std::int64_t cappedLine() const { return m_cap.line(); }
    // True once the parser has read up to a NUL byte, which no JSON text
    // holds (the parser would take it for the end of the text).
    bool reachedNul() const { return m_nul; }
    const std::string& nulPlace() const { return m_nulPlace; }

    // "line L, column C" where the parser stands: C counts the characters
    // of the line that it has read.
    std::string place() const {
        const auto [line, column] =
            m_liveAt != nullptr && *m_liveAt != nullptr ? placeOf(*m_liveAt) : placeOf(m_blockEnd);
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }
    // The iterator that the parser advances tells where it is (and may be
    // moved on: readArray()).
    void follow(const char** at, const char** end) {
        m_liveAt = at;
        m_liveEnd = end;
    }

    // How readArray() ended.
    enum class ArrayEnd { Closed, EndOfInput, Stopped };
    // The parser has just read the opening '[' of the design's "brams":
    // reads the array up to its closing bracket in chunks for `sink` and
    // moves the parser on to that bracket. The parser is shown a stand-in
    // for the elements, on fewer lines: its places are made right again by
    // relocated().
    ArrayEnd readArray(JsonElementSink& sink);
    // A message of the parser, read after readArray(), with its place in
    // the design; `readToken`: the parser has read a string or number since.
    std::string relocated(std::string message, bool readToken) const;
    // After readArray(): the parser is shown a made-up element.
    bool showsElement() const { return !m_tail.empty() && m_tail.front() == '0'; }
    // The parser did not come up to the end of the input that readArray()
    // read (it failed before it).
    void stoppedBefore() {
        m_capped = false;
        m_nul = false;
    }

private:
    static constexpr std::size_t kBlockBytes = 1 << 16;
    static constexpr std::size_t kArrayBlockBytes = 1 << 20;

    // The line of `at` and the characters of that line before it.
    std::pair<std::int64_t, std::int64_t> placeOf(const char* at) const {
        if (at < m_blockStart)
            at = m_blockStart;  // in the stand-in for an array's elements
        std::int64_t line = m_blockLine;
        std::int64_t column = m_blockColumn + (at - m_blockStart);
        for (const char* p = m_blockStart; p != nullptr && p < at; ++p) {
            if (*p == '\n') {
                ++line;
                column = at - (p + 1);
            }
        }
        return {line, column};
    }

    // The line and column where the next block starts, before its bytes
    // replace those of the block at hand.
    void leaveBlock() {
        if (m_blockStart == nullptr)
            return;
        const auto bytes = static_cast<std::size_t>(m_blockEnd - m_blockStart);
        const void* newline = ::memrchr(m_blockStart, '\n', bytes);
        m_blockColumn = newline != nullptr ? m_blockEnd - (static_cast<const char*>(newline) + 1)
                                           : m_blockColumn + static_cast<std::int64_t>(bytes);
        m_blockLine = m_cap.line();
        m_blockStart = m_blockEnd = nullptr;
    }

    // A block ends before a NUL byte or a byte beyond the cap; reading
    // stops there.
    const char* limit(const char* at, const char* end) {
        m_blockStart = at;
        m_blockLine = m_cap.line();
        if (const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(end - at))) {
            end = static_cast<const char*>(nul);
            m_nulAhead = true;
            m_input = nullptr;
        }
        // Within an array read in chunks the scan of the elements finds a
        // text beyond the cap itself.
        const char* beyond = m_inArray ? end : m_cap.scan(at, end);
        if (beyond != end) {
            m_capAhead = true;
            m_nulAhead = false;
            m_input = nullptr;
        }
        m_blockEnd = beyond;
        if (m_nulAhead) {
            const auto [line, column] = placeOf(end + 1);  // the NUL's own column
            m_nulPlace = "line " + std::to_string(line) + ", column " + std::to_string(column);
        }
        return beyond;
    }

    std::string_view m_first;
    DesignInput* m_input;
    DesignSink& m_sink;
    const ReadProgress& m_progress;
    std::vector<char> m_buffer;
    std::uint64_t m_bytesRead = 0;
    TextCap m_cap;
    bool m_inArray = false;  // readArray() is at work
    bool m_capAhead = false;
    bool m_capped = false;
    bool m_nulAhead = false;
    bool m_nul = false;
    std::string m_nulPlace;
    const char* m_blockStart = nullptr;  // the block at hand
    const char* m_blockEnd = nullptr;
    std::int64_t m_blockLine = 1;    // at the block's start
    std::int64_t m_blockColumn = 0;  // characters of that line before the block
    const char** m_liveAt = nullptr;
    const char** m_liveEnd = nullptr;
    // After readArray(): what the parser is shown, and how its places
    // differ from the design's from the closing bracket on.
    std::string m_tail;
    bool m_shifted = false;
    std::int64_t m_shownLine = 0;    // of the bracket, as the parser counts
    std::int64_t m_shownColumn = 0;  // characters before it on its line, so
    std::int64_t m_designLine = 0;   // in the design
    std::int64_t m_designColumn = 0;
    std::string m_shownLead;       // the design's bytes before the bracket since a string or number
    std::size_t m_shownBytes = 0;  // what the parser shows in their place
};

// An input iterator over a BlockSource; the default one is the end. The
// parser advances one copy of it, which holds the block's bounds.
class BlockIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    BlockIterator() = default;
    explicit BlockIterator(BlockSource& source) : m_source(&source) {
        source.start(m_at, m_end);
        source.follow(&m_at, &m_end);
    }
    // The parser keeps the last copy made of the iterator and advances it:
    // that copy tells the source where the parser is.
    BlockIterator(const BlockIterator& other)
        : m_source(other.m_source), m_at(other.m_at), m_end(other.m_end) {
        if (m_source != nullptr)
            m_source->follow(&m_at, &m_end);
    }
    BlockIterator& operator=(const BlockIterator& other) {
        m_source = other.m_source;
        m_at = other.m_at;
        m_end = other.m_end;
        if (m_source != nullptr)
            m_source->follow(&m_at, &m_end);
        return *this;
    }

    char operator*() const { return *m_at; }
    BlockIterator& operator++() {
        if (++m_at == m_end)
            m_source->refill(m_at, m_end);
        return *this;
    }
    bool operator==(const BlockIterator& other) const {
        return (m_at == m_end) == (other.m_at == other.m_end);
    }
    bool operator!=(const BlockIterator& other) const { return !(*this == other); }

private:
    BlockSource* m_source = nullptr;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
};

}  // namespace TessarelDesign
