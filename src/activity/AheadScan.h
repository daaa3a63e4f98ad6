#pragma once

// The value changes of a large VCD file scanned ahead of its reader on
// worker threads: each worker takes a chunk of the file, finds its line ends
// and marks the lines that the reader would pass over (LineSkip.h), and
// keeps the others ("stops": their offsets and line numbers). The reader,
// at the start of a line, jumps to the next stop and counts the lines
// between, so it reads what it reads alone, in the same order, with the
// same line numbers: results, messages and errors cannot differ. Chunks are
// taken in order and at most a few per worker are held at once, so memory
// does not grow with the file.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TessarelActivity {

// Reads bytes by their offset (a file with pread, text in memory); safe on
// several threads at once.
class PositionedSource {
public:
    virtual ~PositionedSource() = default;
    // Up to `size` bytes at `offset` into `out`: fewer only at the end;
    // false on a read error.
    virtual bool readAt(std::uint64_t offset, char* out, std::size_t size,
                        std::size_t& got) const = 0;
};

// How a scan ahead is laid out.
struct AheadPlan {
    const PositionedSource* source = nullptr;  // none: no scan ahead
    std::uint64_t sizeBytes = 0;               // the file's
    int workers = 0;
    std::size_t chunkBytes = std::size_t{2} << 20;
};

class AheadScan {
public:
    // Scans [begin, plan.sizeBytes) of the source, `begin` being a line start
    // (the reader's place once the header is read), with the skip table of
    // kSkipKeys entries.
    AheadScan(const AheadPlan& plan, std::uint64_t begin, const std::uint8_t* skipTable);
    ~AheadScan();
    AheadScan(const AheadScan&) = delete;
    AheadScan& operator=(const AheadScan&) = delete;

    // The first stop at or after `offset`, a line start at or after `begin`
    // (asked for in increasing order): its offset and the lines from `begin`
    // to it. Every line that starts in [offset, stop) is one that the reader
    // passes over. The end of the scan is the last stop; past it, and from a
    // chunk that could not be read on, every line is a stop (`offset`
    // itself, and `line` means nothing).
    void stopFrom(std::uint64_t offset, std::uint64_t& stop, std::int64_t& line);

private:
    struct Chunk {
        std::uint64_t index = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        bool ready = false;
        bool failed = false;
        std::int64_t newlines = 0;  // in [start, end)
        // The stops: offsets from `start`, and the lines from `start`.
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> lines;
    };

    void work();
    void scan(Chunk& chunk, std::vector<char>& buffer) const;
    // Waits for the chunk the reader is in; none past the last one.
    Chunk* current();
    void nextChunk();

    std::vector<std::uint8_t> m_skip;
    const PositionedSource& m_source;
    std::uint64_t m_begin;
    std::uint64_t m_end;
    std::size_t m_chunkBytes;
    std::uint64_t m_chunkCount;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Chunk> m_ring;    // chunk i in m_ring[i % size]
    std::uint64_t m_taken = 0;    // chunks handed to workers
    std::uint64_t m_reading = 0;  // the reader's chunk
    bool m_stopping = false;
    std::vector<std::thread> m_workers;

    // The reader's place in its chunk (its own, outside the lock).
    Chunk* m_chunk = nullptr;
    std::size_t m_cursor = 0;
    std::int64_t m_baseLine = 0;  // the lines before the reader's chunk
    bool m_failed = false;        // a chunk could not be read: no more stops
};

}  // namespace TessarelActivity
