#include "tessarel/design/Parallel.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TessarelDesign {

namespace {

// Rows and problems per chunk: large enough that the locking is nothing
// against the estimating, small enough that the threads stay busy on short
// designs.
constexpr std::size_t kChunkItems = 512;
// Chunks in flight per estimating thread.
constexpr int kChunksPerJob = 2;

// One row, one problem or one plain CSV line of the design, in its place.
// A line is read by the estimating thread into its problems and, when it is
// good, a row.
enum class ItemKind { Row, Problem, Line };

struct Item {
    ItemKind kind = ItemKind::Row;
    std::int64_t position = 0;
    BramRow row;                   // Row; Line once read
    RowResult result;              // Row, Line when good, once estimated
    std::size_t preparedAt = 0;    // with the result: ResultSink::prepare() text
    std::size_t preparedSize = 0;  //   in Chunk::prepared
    std::string text;              // Problem: its message
    std::size_t lineAt = 0;        // Line: in Chunk::lines
    std::size_t lineSize = 0;
    std::vector<std::string> problems;  // Line, once read
    bool good = false;                  // Line, once read: it gave a row
};

enum class ChunkState { Free, Ready, Done };

// What one thread writes on every row is kept off the cache lines that the
// others write: a chunk's bookkeeping (its count, the sizes of its texts) is
// written by the reading thread and then by one estimating thread at a time,
// while its neighbours in the ring are written by the others.
constexpr std::size_t kCacheLineBytes = 64;

struct alignas(kCacheLineBytes) Chunk {
    std::vector<Item> items;  // the first `used` are the chunk's; kept for their storage
    std::size_t used = 0;
    std::string lines;     // the plain lines, one after the other
    std::string prepared;  // the results' prepared texts, one after the other
    ChunkState state = ChunkState::Free;

    Item& next() {
        if (used == items.size())
            items.emplace_back();
        return items[used++];
    }
};

}  // namespace

struct ParallelEstimates::State {
    State(int jobCount, ResultSink& resultSink)
        : jobs(jobCount < 1 ? 1 : jobCount),
          sink(resultSink),
          chunks(static_cast<std::size_t>(jobs * kChunksPerJob + 2)) {
        for (Chunk& chunk : chunks)
            chunk.items.reserve(kChunkItems);
    }

    const int jobs;
    ResultSink& sink;

    std::mutex lock;
    std::condition_variable workAvailable;  // to the estimating threads
    std::condition_variable chunkDone;      // to the handing-on thread
    std::condition_variable chunkFree;      // to the reading thread
    std::vector<Chunk> chunks;              // a ring: sequence number s is chunks[s % size]
    std::deque<std::uint64_t> work;         // chunks ready to estimate, by sequence number
    std::uint64_t filled = 0;               // chunks handed to the estimating threads
    std::uint64_t handedOn = 0;             // chunks handed to the sink
    bool readingDone = false;
    // The sink asked to stop; read by the reading thread on every row.
    alignas(kCacheLineBytes) std::atomic<bool> stopped{false};

    // The reading thread's own, written on every chunk.
    alignas(kCacheLineBytes) Chunk* filling = nullptr;  // its chunk, or none
    // Read by the estimating threads on every line; written once.
    alignas(kCacheLineBytes) CsvColumns keptColumns;  // of a CSV design's plain lines
    bool columnsKept = false;
    std::vector<std::unique_ptr<Estimator>> estimators;
    std::vector<std::thread> threads;
    bool started = false;
    bool finished = false;

    Chunk& slot(std::uint64_t sequence) { return chunks[sequence % chunks.size()]; }

    // The reading thread's chunk, waiting for a free one when all are taken.
    Chunk& current() {
        if (filling != nullptr)
            return *filling;
        std::unique_lock<std::mutex> guard(lock);
        Chunk& chunk = slot(filled);
        chunkFree.wait(guard, [&] { return chunk.state == ChunkState::Free; });
        chunk.used = 0;
        chunk.lines.clear();
        filling = &chunk;
        return chunk;
    }

    void submit() {
        if (filling == nullptr)
            return;
        {
            const std::lock_guard<std::mutex> guard(lock);
            filling->state = ChunkState::Ready;
            work.push_back(filled++);
        }
        filling = nullptr;
        workAvailable.notify_one();
    }

    void estimate(Estimator& estimator, Chunk& chunk, Item& item) {
        estimator.estimateRow(item.position, item.row, item.result);
        item.preparedAt = chunk.prepared.size();
        sink.prepare(item.result, chunk.prepared);
        item.preparedSize = chunk.prepared.size() - item.preparedAt;
    }

