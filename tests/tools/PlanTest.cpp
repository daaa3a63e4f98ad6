// tessarel plan through the program: a plan written as a design reads back
// through batch to the plan's own watts, on one part and on a board; a
// budget that fits nothing is reported by memory; unusable input is refused.
// Fixture devices: tst5a-1 (corvane5, 64 sites), tstp-2 (pelmora, no sites).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

using nlohmann::json;
using TessarelImpl::test::runTessarel;
using TessarelImpl::test::withDevices;
using TessarelImpl::test::writeTempFile;

// Five rows leave the last column, part, empty and so go to the part given by --part; other names
// tstp-2 itself, which turns the set into a board of two parts. Single-port rows leave clock_b_mhz
// and enable_b empty. The tests below rely on these names and on there being six rows, so a change
// here changes what they must expect.
const char kMemories[] =
    "name,depth,width,kind,clock_a_mhz,enable_a,write_rate_a,clock_b_mhz,enable_b,toggle,part\n"
    "packets,4096,72,simple dual-port,250,0.33,1,250,0.5,0.5,\n"
    "lookup,1024,36,single-port,200,0.8,0.1,,,0.25,\n"
    "log,16384,9,true dual-port,100,0.2,1,100,0.2,0.5,\n"
    "queue,512,32,FIFO,300,0.5,1,300,0.5,0.5,\n"
    "tiny,16,4,sp,100,0.5,0.5,,,0.5,\n"
    "other,2048,18,single-port,150,0.5,0.5,,,0.5,tstp-2\n";

TEST(TessarelPlan, APlanWrittenAsADesignReadsBackToTheSameWatts) {
    const std::string memories = writeTempFile("memories.csv", kMemories);
    // The empty set plans with the defaults. Status 0 is demanded for all four sets, so the limit
    // of 15 sites must still have room for the five memories on tst5a-1.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{},
                                                  {"--objective", "sites"},
                                                  {"--max-sites", "15"},
                                                  {"--address-spread", "all"}}) {
        std::vector<std::string> args = {"plan", memories, "--part", "tst5a-1"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Copied before a format is added: the same options run once as JSON, for the totals, and
        // once as a design, for batch. Both runs have to arrive at the same plan for the totals to
        // agree.
        std::vector<std::string> jsonArgs = args;
        jsonArgs.insert(jsonArgs.end(), {"--format", "json"});
        const auto planned = runTessarel(withDevices(jsonArgs));
        ASSERT_EQ(planned.status, 0) << planned.err;
        const json plan = json::parse(planned.out);

        // Only the path is wanted here; the plan run below fills the empty file through -o.
        const std::string design = writeTempFile("plan.csv", "");
        args.insert(args.end(), {"--format", "design", "-o", design});
        const auto written = runTessarel(withDevices(args));
        ASSERT_EQ(written.status, 0) << written.err;
        const auto batch =
            runTessarel(withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"}));
        ASSERT_EQ(batch.status, 0) << batch.err;
        const json estimated = json::parse(batch.out);
        // The comparison has no tolerance: a clock or rate rounded on its way through the design
        // file would show up as a different sum.
        EXPECT_EQ(estimated["totalW"].get<double>(), plan["totals"]["totalW"].get<double>());
        // Batch reports sites by mode, so they are added up before they are held against the
        // plan's one total.
        double sites = 0.0;
        for (const auto& mode : estimated["byMode"].items())
            sites += mode.value()["sites"].get<double>();
        EXPECT_EQ(sites, plan["totals"]["sites"].get<double>());
        // The board's second part keeps its rows.
        EXPECT_EQ(estimated["rows"].size(), 6u);
    }
}

// Status 1 stands for a plan that ran but could not place some memories; input that cannot be used
// at all gives 2, as the next test expects.
TEST(TessarelPlan, ABudgetThatFitsNothingIsReportedByMemory) {
    const std::string memories = writeTempFile("memories.csv", kMemories);
    const auto run =
        runTessarel(withDevices({"plan", memories, "--part", "tst5a-1", "--max-sites", "1"}));
    EXPECT_EQ(run.status, 1);
    // The five memories on tst5a-1 do not fit; the one on tstp-2 (its own
    // budget of one site) does.
    EXPECT_NE(run.err.find("tessarel: packets: does not fit: it needs at least 8 sites, and the "
                           "memories on tst5a-1 at least "),
              std::string::npos)
        << run.err;
    // This memory holds just 16 x 4 = 64 bits and is reported all the same: the memories of a part
    // are judged together, and the summary below expects 0 sites used.
    EXPECT_NE(run.err.find("tessarel: tiny: does not fit"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("other:"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("tst5a-1: 0 sites used of 1; the memories need at least"),
              std::string::npos)
        << run.out;
}

TEST(TessarelPlan, UnusableInputIsRefused) {
    struct Case {
        std::string memories;
        std::vector<std::string> options;
        std::string message;
    };
    // One flaw per case, with the rest of the input valid, so that the message can only come from
    // that flaw. The second case has neither --part nor a part column.
    const Case cases[] = {
        {"name,depth,wdth\nm,16,4\n", {"--part", "tst5a-1"}, "unknown column 'wdth'"},
        {"name,depth,width\nm,16,4\n", {}, "no part: give --part"},
        {"name,depth,width\nm,16,4\n", {"--part", "nosuch"}, "part 'nosuch' is not on"},
        {"name,depth,width\nm,16,4\n", {"--part", "tst5a-1", "--objective", "area"}, "--objective"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plan", writeTempFile("m.csv", c.memories)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = runTessarel(withDevices(args));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The plan never replaces its own memories file.
    const std::string memories = writeTempFile("own.csv", kMemories);
    // Input and output are the same path here. Status 2 alone would not show that the file
    // survived, so its content is read back and compared afterwards.
    const auto own =
        runTessarel(withDevices({"plan", memories, "--part", "tst5a-1", "-o", memories}));
    EXPECT_EQ(own.status, 2);
    EXPECT_EQ(TessarelImpl::test::readFile(memories), kMemories);
}

}  // namespace
