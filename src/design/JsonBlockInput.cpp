// The "brams" array of a JSON design cut into chunks at element boundaries.

#include "JsonBlockInput.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TessarelDesign {

namespace {

// The bytes of 64 that the scan stops at, a bit each: quotes, backslashes,
// line ends, and brackets and commas.
struct SpecialBytes {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t newlines = 0;
    std::uint64_t structural = 0;
    std::uint64_t all() const { return quotes | backslashes | newlines | structural; }
};
#if defined(__SSE2__)
SpecialBytes specialBytes(const char* at) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i opening = _mm_set1_epi8('{');  // '[' and '{'
    const __m128i closing = _mm_set1_epi8('}');  // ']' and '}'
    SpecialBytes found;
    const auto bits = [](__m128i mask, int i) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mask)))
               << (16 * i);
    };
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        const __m128i folded = _mm_or_si128(bytes, lower);
        found.quotes |= bits(_mm_cmpeq_epi8(bytes, quote), i);
        found.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash), i);
        found.newlines |= bits(_mm_cmpeq_epi8(bytes, newline), i);
        found.structural |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, opening),
                                                           _mm_cmpeq_epi8(folded, closing)),
                                              _mm_cmpeq_epi8(bytes, comma)),
                                 i);
    }
    return found;
}
#endif

