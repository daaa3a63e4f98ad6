// Finding device files on the device path, opening parts by name, and
// skipping what is broken.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DevDataFixture.h"

namespace tessarel::test {
namespace {

using TessarelDeviceDb::searchPathEntries;
using TessarelDeviceDb::setSearchPath;

class DeviceRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        const char* variable = getenv("TESSAREL_DEVICE_PATH");
        m_savedVariable = variable != nullptr ? std::optional<std::string>(variable) : std::nullopt;
        unsetenv("TESSAREL_DEVICE_PATH");
    }
    void TearDown() override {
        setSearchPath("");
        TessarelDeviceDb::clearDeviceTexts();
        if (m_savedVariable) {
            setenv("TESSAREL_DEVICE_PATH", m_savedVariable->c_str(), 1);
        } else {
            unsetenv("TESSAREL_DEVICE_PATH");
        }
    }

    // The Power_Data value K of the part, "<no part>" when it does not open.
    static std::string valueOf(const char* partName) {
        const std::unique_ptr<DevicePart> part = DevicePart::open(partName);
        if (part == nullptr) {
            return "<no part>";
        }
        return DeviceDataKey("Power_Data", *part, 1, 1, 1).lookupValue("K", 0, 0, 0, 0);
    }
    static std::string fileOf(const char* partName) {
        const std::unique_ptr<DevicePart> part = DevicePart::open(partName);
        return part != nullptr ? part->fileName() : "<no part>";
    }

    ScratchDirectory m_dir;
    CapturedDiagnostics m_diagnostics;
    std::optional<std::string> m_savedVariable;
};

TEST_F(DeviceRegistry, DirectoriesServeTheirRegularJsonFiles) {
    m_dir.write("a/one.json", deviceDocument("p-one", R"({"K": "1"})"));
    m_dir.write("a/two.txt", deviceDocument("p-txt", R"({"K": "2"})"));
    m_dir.write("a/sub/three.json", deviceDocument("p-sub", R"({"K": "3"})"));
    std::filesystem::create_directory(m_dir.path() + "/a/dir.json");
    const std::string single = m_dir.write("b/single.json", deviceDocument("p-single", R"({"K": "4"})"));
    setSearchPath(m_dir.path() + "/a:" + single);

    EXPECT_EQ(valueOf("p-one"), "1");
    EXPECT_EQ(valueOf("p-single"), "4");
    EXPECT_EQ(valueOf("p-txt"), "<no part>");
    EXPECT_EQ(valueOf("p-sub"), "<no part>");
    const auto parts = TessarelDeviceDb::listParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "p-one");
    EXPECT_EQ(parts[0].family, "corvane5");
    EXPECT_EQ(parts[0].device, "tdev");
    EXPECT_EQ(parts[0].speedGrade, "1");
    EXPECT_EQ(parts[0].file, m_dir.path() + "/a/one.json");
    EXPECT_EQ(parts[1].file, single);
    EXPECT_TRUE(m_diagnostics.lines().empty());
}

TEST_F(DeviceRegistry, PartNamesIgnoreCaseAndAreNeverPaths) {
    m_dir.write("one.json", deviceDocument("Cv-Test-1L", R"({"K": "1"})"));
    setSearchPath(m_dir.path());
    EXPECT_EQ(valueOf("cv-test-1l"), "1");
    EXPECT_EQ(valueOf("CV-TEST-1L"), "1");
    const std::unique_ptr<DevicePart> part = DevicePart::open("cV-tEsT-1l");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part->partName(), "Cv-Test-1L");
    EXPECT_STREQ(part->familyName(), "corvane5");
    EXPECT_STREQ(part->speedGrade(), "1");
    EXPECT_EQ(valueOf("cv-test-1"), "<no part>");  // no prefix matches
    EXPECT_EQ(valueOf("one"), "<no part>");
    EXPECT_EQ(valueOf("one.json"), "<no part>");
    EXPECT_EQ(valueOf((m_dir.path() + "/one.json").c_str()), "<no part>");
    EXPECT_EQ(valueOf(""), "<no part>");
    EXPECT_EQ(DevicePart::open(nullptr), nullptr);
}

TEST_F(DeviceRegistry, FirstInSearchOrderServesAndDuplicatesAreNamed) {
    const std::string first = m_dir.write("x/a.json", deviceDocument("dup", R"({"K": "first"})"));
    const std::string second = m_dir.write("x/b.json", deviceDocument("DUP", R"({"K": "second"})"));
    const std::string other = m_dir.write("y/c.json", deviceDocument("Dup", R"({"K": "third"})"));

    setSearchPath(m_dir.path() + "/x");  // within a directory, by file name
    EXPECT_EQ(valueOf("dup"), "first");
    ASSERT_EQ(m_diagnostics.lines().size(), 1u);
    EXPECT_EQ(m_diagnostics.lines()[0], "Warning: part 'DUP' is declared by '" + first +
                                             "' and by '" + second + "'; the one in '" + first +
                                             "' serves");
    EXPECT_EQ(valueOf("dup"), "first");
    EXPECT_EQ(m_diagnostics.lines().size(), 1u);  // said once

    m_diagnostics.clear();
    setSearchPath(m_dir.path() + "/y:" + m_dir.path() + "/x");
    EXPECT_EQ(valueOf("dup"), "third");
    EXPECT_EQ(m_diagnostics.lines().size(), 2u);

    // In-memory devices come before the device path.
    ASSERT_TRUE(TessarelDeviceDb::addDeviceText(deviceDocument("dup", R"({"K": "memory"})"),
                                                "memory-device", nullptr));
    EXPECT_EQ(valueOf("dup"), "memory");
    EXPECT_EQ(fileOf("dup"), "memory-device");
    TessarelDeviceDb::clearDeviceTexts();
    EXPECT_EQ(valueOf("dup"), "third");
    (void)other;
}

