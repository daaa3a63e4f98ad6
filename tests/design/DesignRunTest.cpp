// A design's run gives the same results, problems and per-row messages in
// the design's order on any number of threads: for CSV (plain lines read on
// the estimating threads, quoted ones by the reader) and JSON designs, with
// the sink's prepared texts. This program also runs under ThreadSanitizer in
// scripts/test.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "tessarel/Design.h"
#include "tessarel/DeviceDatabase.h"

namespace {

using namespace TessarelDesign;

// Writes down everything it is handed, in order.
class Transcript final : public RowSink {
public:
    void begin(const BatchHeader& header) override { text += "begin " + header.part + "\n"; }
    void prepare(const RowResult& result, std::string& prepared) const override {
        prepared += "prepared " + result.name + ";";
    }
    void row(const RowResult& result, std::string_view prepared) override {
        text += "row " + std::to_string(result.position) + " " + result.name + " " +
                std::to_string(result.totalW) + " " + result.part + " " +
                std::to_string(result.partIndex) + " [" + result.messages + "] " +
                std::string(prepared) + "\n";
    }
    void problem(std::int64_t position, std::string_view message) override {
        text += "problem " + std::to_string(position) + " " + std::string(message) + "\n";
    }
    void end(const BatchSummary& summary) override {
        text += "end " + std::to_string(summary.rows) + " " + std::to_string(summary.totalW) + " " +
                std::to_string(summary.parts.size()) + "\n";
    }

    std::string text;
};

// `quoted`: now and then a quoted name; without, whole blocks of lines reach
// the threads. Every 23rd row is on a part of its own. The first row of the
// run's part gives its Vccint, which the rows after it take; a later row of
// the other part gives one that differs from the part's.
std::string csvDesign(bool quoted) {
    std::string text = "name,count,mode,clock_a_mhz,enable_a,width,part,vccint\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string name =
            i % 101 == 0 && quoted ? "\"q, " + std::to_string(i) + "\"" : "r" + std::to_string(i);
        const char* mode = i % 7 == 0   ? "FIFO18"
                           : i % 5 == 0 ? "ramb18"
                                        : "RAMB36";              // FIFO18: not offered
        const std::string enable = i % 13 == 0 ? "1.5" : "0.5";  // 1.5: a message
        text += name + "," + std::to_string(i % 9) + "," + mode + "," +
                std::to_string(100 + i % 50) + "," + enable + "," + (i % 17 == 0 ? "x" : "") + "," +
                (i % 23 == 0 ? "cv5m40-2" : "") + "," +
                (i == 1    ? "0.97"
                 : i == 46 ? "max"
                           : "") +
                "\n";  // x: a problem
        if (i % 499 == 0)
            text += "\n";
    }
    return text;
}

std::string jsonDesign() {
    std::string text = R"({"brams": [)";
    for (int i = 0; i < 2000; ++i) {
        text += std::string(i ? ", " : "") + R"({"name": "j)" + std::to_string(i) +
                R"(", "mode": ")" + (i % 7 == 0 ? "FIFO18" : "RAMB36") + R"(", "enable_a": )" +
                (i % 11 == 0 ? "2" : "0.25") + (i % 19 == 0 ? R"(, "count": -1)" : "") +
                (i == 1 ? R"(, "vccint": 0.97)" : "") + "}";
    }
    return text + R"(], "part": "os1a20-1"})";
}

std::string transcriptOf(const std::string& design, DesignFormat format, int jobs,
                         const RunOptions& given) {
    RunOptions options = given;
    options.design = "d";
    if (format == DesignFormat::Csv)
        options.part = "os1a20-1";
    options.jobs = jobs;
    options.sayRowMessages = false;
    Transcript transcript;
    RunMessages said;
    runDesign(
        options,
        [&](DesignSink& sink, const ReadProgress&) { return readDesignText(design, format, sink); },
        transcript, said);
    for (const std::string& line : said.lines())
        transcript.text += "said " + line + "\n";
    return transcript.text;
}

