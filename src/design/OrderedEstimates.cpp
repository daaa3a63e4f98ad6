#include "OrderedEstimates.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TessarelDesign {

namespace {

// Rows, problems and plain lines per chunk, and bytes of plain lines: large
// enough that the locking is nothing against the estimating, small enough
// that the threads stay busy on short designs.
constexpr std::size_t kChunkItems = 512;
constexpr std::size_t kChunkLineBytes = std::size_t{48} << 10;
// Chunks in flight per estimating thread.
constexpr int kChunksPerJob = 4;

// What the reading thread puts into a chunk, in the design's order.
enum class InputKind : std::uint8_t { Row, Problem, Lines, JsonElements, Source };

struct Input {
    InputKind kind = InputKind::Row;
    std::int64_t position = 0;          // Lines: of the first line
    std::size_t index = 0;              // Row: in Chunk::rows; Problem: in Chunk::texts;
                                        // Lines, JsonElements: where they start in Chunk::lines
    std::size_t size = 0;               // Lines: their bytes, each line with its '\n'
    std::int64_t lineCount = 0;         // Lines; Source: its rows
    std::size_t frame = 0;              // JsonElements: in Chunk::frames
    const RowSource* source = nullptr;  // Source: made on the estimating thread
};

// What an estimating thread makes of a chunk's inputs, in the same order.
// UnknownKey: a JSON row's key that no field has, reported the first time
// it is handed on; Invalid: the JSON design is unusable from there on.
enum class OutputKind : std::uint8_t { Prepared, Result, Problem, UnknownKey, Invalid };

struct Output {
    OutputKind kind = OutputKind::Result;
    std::int64_t position = 0;  // Problem
    std::size_t index = 0;      // Prepared: in Chunk::totals; Result: in Chunk::results;
                                // Problem, Invalid: in Chunk::texts; UnknownKey: its
                                // message there, then its name in lower case
    std::size_t textAt = 0;     // Prepared, Result: the prepared text in Chunk::prepared;
                                // UnknownKey: the key's ordinal in its chunk;
                                // Invalid: 1 when it is the end of the input
    std::size_t textSize = 0;   // UnknownKey: its input in Chunk::inputs
};

// The next element of `items` past the `used` ones, kept for its storage.
template <typename T>
T& nextOf(std::vector<T>& items, std::size_t& used) {
    if (used == items.size())
        items.emplace_back();
    return items[used++];
}

enum class ChunkState { Free, Ready, Done };

// A chunk is written by the reading thread, then by one estimating thread;
// what either writes on every row is kept off the cache lines of the
// chunks next to it, which other threads write at the same time.
constexpr std::size_t kCacheLineBytes = 64;

struct alignas(kCacheLineBytes) Chunk {
    // The reading thread's.
    std::vector<Input> inputs;
    std::vector<BramRow> rows;  // the first rowCount are the chunk's
    std::size_t rowCount = 0;
    std::string lines;                   // plain lines, each with its '\n'; JSON chunks
    std::vector<JsonPieceFrame> frames;  // of the JSON chunks
    std::size_t items = 0;               // rows, problems and lines
    std::size_t readTexts = 0;           // the reader's problems, the first of `texts`
    // Then the estimating thread's.
    std::vector<Output> outputs;
    std::vector<RowResult> results;  // the first resultCount are the chunk's
    std::size_t resultCount = 0;
    std::vector<RowTotals> totals;   // of the rows handed on by their prepared text alone
    std::vector<std::string> texts;  // problems: the reader's, then those of the lines
    std::size_t textCount = 0;
    std::string prepared;  // the results' prepared texts, one after the other
    // Every chunk before it had been handed on when it was taken.
    bool leading = false;
    ChunkState state = ChunkState::Free;