    void estimateLoop(Estimator& estimator) {
        for (;;) {
            std::uint64_t sequence = 0;
            {
                std::unique_lock<std::mutex> guard(lock);
                workAvailable.wait(guard, [&] { return !work.empty() || readingDone; });
                if (work.empty())
                    return;
                sequence = work.front();
                work.pop_front();
            }
            Chunk& chunk = slot(sequence);
            if (!stopped) {
                chunk.prepared.clear();
                for (std::size_t i = 0; i < chunk.used; ++i) {
                    Item& item = chunk.items[i];
                    if (item.kind == ItemKind::Line) {
                        const std::string_view line(chunk.lines.data() + item.lineAt,
                                                    item.lineSize);
                        item.good = readPlainCsvLine(keptColumns, item.position, line, item.row,
                                                     item.problems);
                        if (item.good)
                            estimate(estimator, chunk, item);
                    } else if (item.kind == ItemKind::Row) {
                        estimate(estimator, chunk, item);
                    }
                }
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                chunk.state = ChunkState::Done;
            }
            chunkDone.notify_all();
        }
    }

    void handOnLoop() {
        for (;;) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock);
                chunkDone.wait(guard, [&] {
                    return (handedOn < filled && slot(handedOn).state == ChunkState::Done) ||
                           (readingDone && handedOn == filled);
                });
                if (handedOn == filled)
                    return;
                chunk = &slot(handedOn);
            }
            bool stopNow = false;
            if (!stopped) {
                for (std::size_t i = 0; i < chunk->used; ++i) {
                    const Item& item = chunk->items[i];
                    switch (item.kind) {
                        case ItemKind::Row:
                            sink.onResult(item.result,
                                          std::string_view(chunk->prepared.data() + item.preparedAt,
                                                           item.preparedSize));
                            break;
                        case ItemKind::Problem:
                            sink.onProblem(item.position, item.text);
                            break;
                        case ItemKind::Line:
                            for (const std::string& problem : item.problems)
                                sink.onProblem(item.position, problem);
                            if (item.good)
                                sink.onResult(item.result, std::string_view(chunk->prepared.data() +
                                                                                item.preparedAt,
                                                                            item.preparedSize));
                            break;
                    }
                }
                stopNow = !sink.keepReading();
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (stopNow)
                    stopped.store(true);
                chunk->state = ChunkState::Free;
                ++handedOn;
            }
            chunkFree.notify_one();
        }
    }

    void start() {
        for (int i = 0; i < jobs; ++i) {
            estimators.push_back(std::make_unique<Estimator>());
            sink.setUp(*estimators.back());
        }
        started = true;
        for (int i = 0; i < jobs; ++i) {
            Estimator& estimator = *estimators[static_cast<std::size_t>(i)];
            threads.emplace_back([this, &estimator] { estimateLoop(estimator); });
        }
        threads.emplace_back([this] { handOnLoop(); });
    }

    void finish() {
        if (finished)
            return;
        finished = true;
        if (!started)
            return;
        submit();
        {
            const std::lock_guard<std::mutex> guard(lock);
            readingDone = true;
        }
        workAvailable.notify_all();
        chunkDone.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    }
};

ParallelEstimates::ParallelEstimates(int jobs, ResultSink& sink)
    : m_state(std::make_unique<State>(jobs, sink)) {}

ParallelEstimates::~ParallelEstimates() { finish(); }

bool ParallelEstimates::onDesignInfo(const DesignInfo& info) {
    if (!m_state->sink.onDesignInfo(info))
        return false;
    m_state->start();
    return true;
}

void ParallelEstimates::onRow(std::int64_t position, const BramRow& row) {
    State& s = *m_state;
    Chunk& chunk = s.current();
    Item& item = chunk.next();
    item.kind = ItemKind::Row;
    item.position = position;
    item.row = row;
    if (chunk.used == kChunkItems)
        s.submit();
}

void ParallelEstimates::onProblem(std::int64_t position, std::string_view message) {
    State& s = *m_state;
    Chunk& chunk = s.current();
    Item& item = chunk.next();
    item.kind = ItemKind::Problem;
    item.position = position;
    item.text.assign(message.data(), message.size());
    if (chunk.used == kChunkItems)
        s.submit();
}

bool ParallelEstimates::wantsPlainLines() const { return true; }

void ParallelEstimates::onPlainLine(std::int64_t line, std::string_view text,
                                    const CsvColumns& columns) {
    State& s = *m_state;
    // The reader's columns are fixed once its header is read, but the reader
    // may be gone before the last lines are read: keep a copy.
    if (!s.columnsKept) {
        s.keptColumns = columns;
        s.columnsKept = true;
    }
    Chunk& chunk = s.current();
    Item& item = chunk.next();
    item.kind = ItemKind::Line;
    item.position = line;
    item.lineAt = chunk.lines.size();
    item.lineSize = text.size();
    chunk.lines.append(text.data(), text.size());
    if (chunk.used == kChunkItems)
        s.submit();
}

bool ParallelEstimates::keepReading() { return !m_state->stopped.load(std::memory_order_relaxed); }

void ParallelEstimates::finish() { m_state->finish(); }

int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace TessarelDesign
