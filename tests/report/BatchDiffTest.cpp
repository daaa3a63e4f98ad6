// Comparing two batch outputs: how rows are matched, what the tolerance
// lets pass, what counts as a change, and inputs that are not batch outputs.

#include <gtest/gtest.h>

#include <string>

#include "BatchDiff.h"
#include "ProgramRun.h"

namespace TessarelImpl::report {
namespace {

// A batch output with the given rows ("name:line:mode:count:totalW"), errors
// and source.
std::string output(const std::vector<std::string>& rows, const std::string& errors = "[]",
                   const std::string& sha = "aa", double vccint = 1.0,
                   const std::string& file = "d/x.json", const std::string& version = "1.0.0") {
    // The arguments after the rows each default to a fixed value, so a test can vary one of them
    // and compare with an output that is otherwise equal.
    nlohmann::json json = {{"part", "p-1"}, {"family", "f"}, {"vccint", vccint}};
    json["source"] = {
        {"tessarel", version},
        {"devices", {{{"part", "p-1"}, {"file", file}, {"sha256", sha}, {"vccint", vccint}}}}};
    // The empty array and object are set explicitly because an output may have no rows: an
    // untouched entry would be null, not a list.
    json["rows"] = nlohmann::json::array();
    json["byMode"] = nlohmann::json::object();
    double total = 0;
    for (const std::string& row : rows) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Splits at the colons: "a:2:RAMB18:1:0.001" gives a, 2, RAMB18, 1 in the loop, and the
        // last field, which has no colon after it, is added below. A name must not contain a
        // colon.
        for (std::size_t end; (end = row.find(':', start)) != std::string::npos; start = end + 1) {
            f.push_back(row.substr(start, end - start));
        }
        f.push_back(row.substr(start));
        // The power given is the total of the row and is not multiplied by its count:
        // "b:3:FIFO36:2:0.002" adds a count of 2 and 0.002 W to FIFO36.
        const double w = std::stod(f[4]);
        json["rows"].push_back({{"line", std::stoll(f[1])},
                                {"name", f[0]},
                                {"count", std::stoll(f[3])},
                                {"mode", f[2]},
                                {"powerW", w},
                                {"totalW", w},
                                {"messages", nlohmann::json::array()}});
        // operator[] inserts null for a mode seen for the first time. It is replaced by zeros so
        // that the additions below have numbers to start from.
        nlohmann::json& mode = json["byMode"][f[2]];
        if (mode.is_null())
            mode = {{"count", 0}, {"totalW", 0.0}};
        mode["count"] = mode["count"].get<long long>() + std::stoll(f[3]);
        mode["totalW"] = mode["totalW"].get<double>() + w;
        total += w;
    }
    json["errors"] = nlohmann::json::parse(errors);
    json["totalW"] = total;
    return json.dump();
}

BatchOutput read(const std::string& text) {
    // A refused text fails the test with the reader's reason. The comparison then goes on with an
    // empty output instead of reading an empty optional.
    std::string error;
    std::optional<BatchOutput> run = readBatchOutput(text, error);
    EXPECT_TRUE(run) << error;
    return run.value_or(BatchOutput{});
}

BatchDiff compare(const std::string& a, const std::string& b, double tolerance = 0.0) {
    // Both outputs are temporaries, and the tests read diff.oldRun and diff.newRun afterwards, so
    // the result has to hold the runs itself and not refer to these arguments.
    return compareBatchOutputs(read(a), read(b), tolerance);
}

std::string kinds(const BatchDiff& diff) {
    // Writes one sign and name per row, each followed by a space, as in "+c -b ". The expected
    // texts therefore fix the order of diff.rows as well as its content.
    std::string text;
    for (const RowChange& row : diff.rows) {
        text += row.kind == RowChange::Kind::Added     ? "+"
                : row.kind == RowChange::Kind::Removed ? "-"
                                                       : "~";
        text += std::string(diff.name(row)) + " ";
    }
    return text;
}

TEST(BatchDiff, RowsMatchByNameThenByLine) {
    struct Case {
        const char* what;
        std::vector<std::string> oldRows, newRows;
        const char* expected;
    } cases[] = {
        {"same",
         {"a:2:RAMB18:1:0.001", "b:3:FIFO36:2:0.002"},
         {"a:2:RAMB18:1:0.001", "b:3:FIFO36:2:0.002"},
         ""},
        {"moved rows keep their names",
         {"a:2:RAMB18:1:0.001", "b:3:FIFO36:2:0.002"},
         {"b:2:FIFO36:2:0.002", "a:3:RAMB18:1:0.001"},
         ""},
        {"a renamed row is matched by its line",
         {"a:2:RAMB18:1:0.001"},
         {"z:2:RAMB18:1:0.001"},
         ""},
        {"renamed and changed", {"a:2:RAMB18:1:0.001"}, {"z:2:RAMB18:1:0.003"}, "~z "},
        {"added and removed",
         {"a:2:RAMB18:1:0.001", "b:3:RAMB18:1:0.001"},
         {"a:2:RAMB18:1:0.001", "c:9:RAMB18:1:0.004"},
         "+c -b "},
        {"repeated names pair in order",
         {"x:2:RAMB18:1:0.001", "x:3:RAMB18:1:0.002"},
         {"x:5:RAMB18:1:0.001", "x:6:RAMB18:1:0.002", "x:7:RAMB18:1:0.003"},
         "+x "},
        {"mode or count changes count at any power",
         {"a:2:RAMB18:1:0.001", "b:3:RAMB18:2:0.002"},
         {"a:2:FIFO18:1:0.001", "b:3:RAMB18:3:0.002"},
         "~a ~b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchDiff diff = compare(output(c.oldRows), output(c.newRows));
        EXPECT_EQ(kinds(diff), c.expected);
        // A row that just moved or was renamed must not count as a change.
        EXPECT_EQ(diff.changeCount() == 0, std::string(c.expected).empty());
    }
}

// The limit itself still passes: 0.001 to 0.00101 is 1 % and equal at a tolerance of 1, while
// 0.00102 is 2 % and a change. An old power of 0 has no percentage to measure by, so even 1e-12 W
// counts at a tolerance of 50.
TEST(BatchDiff, TheToleranceIsInPercentOfTheOldPower) {
    struct Case {
        double oldW, newW, tolerance;
        bool changed;
    } cases[] = {{0.001, 0.001, 0, false},   {0.001, 0.0010000001, 0, true},
                 {0.001, 0.00101, 1, false}, {0.001, 0.00102, 1, true},
                 {0.001, 0.00099, 1, false}, {0.001, 0.00098, 1, true},
                 {0.0, 1e-12, 50, true},     {0.0, 0.0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldW) + " -> " + std::to_string(c.newW));
        nlohmann::json a = nlohmann::json::parse(output({"a:2:RAMB18:1:0"}));
        nlohmann::json b = a;
        // Row, mode and overall total get the same power, so the three checks below must all come
        // to the same answer.
        a["rows"][0]["totalW"] = a["byMode"]["RAMB18"]["totalW"] = a["totalW"] = c.oldW;
        b["rows"][0]["totalW"] = b["byMode"]["RAMB18"]["totalW"] = b["totalW"] = c.newW;
        const BatchDiff exact = compare(a.dump(), b.dump(), c.tolerance);
        EXPECT_EQ(exact.rows.size(), c.changed ? 1u : 0u);
        EXPECT_EQ(exact.total.changed, c.changed);
        // The mode is listed even when its power did not change. The cases with no change rely on
        // that, since at(0) would throw on an empty list.
        EXPECT_EQ(exact.modes.at(0).power.changed, c.changed);
        EXPECT_EQ(exact.changeCount() > 0, c.changed);
    }
}

// Each case differs from the base in one argument of output(). Vccint stands in two places of the
// document, at the top and in the device entry, and still counts as one change.
TEST(BatchDiff, DeviceDataVccintAndErrorsCountTheVersionAndPathDoNot) {
    const std::vector<std::string> rows = {"a:2:RAMB18:1:0.001"};
    const std::string base = output(rows);
    struct Case {
        const char* what;
        std::string other;
        std::size_t changes;
    } cases[] = {
        {"other device data", output(rows, "[]", "bb"), 1},
        {"other Vccint", output(rows, "[]", "aa", 0.97), 1},
        {"same data at another path", output(rows, "[]", "aa", 1.0, "elsewhere/x.json"), 0},
        {"another version", output(rows, "[]", "aa", 1.0, "d/x.json", "1.1.0"), 0},
        {"a new error", output(rows, R"([{"line": 7, "message": "unknown mode 'X'"}])"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchDiff diff = compare(base, c.other);
        EXPECT_EQ(diff.changeCount(), c.changes);
        // Whatever differs is said, counted or not.
        EXPECT_NE(diffText(diff, "a", "b"), diffText(compare(base, base), "a", "b"));
    }
    const BatchDiff gone =
        compare(output(rows, R"([{"line": 7, "message": "m"}, {"message": "n"}])"), base);
    ASSERT_EQ(gone.errorsRemoved.size(), 2u);
    EXPECT_EQ(gone.errorRemoved(1).line, std::nullopt);

    // Errors are matched as a multiset of (line, message): each one as often
    // as it stands, a line-less one apart from one with a line, in order.
    const BatchDiff moved =
        compare(output(rows, R"([{"line": 7, "message": "m"}, {"line": 7, "message": "m"},)"
                             R"( {"message": "m"}, {"line": 8, "message": "n"}])"),
                output(rows, R"([{"line": 8, "message": "n"}, {"line": 7, "message": "m"},)"
                             R"( {"line": 8, "message": "n"}, {"line": 9, "message": "m"}])"));
    ASSERT_EQ(moved.errorsAdded.size(), 2u);
    EXPECT_EQ(moved.errorAdded(0).line, 8);
    EXPECT_EQ(moved.errorAdded(1).line, 9);
    ASSERT_EQ(moved.errorsRemoved.size(), 2u);
    EXPECT_EQ(moved.errorRemoved(0).line, 7);
    EXPECT_EQ(moved.errorRemoved(1).line, std::nullopt);
    // A removed error belongs to the old run, so its message is looked up there.
    EXPECT_EQ(moved.oldRun.message(moved.errorRemoved(1)), "m");
}

// The JSON report is written a value at a time, long lists in parts on
// several threads: it must be the JSON library's own dump of the document,
// byte for byte, escapes and numbers included.
TEST(BatchDiff, JsonReportIsTheLibrarysDumpOfTheDocument) {
    std::vector<std::string> oldRows, newRows;
    const char* names[] = {"tab\there", "quote\"d", "back\\slash", "ctl\u0001\u001f\u007f",
                           "µ 名前",    ""};
    for (int i = 0; i < 20000; ++i) {
        const std::string name = std::string(names[i % 6]) + std::to_string(i);
        const std::string line = std::to_string(i + 2);
        // Gaps at different steps give all kinds of change: i = 3 is missing here and comes out as
        // added, i = 5 is missing from the new list and comes out as removed.
        if (i % 7 != 3)
            oldRows.push_back(name + "|" + line + "|RAMB18|1|" + std::to_string(0.001 * (i + 1)));
        // Of the rows in both lists, those with i divisible by 3 but not by 5 stay equal. i = 0
        // changes its mode alone, i = 2 its power alone, from 0.003 to 0.0045.
        if (i % 11 != 5)
            newRows.push_back(name + "|" + line + "|" + (i % 5 ? "RAMB18" : "FIFO36") + "|1|" +
                              std::to_string(0.001 * (i + 1) * (i % 3 ? 1.5 : 1)));
    }
    // Rows given as name, line, mode, count, power, apart by "|" (a power of
    // 0.002 is written as null, a power that was not finite).
    const auto json = [](const std::vector<std::string>& rows, const char* errors) {
        // Unlike output(), this document has no source block. The expected report therefore lists
        // no devices and no difference in version.
        nlohmann::json out = {{"part", "p-1"}, {"vccint", 1.0}, {"totalW", 0.0}};
        out["rows"] = nlohmann::json::array();
        for (const std::string& row : rows) {
            // The same split as in output(), but at "|", which occurs in none of the names.
            std::vector<std::string> f;
            std::size_t start = 0;
            for (std::size_t end; (end = row.find('|', start)) != std::string::npos;
                 start = end + 1)
                f.push_back(row.substr(start, end - start));
            f.push_back(row.substr(start));
            out["rows"].push_back(
                {{"line", std::stoll(f[1])},
                 {"name", f[0]},
                 {"count", std::stoll(f[3])},
                 {"mode", f[2]},
                 {"totalW",
                  f[4] == "0.002000" ? nlohmann::json() : nlohmann::json(std::stod(f[4]))}});
        }
        out["errors"] = nlohmann::json::parse(errors);
        // The library writes a negative zero as -0.0, so the report has to keep the sign too.
        out["byMode"] = {{"RAMB18", {{"count", 1}, {"totalW", -0.0}}}};
        return out.dump();
    };
    // The same message at another line is a different error, so one error is added and two are
    // removed, one of them without a line. The quote in the message checks escaping outside the
    // rows.
    const BatchDiff diff =
        compare(json(oldRows, R"([{"line": 4, "message": "a\"b"}, {"message": "c"}])"),
                json(newRows, R"([{"line": 5, "message": "a\"b"}])"));
    // A short list would not reach the code that writes in parts, and the comparison below would
    // prove little.
    ASSERT_GT(diff.rows.size(), 10000u);