    void clearInputs() {
        inputs.clear();
        rowCount = 0;
        lines.clear();
        frames.clear();
        items = 0;
        textCount = 0;
    }
    void clearOutputs() {
        outputs.clear();
        resultCount = 0;
        totals.clear();
        textCount = readTexts;
        prepared.clear();
    }
};

// What an estimating thread keeps for itself between rows.
struct Scratch {
    BramRow row;
    std::vector<std::string> problems;
    JsonPieceReader json;
    std::string problem;
};

}  // namespace

struct OrderedEstimates::State {
    State(int jobCount, RowSteps& rowSteps, std::size_t jsonBytes)
        : jobs(jobCount < 1 ? 1 : jobCount),
          sink(rowSteps),
          jsonPieceBytes(jsonBytes),
          chunks(static_cast<std::size_t>(jobs * kChunksPerJob + 2)) {
        for (Chunk& chunk : chunks) {
            chunk.inputs.reserve(kChunkItems);
            chunk.outputs.reserve(kChunkItems);
            chunk.totals.reserve(kChunkItems);
        }
    }

    // Read by every thread on every row, written before the threads start;
    // what the locking writes is kept off their cache line.
    const int jobs;
    RowSteps& sink;
    const std::size_t jsonPieceBytes;
    std::vector<Chunk> chunks;  // a ring: sequence number s is chunks[s % size]

    alignas(kCacheLineBytes) std::mutex lock;
    std::deque<std::uint64_t> work;  // chunks ready to estimate, by sequence number
    std::uint64_t filled = 0;        // chunks handed to the estimating threads
    std::uint64_t handedOn = 0;      // chunks handed to the sink
    bool handing = false;            // a thread is handing chunks on
    bool readingDone = false;
    alignas(kCacheLineBytes) std::condition_variable workAvailable;  // to the estimating threads
    alignas(kCacheLineBytes) std::condition_variable chunkFree;      // to the reading thread
    // The sink asked to stop; read by the reading thread on every row.
    alignas(kCacheLineBytes) std::atomic<bool> stopped{false};
    // A JSON design's array, in the order of the handing on.
    JsonKeyLedger jsonKeys;
    std::optional<std::string> jsonFatal;
    bool jsonFatalAtEnd = false;
    // Set while the array is read before the design's info is known: its
    // chunks are only checked.
    bool jsonCheckOnly = false;

    // The reading thread's own, written on every chunk.
    alignas(kCacheLineBytes) Chunk* filling = nullptr;  // its chunk, or none
    // Read by the estimating threads on every line; written once.
    alignas(kCacheLineBytes) CsvColumns keptColumns;  // of a CSV design's plain lines
    bool columnsKept = false;
    std::vector<std::unique_ptr<Estimator>> estimators;
    std::vector<std::thread> threads;
    bool finished = false;

    Chunk& slot(std::uint64_t sequence) { return chunks[sequence % chunks.size()]; }

    // The reading thread's chunk, waiting for a free one when all are taken.
    Chunk& current() {
        if (filling != nullptr)
            return *filling;
        std::unique_lock<std::mutex> guard(lock);
        Chunk& chunk = slot(filled);
        chunkFree.wait(guard, [&] { return chunk.state == ChunkState::Free; });
        guard.unlock();
        chunk.clearInputs();
        filling = &chunk;
        return chunk;
    }

    void submitWhenFull(const Chunk& chunk) {
        if (chunk.items >= kChunkItems || chunk.lines.size() >= kChunkLineBytes)
            submit();
    }

    void submit() {
        if (filling == nullptr)
            return;
        filling->readTexts = filling->textCount;
        {
            const std::lock_guard<std::mutex> guard(lock);
            filling->state = ChunkState::Ready;
            work.push_back(filled++);
        }
        filling = nullptr;
        workAvailable.notify_one();
    }

