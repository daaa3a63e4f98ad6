// A batch output read as it streams in: the scan of its top level and of
// where its rows and errors end, here, and their chunks read on worker
// threads (ChunkParser), taken back in order.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "BatchOutputScan.h"
#include "tessarel/design/OutputKeys.h"

namespace TessarelImpl::report {

namespace {

namespace keys = TessarelDesign::keys;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The rows and errors of `piece` after those of `run`, their names, modes
// and messages with them.
void append(BatchOutput& run, const BatchOutput& piece) {
    const std::uint64_t base = run.names.size();
    run.names += piece.names;
    std::vector<std::uint32_t> modes(piece.modes.size());
    for (std::uint32_t i = 0; i < modes.size(); ++i)
        modes[i] = run.modes.add(piece.modes[i]);
    // (No reserve here: growing by the piece would copy the rows each time.)
    for (BatchRow row : piece.rows) {
        row.nameEnd += base;
        row.mode = modes[row.mode];
        run.rows.push_back(row);
    }
    std::vector<std::uint32_t> messages(piece.messages.size());
    for (std::uint32_t i = 0; i < messages.size(); ++i)
        messages[i] = run.messages.add(piece.messages[i]);
    for (BatchError error : piece.errors) {
        error.message = messages[error.message];
        run.errors.push_back(error);
    }
}

// A chunk is handed over once it has grown past this; an element seldom
// makes it much longer.
constexpr std::size_t kChunkBytes = 1 << 20;

// Chunks read on threads of their own, chunk k by worker k mod N, and taken
// back in the order given: at most N chunks out at a time.
class ChunkWorkers {
public:
    explicit ChunkWorkers(std::size_t count) : m_workers(count) {}
    ~ChunkWorkers() {
        for (Worker& worker : m_workers) {
            if (!worker.thread.joinable())
                continue;
            {
                const std::lock_guard<std::mutex> lock(worker.mutex);
                worker.stop = true;
            }
            worker.wake.notify_all();
            worker.thread.join();
        }
    }
    ChunkWorkers(const ChunkWorkers&) = delete;
    ChunkWorkers& operator=(const ChunkWorkers&) = delete;

    // Hands over `chunk` (its text swapped out), once the worker's previous
    // chunk is back and appended to `run`; false if that one failed.
    bool give(std::string& chunk, bool rows, BatchOutput& run) {
        Worker& worker = m_workers[m_given % m_workers.size()];
        if (!takeBack(worker, run))
            return false;
        if (!worker.thread.joinable())
            worker.thread = std::thread([&worker] { work(worker); });
        {
            const std::lock_guard<std::mutex> lock(worker.mutex);
            worker.chunk.swap(chunk);
            worker.rows = rows;
            worker.state = State::Busy;
        }
        worker.wake.notify_all();
        ++m_given;
        return true;
    }

    // Every chunk still out, appended in order.
    bool drain(BatchOutput& run) {
        for (std::size_t i = 0; i < m_workers.size(); ++i) {
            if (!takeBack(m_workers[(m_given + i) % m_workers.size()], run))
                return false;
        }
        return true;
    }

private:
    enum class State { Idle, Busy, Done };
    struct Worker {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        State state = State::Idle;
        bool stop = false;
        std::string chunk;
        bool rows = true;
        BatchOutput piece;
        bool read = false;
    };

    static void work(Worker& worker) {
        ChunkParser parser(2 * kChunkBytes);
        std::unique_lock<std::mutex> lock(worker.mutex);
        for (;;) {
            worker.wake.wait(lock, [&] { return worker.stop || worker.state == State::Busy; });
            if (worker.stop)
                return;
            lock.unlock();
            worker.piece = BatchOutput{};
            const bool read = parser.read(worker.chunk, worker.rows, worker.piece);
            lock.lock();
            worker.read = read;
            worker.state = State::Done;
            worker.wake.notify_all();
        }
    }

    static bool takeBack(Worker& worker, BatchOutput& run) {
        std::unique_lock<std::mutex> lock(worker.mutex);
        worker.wake.wait(lock, [&] { return worker.state != State::Busy; });
        if (worker.state == State::Idle)
            return true;
        worker.state = State::Idle;
        if (!worker.read)
            return false;
        append(run, worker.piece);
        worker.piece = BatchOutput{};
        return true;
    }