    using Ordered = nlohmann::ordered_json;
    // ordered_json keeps its keys as inserted, where nlohmann::json would sort them. The order of
    // the keys here and below is thus part of what is checked. The return type is spelled out
    // because a braced list has no type to deduce.
    const auto row = [](const BatchOutput& run, std::size_t i) -> Ordered {
        const BatchRow& r = run.rows[i];
        return {{"line", r.line},
                {"name", run.name(i)},
                {"count", r.count},
                {"mode", run.mode(r)},
                {"totalW", r.totalW}};
    };
    const auto power = [](const PowerChange& change) {
        Ordered out;
        out["oldW"] = change.oldW;
        out["newW"] = change.newW;
        out["changeW"] = change.changeW();
        // With no percentage the entry is an empty Ordered, which is written as null. The library
        // also writes numbers that are not finite as null.
        out["changePct"] = change.changePct() ? Ordered(*change.changePct()) : Ordered();
        out["changed"] = change.changed;
        return out;
    };
    Ordered expected;
    expected["old"] = {{"file", "a"}, {"tessarel", diff.oldVersion}};
    expected["new"] = {{"file", "b"}, {"tessarel", diff.newVersion}};
    expected["tolerancePct"] = diff.tolerancePct;
    expected["changes"] = diff.changeCount();
    Ordered changed = Ordered::array(), added = Ordered::array(), removed = Ordered::array();
    // One pass fills the three lists, so each keeps the order of diff.rows.
    for (const RowChange& change : diff.rows) {
        if (change.kind == RowChange::Kind::Changed) {
            Ordered item;
            item["name"] = diff.name(change);
            // oldRow is an index into the old run and newRow one into the new run. A changed row
            // uses both, an added row the new one and a removed row the old one.
            item["old"] = row(diff.oldRun, change.oldRow);
            item["new"] = row(diff.newRun, change.newRow);
            item["power"] = power(change.power);
            changed.push_back(item);
        } else if (change.kind == RowChange::Kind::Added) {
            added.push_back(row(diff.newRun, change.newRow));
        } else {
            removed.push_back(row(diff.oldRun, change.oldRow));
        }
    }
    expected["rows"] = {{"changed", changed}, {"added", added}, {"removed", removed}};
    expected["byMode"] = Ordered::object();
    for (const ModeChange& mode : diff.modes)
        expected["byMode"][mode.mode] = power(mode.power);
    expected["total"] = power(diff.total);
    const auto errors = [](const BatchOutput& run, const std::vector<std::size_t>& list) {
        Ordered out = Ordered::array();
        for (const std::size_t i : list) {
            const BatchError& error = run.errors[i];
            out.push_back({{"line", error.line ? Ordered(*error.line) : Ordered()},
                           {"message", run.message(error)}});
        }
        return out;
    };
    // Added errors are indexes into the new run, removed ones into the old run. Swapping the runs
    // would read the wrong messages.
    expected["errors"] = {{"added", errors(diff.newRun, diff.errorsAdded)},
                          {"removed", errors(diff.oldRun, diff.errorsRemoved)}};
    expected["source"] = {{"compared", !diff.sourceMissing},
                          {"versionDiffers", false},
                          {"devices", Ordered::array()}};
    // The report is indented by one space per level and ends with a newline, which dump() does not
    // add.
    EXPECT_EQ(diffJson(diff, "a", "b"), expected.dump(1) + "\n");
}