    // Plain lines that follow the chunk's last ones are added to them.
    void addLines(std::int64_t firstLine, std::string_view text, std::int64_t lineCount, bool ended,
                  const CsvColumns& columns) {
        // The reader's columns are fixed once its header is read, but the
        // reader may be gone before the last lines are read: keep a copy.
        if (!columnsKept) {
            keptColumns = columns;
            columnsKept = true;
        }
        Chunk& chunk = current();
        Input* last = chunk.inputs.empty() ? nullptr : &chunk.inputs.back();
        if (last == nullptr || last->kind != InputKind::Lines ||
            last->position + last->lineCount != firstLine) {
            Input& input = chunk.inputs.emplace_back();
            input.kind = InputKind::Lines;
            input.position = firstLine;
            input.index = chunk.lines.size();
            last = &input;
        }
        chunk.lines.append(text.data(), text.size());
        if (!ended)
            chunk.lines += '\n';
        last->size += text.size() + (ended ? 0 : 1);
        last->lineCount += lineCount;
        chunk.items += static_cast<std::size_t>(lineCount);
        submitWhenFull(chunk);
    }

    void estimate(Estimator& estimator, Chunk& chunk, std::int64_t position, const BramRow& row) {
        const std::size_t index = chunk.resultCount;
        RowResult& result = nextOf(chunk.results, chunk.resultCount);
        Output& output = chunk.outputs.emplace_back();
        output.kind = OutputKind::Result;
        output.index = index;
        output.position = position;
        output.textAt = chunk.prepared.size();
        sink.estimate(estimator, position, row, chunk.leading, result, chunk.prepared);
        output.textSize = chunk.prepared.size() - output.textAt;
        // Most rows say all in their text and totals: then the result's
        // storage serves the next row, and handing on reads 40 bytes of it.
        RowTotals& totals = chunk.totals.emplace_back();
        if (sink.preparedOnly(result, totals)) {
            --chunk.resultCount;
            output.kind = OutputKind::Prepared;
            output.index = chunk.totals.size() - 1;
        } else {
            chunk.totals.pop_back();
        }
    }

    void problem(Chunk& chunk, std::int64_t position, std::size_t text) {
        Output& output = chunk.outputs.emplace_back();
        output.kind = OutputKind::Problem;
        output.position = position;
        output.index = text;
    }

    void estimateLines(Estimator& estimator, Scratch& scratch, Chunk& chunk, const Input& input) {
        const char* p = chunk.lines.data() + input.index;
        const char* const end = p + input.size;
        std::int64_t line = input.position;
        while (p < end) {
            const char* newline =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const std::string_view text(p, static_cast<std::size_t>(newline - p));
            const bool good =
                readPlainCsvLine(keptColumns, line, text, scratch.row, scratch.problems);
            for (std::string& message : scratch.problems) {
                const std::size_t index = chunk.textCount;
                nextOf(chunk.texts, chunk.textCount).swap(message);
                problem(chunk, line, index);
            }
            if (good)
                estimate(estimator, chunk, line, scratch.row);
            ++line;
            p = newline + 1;
        }
    }

    void estimateJson(Estimator& estimator, Scratch& scratch, Chunk& chunk,
                      std::size_t inputIndex) {
        struct Events final : JsonPieceEvents {
            State& state;
            Estimator& estimator;
            Chunk& chunk;
            std::size_t inputIndex;
            Events(State& s, Estimator& e, Chunk& c, std::size_t i)
                : state(s), estimator(e), chunk(c), inputIndex(i) {}
            std::size_t text(std::string_view value) {
                const std::size_t index = chunk.textCount;
                nextOf(chunk.texts, chunk.textCount).assign(value.data(), value.size());
                return index;
            }
            void problem(std::int64_t index, std::string_view message) override {
                if (!state.jsonCheckOnly)
                    state.problem(chunk, index, text(message));
            }
            void row(std::int64_t index, const BramRow& row) override {
                if (!state.jsonCheckOnly)
                    state.estimate(estimator, chunk, index, row);
            }
            void unknownKeyFound(std::int64_t index, std::string_view lowerName,
                                 std::string_view message, std::size_t keyOrdinal) override {
                Output& output = chunk.outputs.emplace_back();
                output.kind = OutputKind::UnknownKey;
                output.position = index;
                output.index = text(message);
                text(lowerName);
                output.textAt = keyOrdinal;
                output.textSize = inputIndex;
            }
            void invalid(std::string message, bool atEnd) override {
                Output& output = chunk.outputs.emplace_back();
                output.kind = OutputKind::Invalid;
                output.index = text(message);
                output.textAt = atEnd ? 1 : 0;
            }
        } events(*this, estimator, chunk, inputIndex);
        const Input& input = chunk.inputs[inputIndex];
        scratch.json.read(chunk.lines.data() + input.index, chunk.frames[input.frame], events,
                          jsonCheckOnly);
    }