TEST(DesignRun, GivesWhatOneThreadGives) {
    RunOptions plain;
    RunOptions withAll;  // what-if, inputs as used and an explanation ride along
    std::string error;
    ASSERT_TRUE(withAll.overrides.addScale("clock_a_mhz=1.5", error)) << error;
    withAll.withInputs = true;
    withAll.explainRow = "r8";
    for (const RunOptions* options : {&plain, &withAll}) {
        for (const auto& [format, design] : {std::pair{DesignFormat::Csv, csvDesign(true)},
                                             std::pair{DesignFormat::Csv, csvDesign(false)},
                                             std::pair{DesignFormat::Json, jsonDesign()}}) {
            const std::string one = transcriptOf(design, format, 1, *options);
            ASSERT_NE(one.find("problem"), std::string::npos);
            ASSERT_NE(one.find("Warning"), std::string::npos) << "no library message in the design";
            if (format == DesignFormat::Csv) {
                ASSERT_NE(one.find("differs from the part's"), std::string::npos);
            }
            for (const int jobs : {2, 5}) {
                EXPECT_TRUE(one == transcriptOf(design, format, jobs, *options))
                    << jobs << " threads differ";
            }
        }
    }
}

// Rows in memory, made on whichever thread the run likes: the CSV design's
// rows and problems by their order in it.
class HeldRows final : public RowSource, public DesignSink {
public:
    bool onDesignInfo(const DesignInfo&) override { return true; }
    void onRow(std::int64_t, const BramRow& row) override { m_rows.push_back({row, ""}); }
    void onProblem(std::int64_t, std::string_view message) override {
        m_rows.push_back({BramRow{}, std::string(message)});
    }
    bool fill(std::int64_t position, BramRow& row, std::string& problem) const override {
        const auto& [held, heldProblem] = m_rows[static_cast<std::size_t>(position)];
        row = held;
        problem = heldProblem;
        return problem.empty();
    }
    std::int64_t size() const { return static_cast<std::int64_t>(m_rows.size()); }

private:
    std::vector<std::pair<BramRow, std::string>> m_rows;
};

TEST(DesignRun, RowsOfASourceAreMadeInOrderOnAnyNumberOfThreads) {
    HeldRows held;
    readDesignText(csvDesign(false), DesignFormat::Csv, held);
    std::string one;
    for (const int jobs : {1, 2, 5}) {
        RunOptions options;
        options.part = "os1a20-1";
        options.jobs = jobs;
        options.sayRowMessages = false;
        Transcript transcript;
        RunMessages said;
        runDesign(
            options,
            [&](DesignSink& sink, const ReadProgress&) {
                if (sink.onDesignInfo(DesignInfo{}))
                    sink.onSourceRows(0, held.size(), held);
                return ReadResult{};
            },
            transcript, said);
        if (one.empty()) {
            one = transcript.text;
            ASSERT_NE(one.find("problem "), std::string::npos);
            ASSERT_NE(one.find("Warning"), std::string::npos) << "no library message";
        }
        EXPECT_TRUE(one == transcript.text) << jobs << " threads differ";
    }
}

// Writes down the prepared text of each row and the summary; with `texts`,
// it takes quiet rows by their texts alone (rows()), as the program's CSV and
// JSON writers do.
class TextTranscript final : public RowSink {
public:
    explicit TextTranscript(bool texts) : m_texts(texts) {}
    void begin(const BatchHeader&) override {}
    void prepare(const RowResult& result, std::string& prepared) const override {
        prepared += result.name + ";";
    }
    void row(const RowResult& result, std::string_view prepared) override {
        text += std::string(prepared) + modeName(result.mode) + "\n";
    }
    bool textsSuffice() const override { return m_texts; }
    void rows(const RowTotals* totals, std::size_t count, std::string_view prepared) override {
        ++runs;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = prepared.find(';') + 1;
            text += std::string(prepared.substr(0, end)) + modeName(totals[i].mode) + "\n";
            prepared.remove_prefix(end);
        }
        EXPECT_TRUE(prepared.empty());
    }
    void problem(std::int64_t position, std::string_view message) override {
        text += "problem " + std::to_string(position) + " " + std::string(message) + "\n";
    }
    void end(const BatchSummary& summary) override {
        char totals[128];
        std::snprintf(totals, sizeof totals, "end %lld %lld %a %a %lld\n",
                      static_cast<long long>(summary.rows), static_cast<long long>(summary.count),
                      summary.totalW, summary.parts[0].total.vccintA,
                      static_cast<long long>(summary.rowsWithMessages));
        text += totals;
    }

    std::string text;
    int runs = 0;

private:
    const bool m_texts;
};