// A long table is made in parts: its columns are as wide as the widest cell
// of any part.
TEST(BatchDiff, LongTablesAlignAcrossTheirParts) {
    std::vector<std::string> rows;
    for (int i = 0; i < 30000; ++i)
        rows.push_back("r" + std::to_string(i) + ":" + std::to_string(i + 2) + ":RAMB18:1:0.001");
    const std::string wide(40, 'w');
    // The widest name comes last, so the part holding it is far from the one that writes r0. With
    // an empty old output all 30000 + 1 rows are added.
    rows.push_back(wide + ":99999:RAMB18:1:0.001");
    const std::string text = diffText(compare(output({}), output(rows)), "a", "b");
    // "Name" has 4 characters and is padded to the 40 of the widest name. Below, "r0" is padded by
    // 38, so its line number starts right under "Line".
    const std::string header = "  Name" + std::string(wide.size() - 4, ' ') + "  Line ";
    EXPECT_NE(text.find("Added rows (30001):\n" + header), std::string::npos);
    EXPECT_NE(text.find("\n  r0" + std::string(wide.size() - 2, ' ') + "  2 "), std::string::npos);
}

TEST(BatchDiff, InputsThatAreNotBatchOutputsAreRefused) {
    // The texts fail for different reasons: not JSON, no object at the top, a missing total,
    // entries of the wrong type, and numbers that do not fit. 1e300 is no possible line, 2.5 no
    // whole count, and 18446744073709551615 is more than a signed 64-bit integer holds.
    for (const char* text :
         {"", "{", "[1, 2]", R"({"rows": []})", R"({"rows": {}, "totalW": 0})",
          R"({"rows": [1], "totalW": 0})", R"({"rows": [{"totalW": "x"}], "totalW": 0})",
          R"({"rows": [], "totalW": "0"})", R"({"rows": [], "totalW": 0, "byMode": {"A": 3}})",
          R"({"rows": [{"line": 1e300}], "totalW": 0})",
          R"({"rows": [{"count": 2.5}], "totalW": 0})",
          R"({"rows": [{"count": 18446744073709551615}], "totalW": 0})"}) {
        std::string error;
        EXPECT_FALSE(readBatchOutput(text, error)) << text;
        EXPECT_NE(error, "") << text;
    }
}