    void estimateSource(Estimator& estimator, Scratch& scratch, Chunk& chunk, const Input& input) {
        for (std::int64_t i = 0; i < input.lineCount; ++i) {
            const std::int64_t position = input.position + i;
            scratch.problem.clear();
            if (input.source->fill(position, scratch.row, scratch.problem)) {
                estimate(estimator, chunk, position, scratch.row);
                continue;
            }
            const std::size_t index = chunk.textCount;
            nextOf(chunk.texts, chunk.textCount).swap(scratch.problem);
            problem(chunk, position, index);
        }
    }

    void estimateChunk(Estimator& estimator, Scratch& scratch, Chunk& chunk) {
        chunk.clearOutputs();
        for (std::size_t i = 0; i < chunk.inputs.size(); ++i) {
            const Input& input = chunk.inputs[i];
            switch (input.kind) {
                case InputKind::Row:
                    estimate(estimator, chunk, input.position, chunk.rows[input.index]);
                    break;
                case InputKind::Problem:
                    problem(chunk, input.position, input.index);
                    break;
                case InputKind::Lines:
                    estimateLines(estimator, scratch, chunk, input);
                    break;
                case InputKind::JsonElements:
                    estimateJson(estimator, scratch, chunk, i);
                    break;
                case InputKind::Source:
                    estimateSource(estimator, scratch, chunk, input);
                    break;
            }
        }
    }

    // The chunk's results and problems to the sink; false when it asks to stop.
    bool handOn(Chunk& chunk) {
        const std::vector<Output>& outputs = chunk.outputs;
        for (std::size_t i = 0; i < outputs.size();) {
            const Output& output = outputs[i];
            switch (output.kind) {
                case OutputKind::Prepared: {
                    // A run of them at once: their totals and texts lie one
                    // after the other.
                    std::size_t next = i + 1;
                    while (next < outputs.size() && outputs[next].kind == OutputKind::Prepared)
                        ++next;
                    const Output& last = outputs[next - 1];
                    sink.onPreparedRows(
                        chunk.totals.data() + output.index, next - i,
                        std::string_view(chunk.prepared.data() + output.textAt,
                                         last.textAt + last.textSize - output.textAt));
                    i = next;
                    continue;
                }
                case OutputKind::Result:
                    sink.onResult(
                        chunk.results[output.index],
                        std::string_view(chunk.prepared.data() + output.textAt, output.textSize));
                    break;
                case OutputKind::Problem:
                    sink.onProblem(output.position, chunk.texts[output.index]);
                    break;
                case OutputKind::UnknownKey: {
                    bool refused = false;
                    if (jsonKeys.add(chunk.texts[output.index + 1], refused)) {
                        if (!jsonCheckOnly)
                            sink.onProblem(output.position, chunk.texts[output.index]);
                    } else if (refused) {
                        const Input& input = chunk.inputs[output.textSize];
                        jsonFatal = placeOfRowKey(chunk.lines.data() + input.index,
                                                  chunk.frames[input.frame], output.textAt) +
                                    ": " + tooManyUnknownKeysMessage();
                        return false;
                    }
                    break;
                }
                case OutputKind::Invalid:
                    jsonFatal = chunk.texts[output.index];
                    jsonFatalAtEnd = output.textAt != 0;
                    return false;
            }
            ++i;
        }
        return sink.keepReading();
    }