// Each bit set where an odd number of the bits up to it (itself included)
// are: between a string's opening quote and its closing one.
std::uint64_t prefixXor(std::uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

bool isSpecial(char c) {
    switch (c) {
        case '"':
        case '\\':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '\n':
            return true;
        default:
            return false;
    }
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The design's bytes before the '[' at `at` since the last string (the
// array's key, as written), when they are in [begin, at).
std::string_view keyLead(const char* begin, const char* at) {
    if (begin == nullptr || at == nullptr || at == begin)
        return {};
    const char* p = at - 1;  // the '['
    while (p > begin && isJsonBlank(p[-1]))
        --p;
    if (p == begin || p[-1] != ':')
        return {};
    --p;
    while (p > begin && isJsonBlank(p[-1]))
        --p;
    if (p == begin || p[-1] != '"')
        return {};
    for (const char* q = p - 1; q > begin;) {
        --q;
        if (*q != '"')
            continue;
        std::size_t backslashes = 0;
        while (q - static_cast<std::ptrdiff_t>(backslashes) > begin &&
               q[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return std::string_view(q, static_cast<std::size_t>(at - 1 - q));
    }
    return {};
}

}  // namespace

BlockSource::ArrayEnd BlockSource::readArray(JsonElementSink& sink) {
    const std::size_t pieceBytes = sink.jsonPieceBytes();
    constexpr std::int64_t kPieceElements = 512;

    const char* at = *m_liveAt;
    const char* end = *m_liveEnd;
    m_inArray = true;
    const auto [startLine, startBefore] = placeOf(at);
    std::int64_t line = startLine;
    // Where the line at hand starts, from the block's start (negative: in
    // an earlier block).
    std::int64_t lineStart = (at - m_blockStart) - startBefore;

    // The piece at hand: its bytes before `pieceStart` are in `piece`.
    std::string piece;
    const char* pieceStart = at;
    if (at != nullptr && at > m_blockStart)
        --pieceStart;  // the '['
    else
        piece = "[";
    // The cap on a text's length: only a piece longer than it can hold a
    // longer text, which cannot span two (they are cut between values).
    TextCap pieceCap;
    pieceCap.restart(startLine);
    std::size_t capChecked = 0;  // of the piece's bytes
    JsonPiece next;
    next.first = true;
    next.line = startLine;
    next.column = startBefore;                    // the '[' is the last character read
    std::string lead(keyLead(m_blockStart, at));  // before the piece
    const std::size_t keyShown = shownText(lead).size();
    std::int64_t lastString = -1;  // its last string's quote, in the piece
    std::int64_t commas = 0;       // at the array's own level
    int depth = 1;
    bool inString = false;
    const char* skipTo = at;  // an escaped byte is taken as it is

    const auto column = [&](const char* c) { return (c - m_blockStart) - lineStart + 1; };
    const auto inPiece = [&](const char* c) {
        return static_cast<std::int64_t>(piece.size()) + (c - pieceStart);
    };
    const auto pieceByte = [&](std::int64_t i) {
        return i < static_cast<std::int64_t>(piece.size())
                   ? piece[static_cast<std::size_t>(i)]
                   : pieceStart[i - static_cast<std::int64_t>(piece.size())];
    };
    // The design's bytes before `c` since the last string or number: back
    // over what lies between values (blanks, brackets, commas, literals)
    // to the end of a number or string.
    const auto leadBefore = [&](const char* c) {
        const std::int64_t stop = inPiece(c);
        std::int64_t i = stop;
        std::int64_t from = -1;
        while (i > 0) {
            const char b = pieceByte(i - 1);
            if (b == '"') {
                from = lastString;
                break;
            }
            if ((b >= '0' && b <= '9') || b == '.') {
                while (i > 0) {
                    const char n = pieceByte(i - 1);
                    if (!((n >= '0' && n <= '9') || n == '.' || n == 'e' || n == 'E' || n == '+' ||
                          n == '-'))
                        break;
                    --i;
                }
                from = i;
                break;
            }
            --i;
        }
        std::string text;
        if (from < 0) {
            text = lead.size() < kMaxTextBytes ? lead : lead.substr(0, kMaxTextBytes);
            from = 0;
        }
        for (std::int64_t j = from; j < stop; ++j)
            text += pieceByte(j);
        return text;
    };
    const auto hand = [&](const char* upTo) {
        if (piece.empty()) {
            next.text = std::string_view(pieceStart, static_cast<std::size_t>(upTo - pieceStart));
        } else {
            piece.append(pieceStart, static_cast<std::size_t>(upTo - pieceStart));
            next.text = piece;
        }
        pieceStart = upTo;
        next.lead = lead;
        sink.onJsonElements(next);
    };
    // False when the piece up to `upTo` holds a text beyond the cap: it is
    // then cut before it, and the input ends there.
    const auto withinCap = [&](const char* upTo) {
        const auto bytes = static_cast<std::size_t>(inPiece(upTo));
        if (bytes <= kMaxTextBytes)
            return true;
        piece.append(pieceStart, static_cast<std::size_t>(upTo - pieceStart));
        pieceStart = upTo;
        const char* from = piece.data() + capChecked;
        const char* beyond = pieceCap.scan(from, piece.data() + piece.size());
        capChecked = piece.size();
        if (beyond == piece.data() + piece.size())
            return true;
        piece.resize(static_cast<std::size_t>(beyond - piece.data()));
        m_cap.setLine(pieceCap.line());
        m_capAhead = m_capped = true;
        m_nulAhead = m_nul = false;
        m_input = nullptr;
        return false;
    };
    const auto endOfInput = [&]() {
        next.last = true;
        next.endOfInput = true;
        next.text = piece;
        next.lead = lead;
        sink.onJsonElements(next);
        *m_liveAt = *m_liveEnd = nullptr;
        m_inArray = false;
        return ArrayEnd::EndOfInput;
    };

    // One byte that the scan stops at.
    enum class Step { More, Closed, Stopped, Capped };
    const char* closer = nullptr;
    // A bracket or comma outside strings.
    const auto structural = [&](const char* c) __attribute__((always_inline))->Step {
        switch (*c) {
            case '[':
            case '{':
                ++depth;
                return Step::More;
            case ']':
            case '}':
                if (--depth == 0) {
                    closer = c;
                    return Step::Closed;
                }
                return Step::More;
            case ',': {
                if (depth != 1)
                    return Step::More;
                ++commas;
                ++next.elements;
                if (static_cast<std::size_t>(inPiece(c + 1)) < pieceBytes &&
                    next.elements < kPieceElements)
                    return Step::More;
                if (!withinCap(c + 1))
                    return Step::Capped;
                std::string nextLead = leadBefore(c);
                hand(c + 1);
                if (!m_sink.keepReading())
                    return Step::Stopped;
                piece.clear();
                pieceStart = c;
                lead = std::move(nextLead);
                lastString = -1;
                pieceCap.restart(line);
                capChecked = 0;
                next = JsonPiece();
                next.firstIndex = commas;
                next.line = line;
                next.column = column(c);
                return Step::More;
            }
            default:
                return Step::More;
        }
    };
    // Any byte that the scan stops at, strings followed byte by byte.
    const auto visit = [&](const char* c) __attribute__((always_inline))->Step {
        const char byte = *c;
        if (byte == '\n') {
            ++line;
            lineStart = (c - m_blockStart) + 1;
        }
        if (c < skipTo)
            return Step::More;
        if (inString) {
            if (byte == '"')
                inString = false;
            else if (byte == '\\')
                skipTo = c + 2;
            return Step::More;
        }
        if (byte == '"') {
            inString = true;
            lastString = inPiece(c);
            return Step::More;
        }
        return structural(c);
    };

    for (;;) {
        if (at == nullptr)
            return endOfInput();
        Step step = Step::More;
        const char* c = at;
#if defined(__SSE2__)
        for (; step == Step::More && end - c >= 64; c += 64) {
            const SpecialBytes found = specialBytes(c);
            if (found.backslashes != 0 || c < skipTo) {
                for (std::uint64_t each = found.all(); each != 0; each &= each - 1) {
                    step = visit(c + __builtin_ctzll(each));
                    if (step != Step::More)
                        break;
                }
                continue;
            }
            // Without escapes, strings start and end at quotes alone: only
            // the brackets and commas outside them, and the line ends, are
            // looked at one by one.
            std::uint64_t inside = prefixXor(found.quotes);
            if (inString)
                inside = ~inside;
            std::uint64_t opening = found.quotes & inside;  // quotes that open a string
            for (std::uint64_t each = (found.structural & ~inside) | found.newlines; each != 0;
                 each &= each - 1) {
                const int bit = __builtin_ctzll(each);
                const char* at = c + bit;
                if (*at == '\n') {
                    ++line;
                    lineStart = (at - m_blockStart) + 1;
                    continue;
                }
                // The last string that opened before it, for a cut's lead.
                const std::uint64_t before = opening & ((std::uint64_t{1} << bit) - 1);
                if (before != 0)
                    lastString = inPiece(c + 63 - __builtin_clzll(before));
                // (bit 63 included: shifting 2 out of the word leaves 0 - 1.)
                opening &= ~((std::uint64_t{2} << bit) - 1);
                step = structural(at);
                if (step != Step::More)
                    break;
            }
            if (step != Step::More)
                break;
            if (opening != 0)
                lastString = inPiece(c + 63 - __builtin_clzll(opening));
            inString = (inside >> 63) != 0;
        }
#endif
        for (; step == Step::More && c < end; ++c) {
            if (isSpecial(*c))
                step = visit(c);
        }
        if (step == Step::Stopped) {
            m_inArray = false;
            return ArrayEnd::Stopped;
        }
        if (step == Step::Capped)
            return endOfInput();
        if (step == Step::Closed) {
            if (!withinCap(closer + 1))
                return endOfInput();
            m_shownLead = leadBefore(closer);
            next.last = true;
            hand(closer + 1);
            // The parser is shown a made-up element when there were any
            // and a line end when there were several lines, then the rest
            // from the closing bracket on.
            bool elements = commas > 0;
            for (std::size_t i = 1; !elements && i + 1 < piece.size(); ++i)
                elements = !isJsonBlank(piece[i]);
            m_tail.clear();
            if (elements)
                m_tail += '0';
            if (line > startLine)
                m_tail += '\n';
            // What the parser shows of what it read before the bracket:
            // since the made-up element, or since the array's key.
            m_shownBytes = shownText(m_tail).size() + (elements ? 0 : keyShown + 1);
            const std::size_t shown = m_tail.size();
            // The rest of the block under the cap again.
            m_cap.restart(line);
            const char* beyond = m_cap.scan(closer, end);
            if (beyond != end) {
                m_capAhead = true;
                m_nulAhead = false;
                m_input = nullptr;
            }
            m_tail.append(closer, static_cast<std::size_t>(beyond - closer));
            m_inArray = false;
            m_shifted = true;
            m_shownLine = startLine + (line > startLine ? 1 : 0);
            m_shownColumn = line > startLine ? 0 : startBefore + (elements ? 1 : 0);
            m_designLine = line;
            m_designColumn = column(closer) - 1;
            m_blockStart = m_tail.data() + shown;
            m_blockEnd = m_tail.data() + m_tail.size();
            m_blockLine = m_designLine;
            m_blockColumn = m_designColumn;
            *m_liveAt = m_tail.data();
            *m_liveEnd = m_blockEnd;
            return ArrayEnd::Closed;
        }
        // The block is used up: on to the next one.
        if (!withinCap(end))
            return endOfInput();
        piece.append(pieceStart, static_cast<std::size_t>(end - pieceStart));
        const bool escapeAhead = skipTo > end;  // the next block's first byte is escaped
        m_cap.setLine(line);
        refill(at, end);
        lineStart = -m_blockColumn;
        pieceStart = at;
        skipTo = escapeAhead && at != nullptr ? at + 1 : at;
    }
}

std::string BlockSource::relocated(std::string message, bool readToken) const {
    if (!m_shifted)
        return message;
    if (!readToken)
        message = withLead(std::move(message), m_shownBytes, m_shownLead);
    const std::optional<MessagePlace> place = findMessagePlace(message);
    if (!place || place->line < m_shownLine)
        return message;
    // (Column 0: the parser has put back the line end after a number.)
    if (place->line == m_shownLine && place->column > 0) {
        return withMessagePlace(message, *place, m_designLine,
                                place->column + m_designColumn - m_shownColumn);
    }
    return withMessagePlace(message, *place, place->line + m_designLine - m_shownLine,
                            place->column);
}

}  // namespace TessarelDesign