    std::vector<Worker> m_workers;
    std::size_t m_given = 0;
};

// The first byte from `i` that is a quote, a backslash or a bracket; `size`
// if none is. Sixteen bytes at a time where the processor allows.
std::size_t nextSpecial(const char* data, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    // '[' and ']' are '{' and '}' without the bit 0x20.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i folded = _mm_or_si128(bytes, caseBit);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '"' || c == '\\' || c == '{' || c == '}' || c == '[' || c == ']')
            return i;
    }
    return size;
}

// Of the 64 bytes at `data`: the quotes, backslashes, opening and closing
// brackets, bit k for byte k.
struct Masks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t opens = 0;
    std::uint64_t closes = 0;
};

Masks masksOf(const char* data) {
    Masks masks;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const auto bits = [](__m128i hits, int k) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
               << (16 * k);
    };
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
        const __m128i folded = _mm_or_si128(bytes, caseBit);
        masks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote), k);
        masks.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash), k);
        masks.opens |= bits(_mm_cmpeq_epi8(folded, open), k);
        masks.closes |= bits(_mm_cmpeq_epi8(folded, close), k);
    }
#else
    for (int k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        const char c = data[k];
        masks.quotes |= c == '"' ? bit : 0;
        masks.backslashes |= c == '\\' ? bit : 0;
        masks.opens |= c == '{' || c == '[' ? bit : 0;
        masks.closes |= c == '}' || c == ']' ? bit : 0;
    }
#endif
    return masks;
}

// Bit k set where byte k of the 64 at `data` is a quote, a backslash or a
// bracket.
std::uint64_t specialMask(const char* data) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
        const __m128i folded = _mm_or_si128(bytes, caseBit);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
                << (16 * k);
    }
#else
    for (int k = 0; k < 64; ++k) {
        const char c = data[k];
        if (c == '"' || c == '\\' || c == '{' || c == '}' || c == '[' || c == ']')
            mask |= std::uint64_t{1} << k;
    }
#endif
    return mask;
}

class StreamScan {
public:
    StreamScan(BatchOutput& run, nlohmann::json& kept)
        : m_run(run), m_kept(kept), m_workers(workerCount()) {
        m_chunk.reserve(kChunkBytes + (kChunkBytes >> 2));
    }

    // False: not sure (see scanBatchOutput); nothing more is to be fed.
    bool feed(const char* data, std::size_t size) {
        std::size_t i = 0;
        while (i < size) {
            if (m_state == State::Value || m_state == State::Element) {
                const std::size_t start = i;
                bool ended = false;
                i = value(data, i, size, ended);
                (m_state == State::Element ? m_chunk : m_capture).append(data + start, i - start);
                if (ended && !(m_state == State::Element ? endElement() : endValue()))
                    return false;
                continue;
            }
            const char c = data[i++];
            if (isSpace(c) && m_state != State::Key)
                continue;
            if (!step(c))
                return false;
        }
        return true;
    }

    // At the end of the text.
    bool finish(bool& sawRows) {
        if (m_state == State::Value && m_scalar && !endValue())
            return false;
        sawRows = m_sawRows;
        return m_state == State::AfterTop && m_workers.drain(m_run);
    }

private:
    // Two outputs are read at once: half the processors for each, a few at
    // most (the scan of the text sets the pace beyond).
    static std::size_t workerCount() {
        const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
        return std::clamp<std::size_t>(processors / 2, 1, 4);
    }

    enum class State {
        BeforeTop,
        FirstKey,  // a key or the end of the object
        NextKey,
        Key,
        AfterKey,
        BeforeValue,
        Value,
        AfterValue,
        FirstElement,  // an element or the end of the array
        NextElement,
        Element,
        AfterElement,
        AfterTop,
    };
    enum class Member { Rows, Errors, Kept, Other };

