// Reading a batch output as it streams in: the same output as from the whole
// text, however the text is cut into blocks and chunks, and the texts that
// the quick scan leaves to the event parser.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "BatchDiff.h"

namespace TessarelImpl::report {
namespace {

// An output whose names put quotes and backslashes (escaped as JSON has
// them) at every offset from a 64-byte boundary, with nested members to step
// over and errors of every shape; `rows` rows.
std::string trickyOutput(std::size_t rows) {
    std::string text = "{\"part\": \"p-1\", \"family\": \"f\", \"vccint\": 1,\n \"rows\": [\n";
    for (std::size_t i = 0; i < rows; ++i) {
        std::string name = "n" + std::to_string(i) + std::string(i % 67, 'x');
        name += i % 3 == 0 ? "\\\"q\\\"" : i % 3 == 1 ? "\\\\b\\\\" : "\\u00b5\\n";
        if (i % 4 == 3)
            name += "\\\\\\\"";  // a backslash and a quote, each escaped
        text += "  {\"line\": " + std::to_string(i + 2) + ", \"name\": \"" + name +
                "\", \"count\": " + std::to_string(i % 5) + ", \"mode\": \"M" +
                std::to_string(i % 4) + "\", \"totalW\": " + std::to_string(i) +
                ".5e-3, \"inputs\": {\"width\": [1, 2.5, true, null, \"]}\"]}, \"messages\": []}" +
                (i + 1 < rows ? ",\n" : "\n");
    }
    text +=
        " ],\n \"errors\": [{\"line\": 3, \"message\": \"a \\\"b\\\"\"}, {\"message\": \"c\"}, 7, "
        "[1, {\"line\": 4}], {\"line\": 2.5, \"message\": \"d\"}],\n"
        " \"byMode\": {\"M0\": {\"count\": 1, \"totalW\": 0.5}}, \"totalW\": 1.5,\n"
        " \"source\": {\"tessarel\": \"1.0.0\", \"devices\": []}}\n";
    return text;
}

// Everything a diff reads, as one text to compare.
std::string summary(const BatchOutput& run) {
    std::string text = run.part + " " + std::to_string(run.vccintV) + " " +
                       std::to_string(run.totalW) + " " + run.source.version + "\n";
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const BatchRow& row = run.rows[i];
        text += std::to_string(row.line) + " " + std::string(run.name(i)) + " " +
                std::to_string(row.count) + " " + run.mode(row) + " " + std::to_string(row.totalW) +
                "\n";
    }
    for (const BatchError& error : run.errors)
        text += (error.line ? std::to_string(*error.line) : "-") + " " + run.message(error) + "\n";
    for (const ModeTotal& mode : run.byMode)
        text +=
            mode.mode + " " + std::to_string(mode.count) + " " + std::to_string(mode.totalW) + "\n";
    return text;
}

// The text handed over `block` bytes at a time.
std::optional<BatchOutput> streamed(const std::string& text, std::size_t block) {
    std::size_t at = 0;
    return readBatchStream([&](char* data, std::size_t size) {
        const std::size_t count = std::min({size, block, text.size() - at});
        std::copy_n(text.data() + at, count, data);
        at += count;
        return count;
    });
}

TEST(BatchOutputRead, StreamedAsTheWholeTextInBlocksOfAnySize) {
    // A few rows in blocks of every small size; then enough rows for many
    // chunks, read by several workers and put back in order.
    for (const std::size_t rows : {std::size_t{40}, std::size_t{12000}}) {
        const std::string text = trickyOutput(rows);
        std::string error;
        const std::optional<BatchOutput> whole = readBatchOutput(text, error);
        ASSERT_TRUE(whole) << error;
        ASSERT_EQ(whole->rows.size(), rows);
        EXPECT_EQ(whole->name(0), "n0\"q\"");
        EXPECT_EQ(whole->name(3).substr(whole->name(3).size() - 4), "q\"\\\"");
        EXPECT_EQ(whole->errors.size(), 5u);
        const std::string expected = summary(*whole);
        for (const std::size_t block :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{63}, std::size_t{64},
              std::size_t{65}, std::size_t{1000}, text.size()}) {
            if (rows > 100 && block < 63)
                continue;
            SCOPED_TRACE(std::to_string(rows) + " rows, blocks of " + std::to_string(block));
            const std::optional<BatchOutput> run = streamed(text, block);
            ASSERT_TRUE(run);
            EXPECT_EQ(summary(*run), expected);
        }
    }
}

TEST(BatchOutputRead, UnusualTextsAreLeftToTheEventParser) {
    // Each is read whole then, where the event parser decides what it is.
    for (const char* text : {
             "\xEF\xBB\xBF{\"rows\": [], \"totalW\": 0}",             // a byte-order mark
             R"({"rows": [], "rows": [], "totalW": 0})",              // a member given twice
             R"({"totalW": 0, "totalW": 1, "rows": []})",             // a kept one twice
             R"({"ro\u0077s": [], "totalW": 0})",                     // an escaped key
             R"({"rows": [{"name": "\ud83d\ude00"}], "totalW": 0})",  // a surrogate pair
             R"({"rows": [1], "totalW": 0})",                         // a row that is none
             R"({"rows": [{"line": 1.5}], "totalW": 0})",             // a line that is none
             R"({"rows": [], "totalW": 0, "x": [1,]})",               // not JSON
             R"({"rows": [], "totalW": 0} 1)",                        // something after it
             R"({"rows": [{"name": "a"},], "totalW": 0})",
             R"({"rows": [], "totalW": 0)",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(streamed(text, 7));
    }
    // A field given twice in a row overrides as it does for the event
    // parser: a container leaves the value, null keeps the line, a number is
    // no mode.
    const std::string plain = R"({"rows": [{"name": "a", "name": [1], "line": 3, "line": null,)"
                              R"( "totalW": 2, "mode": 5}], "totalW": 2, "errors": []})";
    const std::optional<BatchOutput> run = streamed(plain, 5);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->rows.size(), 1u);
    EXPECT_EQ(run->name(0), "a");
    EXPECT_EQ(run->rows[0].line, 3);
    EXPECT_EQ(run->mode(run->rows[0]), "");
    EXPECT_TRUE(run->errors.empty());
}

}  // namespace
}  // namespace TessarelImpl::report