TEST_F(DeviceRegistry, PathFromOverrideVariableOrBundledData) {
    EXPECT_EQ(searchPathEntries(), std::vector<std::string>{TESSAREL_SOURCE_DIR "/devices"});
    setenv("TESSAREL_DEVICE_PATH", "", 1);
    EXPECT_EQ(searchPathEntries(), std::vector<std::string>{TESSAREL_SOURCE_DIR "/devices"});
    setenv("TESSAREL_DEVICE_PATH", "/from/variable::/second:", 1);
    EXPECT_EQ(searchPathEntries(), (std::vector<std::string>{"/from/variable", "/second"}));
    setSearchPath("/from/override");
    EXPECT_EQ(searchPathEntries(), std::vector<std::string>{"/from/override"});
    setSearchPath("");
    EXPECT_EQ(searchPathEntries(), (std::vector<std::string>{"/from/variable", "/second"}));

    m_dir.write("v.json", deviceDocument("from-variable", R"({"K": "v"})"));
    setenv("TESSAREL_DEVICE_PATH", m_dir.path().c_str(), 1);
    EXPECT_EQ(valueOf("from-variable"), "v");
}

TEST_F(DeviceRegistry, BrokenFilesAreSkippedWithOneLine) {
    m_dir.write("good.json", deviceDocument("good", R"({"K": "ok"})"));
    const std::string broken = m_dir.write("broken.json", "{\n\"format\": \"tessarel-device-data\",\n  ]\n");
    const std::string wrongVersion =
        m_dir.write("v2.json", R"({"format": "tessarel-device-data", "version": 2})");
    const std::string oddName = m_dir.write("%n%s\nodd.json", "[]");
    setSearchPath(m_dir.path() + ":" + m_dir.path() + "/missing");

    EXPECT_EQ(valueOf("good"), "ok");
    EXPECT_EQ(m_diagnostics.lines(),
              (std::vector<std::string>{
                  "Warning: device path entry '" + m_dir.path() + "/missing' does not exist",
                  "Warning: device file '" + m_dir.path() + "/%n%s\\x0aodd.json' skipped: the top level is not a JSON object",
                  "Warning: device file '" + broken + "' skipped: JSON syntax error at line 3, "
                  "column 3: syntax error while parsing object key - unexpected ']'; expected string literal",
                  "Warning: device file '" + wrongVersion +
                      "' skipped: unsupported version 2 (this reader knows version 1)",
              }));
    m_diagnostics.clear();
    EXPECT_EQ(valueOf("good"), "ok");  // nothing changed: nothing more to say
    EXPECT_TRUE(m_diagnostics.lines().empty());
    (void)oddName;
}

TEST_F(DeviceRegistry, FilesChangedOrRemovedBetweenOpensAreSeen) {
    const std::string file = m_dir.write("p.json", deviceDocument("live", R"({"K": "1"})"));
    setSearchPath(m_dir.path());
    const std::unique_ptr<DevicePart> before = DevicePart::open("live");
    ASSERT_NE(before, nullptr);
    const DeviceDataKey beforeKey("Power_Data", *before, 1, 1, 1);

    m_dir.write("p.json", deviceDocument("live", R"({"K": "2"})"));  // same size, same moment
    EXPECT_EQ(valueOf("live"), "2");
    EXPECT_EQ(beforeKey.lookupValue("K", 0, 0, 0, 0), "1");  // what was opened keeps its data

    m_dir.write("p.json", "{ broken");
    EXPECT_EQ(valueOf("live"), "<no part>");
    EXPECT_EQ(m_diagnostics.lines().size(), 1u);

    m_dir.write("p.json", deviceDocument("live", R"({"K": "3"})"));
    EXPECT_EQ(valueOf("live"), "3");

    std::filesystem::remove(file);
    EXPECT_EQ(valueOf("live"), "<no part>");
    EXPECT_EQ(beforeKey.lookupValue("K", 0, 0, 0, 0), "1");
}

TEST_F(DeviceRegistry, DiagnosticsGoToStandardErrorByDefault) {
    setSearchPath(m_dir.path() + "/nowhere-%s%n");
    TessarelDeviceDb::setDiagnosticHandler(nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(valueOf("anything"), "<no part>");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "Warning: device path entry '" + m_dir.path() + "/nowhere-%s%n' does not exist\n");
}

TEST_F(DeviceRegistry, InMemoryDevicesAreCheckedLikeFiles) {
    std::string error;
    EXPECT_FALSE(TessarelDeviceDb::addDeviceText("{", "bad-origin", &error));
    EXPECT_EQ(error.rfind("bad-origin: JSON syntax error at line 1, column 1:", 0), 0u) << error;
    EXPECT_EQ(TessarelDeviceDb::validateDeviceText(deviceDocument("x")), "");
    EXPECT_EQ(TessarelDeviceDb::validateDeviceText("{}"), "missing field 'format'");
}

}  // namespace
}  // namespace tessarel::test