    // The chunk is estimated: it and the estimated chunks after it are handed
    // on here when it is next, unless another thread is handing on already
    // (which then sees it).
    void chunkEstimated(Chunk& chunk) {
        std::unique_lock<std::mutex> guard(lock);
        chunk.state = ChunkState::Done;
        if (handing)
            return;
        handing = true;
        while (handedOn < filled && slot(handedOn).state == ChunkState::Done) {
            Chunk& next = slot(handedOn);
            const bool skip = stopped.load();
            guard.unlock();
            const bool stopNow = !skip && !handOn(next);
            guard.lock();
            if (stopNow)
                stopped.store(true);
            next.state = ChunkState::Free;
            ++handedOn;
            chunkFree.notify_one();  // to the reading thread, which may wait for it
        }
        handing = false;
    }

    void estimateLoop(Estimator& estimator) {
        Scratch scratch;
        for (;;) {
            std::uint64_t sequence = 0;
            {
                std::unique_lock<std::mutex> guard(lock);
                workAvailable.wait(guard, [&] { return !work.empty() || readingDone; });
                if (work.empty())
                    return;
                sequence = work.front();
                work.pop_front();
                slot(sequence).leading = handedOn == sequence;
            }
            Chunk& chunk = slot(sequence);
            if (stopped)
                chunk.clearOutputs();
            else
                estimateChunk(estimator, scratch, chunk);
            chunkEstimated(chunk);
        }
    }

    // The threads may start before the design's info is known (to parse a
    // JSON design's array); their estimators are set up once it is, while
    // no chunk is in flight.
    void startThreads() {
        if (!threads.empty())
            return;
        for (int i = 0; i < jobs; ++i)
            estimators.push_back(std::make_unique<Estimator>());
        for (int i = 0; i < jobs; ++i) {
            Estimator& estimator = *estimators[static_cast<std::size_t>(i)];
            threads.emplace_back([this, &estimator] { estimateLoop(estimator); });
        }
    }

    // Every thread has a chunk waiting.
    bool backlogged() {
        const std::lock_guard<std::mutex> guard(lock);
        return !threads.empty() && work.size() >= threads.size();
    }

    void start() {
        std::vector<std::unique_ptr<Estimator>>& all = estimators;
        if (all.empty()) {
            for (int i = 0; i < jobs; ++i)
                all.push_back(std::make_unique<Estimator>());
        }
        for (const std::unique_ptr<Estimator>& estimator : all)
            sink.setUp(*estimator);
        if (threads.empty()) {
            for (int i = 0; i < jobs; ++i) {
                Estimator& estimator = *all[static_cast<std::size_t>(i)];
                threads.emplace_back([this, &estimator] { estimateLoop(estimator); });
            }
        }
    }

    void finish() {
        if (finished)
            return;
        finished = true;
        if (threads.empty())
            return;
        submit();
        {
            const std::lock_guard<std::mutex> guard(lock);
            readingDone = true;
        }
        workAvailable.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    }
};

OrderedEstimates::OrderedEstimates(int jobs, RowSteps& sink, std::size_t jsonPieceBytes)
    : m_state(std::make_unique<State>(jobs, sink, jsonPieceBytes)) {}

OrderedEstimates::~OrderedEstimates() { finish(); }

bool OrderedEstimates::onDesignInfo(const DesignInfo& info) {
    if (!m_state->sink.onDesignInfo(info))
        return false;
    m_state->start();
    return true;
}

void OrderedEstimates::onRow(std::int64_t position, const BramRow& row) {
    State& s = *m_state;
    Chunk& chunk = s.current();
    Input& input = chunk.inputs.emplace_back();
    input.kind = InputKind::Row;
    input.position = position;
    input.index = chunk.rowCount;
    nextOf(chunk.rows, chunk.rowCount) = row;
    ++chunk.items;
    s.submitWhenFull(chunk);
}

