#pragma once

// The value-change lines that a VCD reader passes over: the change of a
// signal that is declared and not tracked, told from the line's bytes alone
// by a table of its identifier code's first two bytes. The reader and the
// scan ahead of it (AheadScan.h) decide with this one function.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TessarelActivity {

// The skip table's size: one entry per key of codeKey().
inline constexpr std::size_t kSkipKeys = std::size_t{1} << 16;

// The key of a code by its first two bytes; a one-byte code's second byte is
// its line end.
inline std::size_t codeKey(char first, char second) {
    return static_cast<std::size_t>(static_cast<unsigned char>(first)) << 8 |
           static_cast<unsigned char>(second);
}

// The line ends among the 64 bytes at `p`, one bit each.
inline std::uint64_t newlineBits(const char* p) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto found =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        bits |= static_cast<std::uint64_t>(found) << (16 * i);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        bits |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    return bits;
#endif
}

// One bit for each byte below '!' among the 32 at `p`.
inline std::uint32_t blankBits(const char* p) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const auto low = [&](const char* q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes)));
    };
    return low(p) | low(p + 16) << 16;
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < 32; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i]) < 0x21) << i;
    return bits;
#endif
}

// True for the line [p, eol) of a scalar or vector change of a one- or
// two-character code whose key is set in `skipTable`: nothing to do. False
// sends the line to the reader's other paths. Decided from the line's first
// byte and the blanks among its first 32 bytes: the 34 bytes at `p` must be
// readable (the buffers are padded), and the bytes after `eol` do not change
// the answer.
inline bool skippableLine(const std::uint8_t* skipTable, const char* p, const char* eol) {
    const auto length = static_cast<std::uint32_t>(eol - p);
    const auto first = static_cast<unsigned char>(p[0]);
    if (static_cast<unsigned>(first - '0') < 2u) {
        // "0c\n" or "0cc\n": no key holds a blank or a line end as its
        // first byte, so the key alone shows the code.
        return length - 2 < 2u && skipTable[codeKey(p[1], p[2])] != 0;
    }
    if ((first | 0x20u) != 'b' || length >= 32)
        return false;
    // "bVALUE c\n" or "bVALUE cc\n": the code starts after the line's one
    // blank, a space after at least one bit (decided without a branch).
    const std::uint32_t blanks =
        blankBits(p) & static_cast<std::uint32_t>((std::uint64_t{1} << length) - 1);
    const auto codeAt = static_cast<std::uint32_t>(32 - __builtin_clz(blanks | 1u));
    const std::uint32_t valid = static_cast<std::uint32_t>(p[codeAt - 1] == ' ') &
                                static_cast<std::uint32_t>(codeAt >= 3) &
                                static_cast<std::uint32_t>((blanks & (blanks - 1)) == 0) &
                                static_cast<std::uint32_t>(length - codeAt - 1 < 2u);
    return (valid & skipTable[codeKey(p[codeAt], p[codeAt + 1])]) != 0;
}

}  // namespace TessarelActivity
