// The scan ahead of the VCD reader: chunks of the file on worker threads,
// each reduced to its line count and the lines that the reader must read.

#include "AheadScan.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "LineSkip.h"

namespace TessarelActivity {

namespace {

// A stop at least every so many bytes, so that the reader, whose window
// ends somewhere between two stops, reads at most this much line by line.
constexpr std::uint64_t kLandmarkBytes = 4 * 1024;
// Bytes read past a chunk's end for its last line: a line that the reader
// passes over is shorter than 32 bytes, so a longer one is a stop anyway.
constexpr std::size_t kTailBytes = 64;
// Bytes after the data that the 64-byte loads may read (zero: no line end).
constexpr std::size_t kPaddingBytes = 64;

}  // namespace

AheadScan::AheadScan(const AheadPlan& plan, std::uint64_t begin, const std::uint8_t* skipTable)
    : m_skip(skipTable, skipTable + kSkipKeys),
      m_source(*plan.source),
      m_begin(begin),
      m_end(std::max(begin, plan.sizeBytes)),
      m_chunkBytes(std::max<std::size_t>(plan.chunkBytes, 1)),
      m_chunkCount((m_end - m_begin + m_chunkBytes - 1) / m_chunkBytes) {
    const int workers = std::max(plan.workers, 1);
    m_ring.resize(static_cast<std::size_t>(2 * workers));
    for (int i = 0; i < workers; ++i) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (m_workers.empty())
                throw;  // no thread at all: the reader reads alone
            break;      // fewer threads than asked
        }
    }
}

AheadScan::~AheadScan() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void AheadScan::work() {
    std::vector<char> buffer;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_stopping || (m_taken < m_chunkCount && m_taken < m_reading + m_ring.size());
        });
        if (m_stopping)
            return;
        const std::uint64_t index = m_taken++;
        Chunk& chunk = m_ring[index % m_ring.size()];
        chunk.index = index;
        chunk.ready = false;
        chunk.start = m_begin + index * m_chunkBytes;
        chunk.end = std::min<std::uint64_t>(chunk.start + m_chunkBytes, m_end);
        lock.unlock();
        try {
            scan(chunk, buffer);
        } catch (const std::bad_alloc&) {
            chunk.failed = true;
        }
        lock.lock();
        chunk.ready = true;
        m_changed.notify_all();
    }
}

void AheadScan::scan(Chunk& chunk, std::vector<char>& buffer) const {
    chunk.failed = false;
    chunk.newlines = 0;
    chunk.offsets.clear();
    chunk.lines.clear();
    // From the byte before the chunk (is its first byte a line start?) to
    // a little past its end (where its last line ends).
    const std::uint64_t from = chunk.start > m_begin ? chunk.start - 1 : chunk.start;
    const std::uint64_t to = std::min<std::uint64_t>(chunk.end + kTailBytes, m_end);
    const auto size = static_cast<std::size_t>(to - from);
    buffer.resize(size + kPaddingBytes);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(), '\0');
    std::size_t got = 0;
    if (!m_source.readAt(from, buffer.data(), size, got) || got != size) {
        chunk.failed = true;
        return;
    }
    const std::uint8_t* const skip = m_skip.data();
    const char* const base = buffer.data();
    const char* const start = base + (chunk.start - from);
    const char* const end = base + (chunk.end - from);
    const char* const last = base + size;
    // The first line that starts in the chunk: at its start, or after the
    // line end that ends the chunk before's last line.
    const char* line = start;
    std::int64_t newlines = 0;  // in [start, line)
    if (chunk.start != m_begin) {
        const auto* first = static_cast<const char*>(
            std::memchr(base, '\n', static_cast<std::size_t>(last - base)));
        if (first == nullptr)
            return;  // no line starts in the chunk
        line = first + 1;
        newlines = first >= start && first < end;
    }
    const char* landmark = start;
    const auto stop = [&](const char* at) {
        chunk.offsets.push_back(static_cast<std::uint32_t>(at - start));
        chunk.lines.push_back(static_cast<std::uint32_t>(newlines));
        landmark = at;
    };
    // 64 bytes at a time, every line end before the chunk's end...
    const char* block = line;
    for (; line < end && end - block >= 64; block += 64) {
        std::uint64_t ends = newlineBits(block);
        while (ends != 0) {
            const char* eol = block + __builtin_ctzll(ends);
            ends &= ends - 1;
            if (!skippableLine(skip, line, eol) ||
                static_cast<std::uint64_t>(line - landmark) >= kLandmarkBytes) [[unlikely]]
                stop(line);
            ++newlines;
            line = eol + 1;
        }
    }
    // ... then the last lines, up to the one that crosses the end.
    for (; line < end && block < last; block += 64) {
        std::uint64_t ends = newlineBits(block);
        while (ends != 0 && line < end) {
            const char* eol = block + __builtin_ctzll(ends);
            ends &= ends - 1;
            if (eol >= last)
                break;
            if (!skippableLine(skip, line, eol) ||
                static_cast<std::uint64_t>(line - landmark) >= kLandmarkBytes)
                stop(line);
            newlines += eol < end;
            line = eol + 1;
        }
    }
    // A line whose end is not in reach is read by the reader.
    if (line < end)
        stop(line);
    chunk.newlines = newlines;
}

AheadScan::Chunk* AheadScan::current() {
    if (m_chunk != nullptr)
        return m_chunk;
    if (m_reading >= m_chunkCount)
        return nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    Chunk& chunk = m_ring[m_reading % m_ring.size()];
    m_changed.wait(lock, [&] { return chunk.ready && chunk.index == m_reading; });
    m_chunk = &chunk;
    m_cursor = 0;
    return m_chunk;
}

void AheadScan::nextChunk() {
    m_baseLine += m_chunk->newlines;
    m_chunk = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reading;
    }
    m_changed.notify_all();
}

void AheadScan::stopFrom(std::uint64_t offset, std::uint64_t& stop, std::int64_t& line) {
    for (;;) {
        Chunk* chunk = m_failed ? nullptr : current();
        if (m_failed || (chunk != nullptr && chunk->failed)) {
            // The lines of a chunk that could not be read are not counted:
            // the reader reads on alone.
            m_failed = true;
            stop = offset;
            line = -1;
            return;
        }
        if (chunk == nullptr) {
            // The end of the scan; past it (a file that grew), no stops.
            stop = std::max(offset, m_end);
            line = offset < m_end ? m_baseLine : -1;
            return;
        }
        if (offset >= chunk->end) {
            nextChunk();
            continue;
        }
        const std::uint64_t within = offset > chunk->start ? offset - chunk->start : 0;
        while (m_cursor < chunk->offsets.size() && chunk->offsets[m_cursor] < within)
            ++m_cursor;
        if (m_cursor < chunk->offsets.size()) {
            stop = chunk->start + chunk->offsets[m_cursor];
            line = m_baseLine + chunk->lines[m_cursor];
            return;
        }
        nextChunk();
    }
}

}  // namespace TessarelActivity
