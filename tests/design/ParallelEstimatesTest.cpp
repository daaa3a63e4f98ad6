// Rows estimated on several threads reach the sink in the design's order,
// with the same results, problems and per-row messages as on one thread:
// for CSV (plain lines read on the estimating threads, quoted ones by the
// reader) and JSON designs, and with the sink's prepared texts. This program
// also runs under ThreadSanitizer in scripts/test.

#include <gtest/gtest.h>

#include <string>

#include "tessarel/Design.h"
#include "tessarel/DeviceDatabase.h"

namespace {

using namespace TessarelDesign;

// Writes down everything it is handed, in order.
class Transcript final : public ResultSink, public DesignSink {
public:
    explicit Transcript(Estimator& estimator) : m_estimator(estimator) {}

    bool onDesignInfo(const DesignInfo&) override { return m_estimator.openPart("os1a20-1"); }
    void setUp(Estimator& estimator) override { estimator.openPart("os1a20-1"); }
    void prepare(const RowResult& result, std::string& prepared) const override {
        prepared += "prepared " + result.name + ";";
    }
    // Rows without messages need only their text and totals: they come in
    // runs, whose texts and totals must line up.
    bool preparedOnly(const RowResult& result, RowTotals& totals) const override {
        if (!result.estimated || !result.messages.empty())
            return false;
        totals.count = result.count;
        totals.totalW = result.totalW;
        return true;
    }
    void onPreparedRows(const RowTotals* totals, std::size_t count,
                        std::string_view prepared) override {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = prepared.find(';');
            text += "plain " + std::to_string(totals[i].count) + " " +
                    std::to_string(totals[i].totalW) + " " + std::string(prepared.substr(0, end)) +
                    "\n";
            prepared.remove_prefix(end + 1);
        }
        EXPECT_TRUE(prepared.empty()) << "texts of rows not handed on";
    }
    void onResult(const RowResult& result, std::string_view prepared) override {
        text += "row " + std::to_string(result.position) + " " + result.name + " " +
                std::to_string(result.estimated) + " " + std::to_string(result.totalW) + " [" +
                result.messages + "] " + std::string(prepared) + "\n";
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        text += "problem " + std::to_string(position) + " " + std::string(message) + "\n";
    }
    // One thread: the same, estimated in place.
    void onRow(std::int64_t position, const BramRow& row) override {
        m_estimator.estimateRow(position, row, m_result);
        std::string prepared;
        prepare(m_result, prepared);
        RowTotals totals;
        if (preparedOnly(m_result, totals)) {
            onPreparedRows(&totals, 1, prepared);
        } else {
            onResult(m_result, prepared);
        }
    }

    std::string text;

private:
    Estimator& m_estimator;
    RowResult m_result;
};

// `quoted`: now and then a quoted name; without, whole blocks of lines reach
// the threads.
std::string csvDesign(bool quoted) {
    std::string text = "name,count,mode,clock_a_mhz,enable_a,width\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string name =
            i % 101 == 0 && quoted ? "\"q, " + std::to_string(i) + "\"" : "r" + std::to_string(i);
        const char* mode = i % 7 == 0   ? "FIFO18"
                           : i % 5 == 0 ? "ramb18"
                                        : "RAMB36";              // FIFO18: not offered
        const std::string enable = i % 13 == 0 ? "1.5" : "0.5";  // 1.5: a message
        text += name + "," + std::to_string(i % 9) + "," + mode + "," +
                std::to_string(100 + i % 50) + "," + enable + "," + (i % 17 == 0 ? "x" : "") +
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
                (i % 11 == 0 ? "2" : "0.25") + (i % 19 == 0 ? R"(, "count": -1)" : "") + "}";
    }
    return text + R"(], "part": "os1a20-1"})";
}

TEST(ParallelEstimates, GiveWhatOneThreadGives) {
    for (const auto& [format, design] : {std::pair{DesignFormat::Csv, csvDesign(true)},
                                         std::pair{DesignFormat::Csv, csvDesign(false)},
                                         std::pair{DesignFormat::Json, jsonDesign()}}) {
        Estimator oneEstimator;
        Transcript one(oneEstimator);
        ASSERT_TRUE(readDesignText(design, format, one).usable);
        ASSERT_NE(one.text.find("problem"), std::string::npos);
        ASSERT_NE(one.text.find("Warning"), std::string::npos)
            << "no library message in the design";

        for (const int jobs : {2, 5}) {
            Estimator manyEstimator;
            Transcript many(manyEstimator);
            ParallelEstimates parallel(jobs, many);
            EXPECT_TRUE(readDesignText(design, format, parallel).usable);
            parallel.finish();
            EXPECT_TRUE(one.text == many.text) << jobs << " threads differ";
        }
    }
}

}  // namespace
