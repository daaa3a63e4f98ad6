// The "source" of the program's JSON outputs: version, device file and the
// SHA-256 of its bytes, Vccint; two device files that differ are told apart.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ProgramRun.h"
#include "Sha256.h"

namespace TessarelImpl::report {
namespace {

using test::readFile;

// Runs the program on two device files whose data is the same but whose bytes differ, and checks
// the source block of its JSON output. Each file goes through a batch run with a given Vccint and
// then an estimate run without one, and both must report the same digest. The digests and totals
// gathered in the loop are compared after it.
TEST(Fingerprint, JsonOutputsNameTheDeviceFileItsDigestAndTheVccint) {
    const std::string original =
        readFile(std::string(TESSAREL_TEST_DATA_DIR) + "/tools/devices/tst5a.json");
    // The same data, one byte longer: the numbers agree, the fingerprints not.
    const std::string first = test::writeTempFile("fp-a.json", original);
    const std::string second = test::writeTempFile("fp-b.json", original + " ");
    const std::string design =
        test::writeTempFile("fp.csv", "name,mode,clock_a_mhz\nm,RAMB36,200\n");
    std::string digests[2];
    double totals[2] = {0, 0};
    int i = 0;
    for (const std::string& file : {first, second}) {
        SCOPED_TRACE(file);
        // The part is given in capitals, but the output must name it in lower case, as the device
        // check below expects.
        const test::ProgramRun batch =
            test::runTessarel({"batch", design, "--part", "TST5A-1", "--vccint", "0.98", "--format",
                               "json", "--device-path", file});
        ASSERT_EQ(batch.status, 0) << batch.err;
        const nlohmann::json out = nlohmann::json::parse(batch.out);
        const nlohmann::json& source = out.at("source");
        EXPECT_EQ(source.at("tessarel"), TESSAREL_VERSION);
        ASSERT_EQ(source.at("devices").size(), 1u);
        const nlohmann::json& device = source["devices"][0];
        EXPECT_EQ(device.at("part"), "tst5a-1");
        EXPECT_EQ(device.at("file"), file);
        // The expected digest is worked out from the file as it lies on disk, so the program must
        // hash the raw bytes, not the parsed data.
        EXPECT_EQ(device.at("sha256"), sha256Hex(readFile(file)));
        EXPECT_EQ(device.at("vccint"), 0.98);
        digests[i] = device["sha256"];
        // Moves i on only after both arrays have been filled for this file.
        totals[i++] = out.at("totalW");

        const test::ProgramRun estimate =
            test::runTessarel({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--format",
                               "json", "--device-path", file});
        ASSERT_EQ(estimate.status, 0) << estimate.err;
        const nlohmann::json estimated =
            nlohmann::json::parse(estimate.out).at("source").at("devices").at(0);
        EXPECT_EQ(estimated.at("sha256"), device["sha256"]);
        EXPECT_EQ(estimated.at("vccint"), 1.0);  // the part's default
    }
    EXPECT_NE(digests[0], digests[1]);
    EXPECT_EQ(totals[0], totals[1]);
}

}  // namespace
}  // namespace TessarelImpl::report