TEST(DesignRun, RowsTakenByTheirTextsAreTheRowsInOrder) {
    for (const auto& [format, design] : {std::pair{DesignFormat::Csv, csvDesign(true)},
                                         std::pair{DesignFormat::Json, jsonDesign()}}) {
        std::string byResults;
        for (const bool texts : {false, true}) {
            for (const int jobs : {1, 3}) {
                RunOptions options;
                options.design = "d";
                options.part = "os1a20-1";
                options.jobs = jobs;
                options.sayRowMessages = false;
                TextTranscript transcript(texts);
                RunMessages said;
                runDesign(
                    options,
                    [&](DesignSink& sink, const ReadProgress&) {
                        return readDesignText(design, format, sink);
                    },
                    transcript, said);
                EXPECT_EQ(transcript.runs > 0, texts);
                if (byResults.empty())
                    byResults = transcript.text;
                EXPECT_TRUE(byResults == transcript.text)
                    << (texts ? "by texts" : "by results") << " on " << jobs << " threads differ";
            }
        }
    }
}

// Writes down each row's part, Vccint and total. With `hold`, the first
// row is handed on only once every row has been estimated: the rows of a
// part met in a later chunk are then estimated before its first row is
// handed on.
class HeldTranscript final : public RowSink {
public:
    HeldTranscript(bool hold, std::string lastRow) : m_hold(hold), m_lastRow(std::move(lastRow)) {}
    void begin(const BatchHeader&) override {}
    void prepare(const RowResult& result, std::string&) const override {
        const std::lock_guard<std::mutex> guard(m_mutex);
        ++prepared;
        m_lastPrepared = m_lastPrepared || result.name == m_lastRow;
        m_estimated.notify_all();
    }
    void row(const RowResult& result, std::string_view) override {
        if (m_hold) {
            m_hold = false;
            std::unique_lock<std::mutex> guard(m_mutex);
            EXPECT_TRUE(m_estimated.wait_for(guard, std::chrono::seconds(20),
                                             [&] { return m_lastPrepared; }));
        }
        char line[128];
        std::snprintf(line, sizeof line, "%s %s %a %a\n", result.name.c_str(), result.part.c_str(),
                      result.vccint, result.totalW);
        text += line;
    }
    void problem(std::int64_t position, std::string_view message) override {
        text += "problem " + std::to_string(position) + " " + std::string(message) + "\n";
    }
    void end(const BatchSummary& summary) override {
        for (const PartTotal& part : summary.parts)
            text += part.name + " " + std::to_string(part.vccint) + "\n";
    }

    std::string text;
    mutable std::size_t prepared = 0;  // a row estimated again is prepared again

private:
    bool m_hold;
    const std::string m_lastRow;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_estimated;
    mutable bool m_lastPrepared = false;
};

// A part whose first row (its vccint given) comes after the first chunk:
// its rows estimated before that row was handed on are estimated again at
// the part's Vccint, and the run is what one thread gives.
TEST(DesignRun, RowsEstimatedBeforeTheirPartsFirstRowTakeItsVccint) {
    constexpr int kRows = 3000;
    const auto read = [](DesignSink& sink, const ReadProgress&) {
        DesignInfo info;
        if (!sink.onDesignInfo(info))
            return ReadResult{false, "refused"};
        BramRow row;
        for (int i = 0; i < kRows; ++i) {
            row.reset();
            row.name = "r" + std::to_string(i);
            row.mode = Tessarel::RAMB36;
            row.clockAMhz = 200.0;
            if (i >= kRows / 3)
                row.part = "cv5m40-2";
            if (i == kRows / 3)
                row.vccint = VccintChoice{VccintChoice::Kind::Volts, 0.97};
            sink.onRow(i, row);
        }
        return ReadResult{};
    };
    std::string one;
    for (const int jobs : {1, 3}) {
        RunOptions options;
        options.design = "d";
        options.part = "os1a20-1";
        options.jobs = jobs;
        HeldTranscript transcript(jobs > 1, "r" + std::to_string(kRows - 1));
        RunMessages said;
        runDesign(options, read, transcript, said);
        for (const std::string& line : said.lines())
            transcript.text += "said " + line + "\n";
        if (jobs == 1) {
            one = transcript.text;
            EXPECT_NE(one.find("cv5m40-2 0.970000\n"), std::string::npos);
            continue;
        }
        EXPECT_GT(transcript.prepared, static_cast<std::size_t>(kRows)) << "none estimated again";
        EXPECT_TRUE(transcript.text == one) << "held on 3 threads, the run differs";
    }
}

}  // namespace