    // A byte outside any value (blanks skipped).
    bool step(char c) {
        switch (m_state) {
            case State::BeforeTop:
                return expect(c == '{', State::FirstKey);
            case State::FirstKey:
                if (c == '}') {
                    m_state = State::AfterTop;
                    return true;
                }
                [[fallthrough]];
            case State::NextKey:
                m_key.clear();
                return expect(c == '"', State::Key);
            case State::Key:
                if (c == '"')
                    return endKey();
                // Escapes and control characters are the event parser's.
                if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
                    return false;
                m_key += c;
                return true;
            case State::AfterKey:
                return expect(c == ':', State::BeforeValue);
            case State::BeforeValue:
                if (m_member == Member::Rows || m_member == Member::Errors) {
                    m_chunk.assign(1, '[');
                    return expect(c == '[', State::FirstElement);
                }
                m_capture.clear();
                return startValue(c, State::Value);
            case State::AfterValue:
                if (c == '}') {
                    m_state = State::AfterTop;
                    return true;
                }
                return expect(c == ',', State::NextKey);
            case State::FirstElement:
                if (c == ']')
                    return endArray();
                [[fallthrough]];
            case State::NextElement:
                return startValue(c, State::Element);
            case State::AfterElement:
                if (c == ']')
                    return endArray();
                return expect(c == ',', State::NextElement);
            case State::Value:
            case State::Element:
            case State::AfterTop:
                break;
        }
        return false;
    }

    bool expect(bool ok, State next) {
        m_state = next;
        return ok;
    }

    bool endKey() {
        if (!simdjson::validate_utf8(m_key.data(), m_key.size()))
            return false;
        bool* seen = nullptr;
        if (m_key == keys::kRows) {
            m_member = Member::Rows;
            seen = &m_sawRows;
        } else if (m_key == keys::kErrors) {
            m_member = Member::Errors;
            seen = &m_sawErrors;
        } else if (m_key == keys::kPart || m_key == keys::kVccint || m_key == keys::kTotalW ||
                   m_key == keys::kSource || m_key == keys::kByMode) {
            m_member = Member::Kept;
            if (m_kept.contains(m_key))
                return false;
        } else {
            m_member = Member::Other;
        }
        // A member given twice is the event parser's.
        if (seen != nullptr) {
            if (*seen)
                return false;
            *seen = true;
        }
        m_state = State::AfterKey;
        return true;
    }