void OrderedEstimates::onProblem(std::int64_t position, std::string_view message) {
    State& s = *m_state;
    Chunk& chunk = s.current();
    Input& input = chunk.inputs.emplace_back();
    input.kind = InputKind::Problem;
    input.position = position;
    input.index = chunk.textCount;
    nextOf(chunk.texts, chunk.textCount).assign(message.data(), message.size());
    ++chunk.items;
    s.submitWhenFull(chunk);
}

void OrderedEstimates::onPlainLine(std::int64_t line, std::string_view text,
                                   const CsvColumns& columns) {
    m_state->addLines(line, text, 1, false, columns);
}

void OrderedEstimates::onPlainLines(std::int64_t firstLine, std::int64_t lineCount,
                                    std::string_view text, const CsvColumns& columns) {
    m_state->addLines(firstLine, text, lineCount, true, columns);
}

std::size_t OrderedEstimates::jsonPieceBytes() const { return m_state->jsonPieceBytes; }

void OrderedEstimates::beginJsonElements(std::size_t unknownKeys, bool checkOnly) {
    State& s = *m_state;
    s.jsonKeys = JsonKeyLedger();
    s.jsonKeys.setCount(unknownKeys);
    s.jsonCheckOnly = checkOnly;
    if (checkOnly)
        s.startThreads();
}

void OrderedEstimates::onJsonElements(const JsonPiece& piece) {
    State& s = *m_state;
    Chunk& chunk = s.current();
    Input& input = chunk.inputs.emplace_back();
    input.kind = InputKind::JsonElements;
    input.position = piece.firstIndex;
    input.index = chunk.lines.size();
    input.frame = chunk.frames.size();
    chunk.frames.push_back(appendWrappedPiece(chunk.lines, piece));
    chunk.items += static_cast<std::size_t>(piece.elements) + 1;
    s.submitWhenFull(chunk);
}

JsonElementsEnd OrderedEstimates::endJsonElements() {
    State& s = *m_state;
    s.submit();
    std::unique_lock<std::mutex> guard(s.lock);
    s.chunkFree.wait(guard, [&] { return s.handedOn == s.filled; });
    s.jsonCheckOnly = false;
    JsonElementsEnd end;
    end.fatal = s.jsonFatal;
    end.atEnd = s.jsonFatalAtEnd;
    end.unknownKeys = s.jsonKeys.count();
    return end;
}

void OrderedEstimates::onSourceRows(std::int64_t first, std::int64_t count,
                                    const RowSource& source) {
    State& s = *m_state;
    if (s.jobs == 1) {
        // One estimating thread: this one makes the rows meanwhile.
        DesignSink::onSourceRows(first, count, source);
        return;
    }
    while (count > 0 && !s.stopped.load(std::memory_order_relaxed)) {
        if (s.backlogged()) {
            // Every estimating thread has a chunk waiting: this one makes
            // rows too, rather than wait for a free chunk.
            const std::int64_t taken = std::min(count, static_cast<std::int64_t>(kChunkItems));
            DesignSink::onSourceRows(first, taken, source);
            first += taken;
            count -= taken;
            continue;
        }
        Chunk& chunk = s.current();
        const auto room =
            static_cast<std::int64_t>(kChunkItems - std::min(chunk.items, kChunkItems));
        const std::int64_t taken = std::max<std::int64_t>(1, std::min(count, room));
        Input& input = chunk.inputs.emplace_back();
        input.kind = InputKind::Source;
        input.position = first;
        input.lineCount = taken;
        input.source = &source;
        chunk.items += static_cast<std::size_t>(taken);
        first += taken;
        count -= taken;
        s.submitWhenFull(chunk);
    }
}

bool OrderedEstimates::keepReading() { return !m_state->stopped.load(std::memory_order_relaxed); }

void OrderedEstimates::finish() { m_state->finish(); }

}  // namespace TessarelDesign