// The status is 0 for outputs that are equal or within the tolerance, 1 for a change, and 2 when
// the arguments or files cannot be used.
TEST(DiffCommand, ExitStatusTellsEqualChangedAndUnusable) {
    const std::string a = test::writeTempFile("diff-a.json", output({"a:2:RAMB18:1:0.001"}));
    const std::string b = test::writeTempFile("diff-b.json", output({"a:2:RAMB18:1:0.00101"}));
    const std::string bad = test::writeTempFile("diff-bad.json", "{\"rows\": 3}");
    EXPECT_EQ(test::runTessarel({"diff", a, a}).status, 0);
    const test::ProgramRun changed = test::runTessarel({"diff", a, b});
    EXPECT_EQ(changed.status, 1);
    // 0.00101 W less 0.001 W is 0.00001 W, which is 10 µW or 1 % of the old power. A tolerance of
    // 1.5 therefore lets it pass below.
    EXPECT_NE(changed.out.find("+10.0 µW (+1.0%)"), std::string::npos) << changed.out;
    EXPECT_EQ(test::runTessarel({"diff", a, b, "--tolerance", "1.5"}).status, 0);
    const test::ProgramRun json = test::runTessarel({"diff", a, b, "--format", "json"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["changes"], 1);
    EXPECT_EQ(parsed["rows"]["changed"][0]["name"], "a");
    // Compared with a margin because 0.001 and 0.00101 have no exact binary form.
    EXPECT_NEAR(parsed["total"]["changePct"].get<double>(), 1.0, 1e-9);
    // In turn: a file whose rows are not a list, a file that does not exist, a second file not
    // given, and a negative tolerance. The reason goes to standard error, and standard output
    // stays empty so that nothing there can be taken for a report.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"diff", a, bad},
                                                 {"diff", a, a + ".missing"},
                                                 {"diff", a},
                                                 {"diff", a, b, "--tolerance", "-1"}}) {
        const test::ProgramRun run = test::runTessarel(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_NE(run.err, "") << args.back();
        EXPECT_EQ(run.out, "") << args.back();
    }
    // A tolerance is a finite number of 0 or more: NaN would let every change
    // pass, and the refusal says so in a few words.
    for (const char* tolerance : {"nan", "inf", "1e999", "-5"}) {
        const test::ProgramRun run = test::runTessarel({"diff", a, b, "--tolerance", tolerance});
        EXPECT_EQ(run.status, 2) << tolerance;
        // Searching backwards from position 0 can match at the start alone, so this checks how the
        // message begins and allows more text after it. 1e999 is written like a number but is too
        // large for a double.
        EXPECT_EQ(run.err.rfind("--tolerance: '" + std::string(tolerance) +
                                    "' is not a finite number of 0 or more\n",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(run.out, "") << tolerance;
    }
}

}  // namespace
}  // namespace TessarelImpl::report