    // The first byte of a value (no blank): a string, a container or another
    // scalar, up to the next blank or delimiter.
    bool startValue(char c, State state) {
        m_state = state;
        m_depth = 0;
        m_inString = m_escape = m_scalar = false;
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            m_depth = 1;
        } else if (c == '}' || c == ']' || c == ',' || c == ':') {
            return false;
        } else {
            m_scalar = true;
        }
        (state == State::Element ? m_chunk : m_capture) += c;
        return true;
    }

    // The value's bytes from `i`: where it ends (`ended`), else `size`.
    std::size_t value(const char* data, std::size_t i, std::size_t size, bool& ended) {
        if (m_scalar) {
            while (i < size) {
                const char c = data[i];
                if (isSpace(c) || c == ',' || c == ']' || c == '}') {
                    ended = true;
                    return i;
                }
                ++i;
            }
            return size;
        }
        // Within a container, 64 bytes at a time: the strings told by their
        // quotes, only the brackets outside them visited.
        while (m_depth > 0 && size - i >= 64) {
            const Masks masks = masksOf(data + i);
            const std::uint64_t quotes = masks.quotes & ~escapedBytes(masks.backslashes);
            const std::uint64_t inside = prefixXor(quotes) ^ (m_inString ? ~std::uint64_t{0} : 0);
            m_inString = (inside >> 63) != 0;
            for (std::uint64_t brackets = (masks.opens | masks.closes) & ~inside; brackets != 0;
                 brackets &= brackets - 1) {
                const auto bit = static_cast<unsigned>(__builtin_ctzll(brackets));
                if ((masks.opens >> bit) & 1) {
                    ++m_depth;
                } else if (--m_depth == 0) {
                    // Outside strings here: no escape runs on.
                    m_inString = m_escape = false;
                    ended = true;
                    return i + bit + 1;
                }
            }
            i += 64;
        }
        while (i < size) {
            if (m_escape) {
                m_escape = false;  // the escaped byte, whatever it is
                ++i;
                continue;
            }
            if (size - i >= 64) {
                // Every special byte of the next 64, taken in turn.
                for (std::uint64_t mask = specialMask(data + i); mask != 0; mask &= mask - 1) {
                    const auto bit = static_cast<unsigned>(__builtin_ctzll(mask));
                    if (special(data[i + bit])) {
                        ended = true;
                        return i + bit + 1;
                    }
                    if (m_escape) {
                        // The escaped byte is no special one, whatever it is.
                        if (bit == 63)
                            break;
                        m_escape = false;
                        mask &= ~(std::uint64_t{1} << (bit + 1));
                    }
                }
                i += 64;
                continue;
            }
            i = nextSpecial(data, i, size);
            if (i == size)
                break;
            if (special(data[i++])) {
                ended = true;
                return i;
            }
        }
        return size;
    }

    // The bytes that a backslash escapes among 64 with `backslashes` (the
    // first one escaped by the last block's when m_escape is set), and
    // m_escape for the next block: runs of backslashes escape every other
    // byte.
    std::uint64_t escapedBytes(std::uint64_t backslashes) {
        const std::uint64_t carried = m_escape ? 1 : 0;
        backslashes &= ~carried;
        const std::uint64_t followsEscape = backslashes << 1 | carried;
        constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
        const std::uint64_t oddStarts = backslashes & ~kEvenBits & ~followsEscape;
        std::uint64_t evenStarts = 0;
        m_escape = __builtin_add_overflow(oddStarts, backslashes, &evenStarts);
        return (kEvenBits ^ (evenStarts << 1)) & followsEscape;
    }

    // Bit k set where an odd number of the bits up to k are.
    static std::uint64_t prefixXor(std::uint64_t bits) {
        for (unsigned shift = 1; shift < 64; shift *= 2)
            bits ^= bits << shift;
        return bits;
    }

    // A quote, backslash or bracket of a value; true when it ends the value.
    bool special(char c) {
        if (m_inString) {
            if (c == '\\') {
                m_escape = true;
            } else if (c == '"') {
                m_inString = false;
                return m_depth == 0;
            }
            return false;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if (c == '}' || c == ']') {
            return --m_depth == 0;
        }
        return false;
    }

    bool endElement() {
        m_chunk += ',';
        m_state = State::AfterElement;
        return m_chunk.size() < kChunkBytes || flush();
    }

    bool endArray() {
        m_state = State::AfterValue;
        return m_chunk.size() == 1 || flush();
    }

    // The chunk handed to the workers: "[" and its elements, each followed
    // by a comma (the last one's made the "]").
    bool flush() {
        m_chunk.back() = ']';
        const bool read = m_workers.give(m_chunk, m_member == Member::Rows, m_run);
        m_chunk.assign(1, '[');
        return read;
    }

    // A top-level member other than the rows and errors, read whole by the
    // JSON library (which checks it as the event parser would).
    bool endValue() {
        m_state = State::AfterValue;
        if (m_member == Member::Kept) {
            nlohmann::json parsed = nlohmann::json::parse(m_capture, nullptr, false);
            if (parsed.is_discarded())
                return false;
            m_kept[m_key] = std::move(parsed);
            return true;
        }
        return nlohmann::json::accept(m_capture);
    }

    BatchOutput& m_run;
    nlohmann::json& m_kept;
    ChunkWorkers m_workers;
    State m_state = State::BeforeTop;
    Member m_member = Member::Other;
    std::string m_key;
    bool m_sawRows = false;
    bool m_sawErrors = false;
    std::string m_capture;  // a top-level value
    std::string m_chunk;    // elements of "rows" or "errors"
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    bool m_scalar = false;
};

}  // namespace

bool scanBatchStream(const std::function<std::size_t(char*, std::size_t)>& read, BatchOutput& run,
                     nlohmann::json& kept, bool& sawRows) {
    StreamScan scan(run, kept);
    std::vector<char> block(1 << 20);
    for (;;) {
        const std::size_t got = read(block.data(), block.size());
        if (got == 0)
            break;
        if (got == static_cast<std::size_t>(-1) || !scan.feed(block.data(), got))
            return false;
    }
    return scan.finish(sawRows);
}

}  // namespace TessarelImpl::report
