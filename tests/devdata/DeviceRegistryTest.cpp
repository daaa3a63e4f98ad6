// Finding device files on the device path, opening parts by name, and
// skipping what is broken.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include <filesystem>
#include <string>

#include "DevDataFixture.h"
#include "devdata/DeviceFile.h"
#include "devdata/DeviceLoader.h"

namespace TessarelImpl::test {
namespace {

using TessarelDeviceDb::searchPathEntries;
using TessarelDeviceDb::setSearchPath;

// The search path, the in-memory devices and the environment variable belong to the whole process,
// so a test that left them changed would alter the next one. Each test starts with the variable
// unset and puts its own files in a fresh scratch directory.
class DeviceRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        const char* variable = getenv("TESSAREL_DEVICE_PATH");
        // The value is copied because the pointer from getenv may not survive the unsetenv below.
        // The optional keeps an unset variable apart from an empty one, so TearDown can restore
        // either exactly.
        m_savedVariable = variable != nullptr ? std::optional<std::string>(variable) : std::nullopt;
        unsetenv("TESSAREL_DEVICE_PATH");
    }
    void TearDown() override {
        // An empty path takes the override away. This runs before the members are destroyed, so
        // the registry no longer points into the scratch directory when that is removed.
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
        // The part is opened anew on each call, which lets a test change files between two calls
        // and see what the registry makes of it.
        const std::unique_ptr<DevicePart> part = DevicePart::open(partName);
        if (part == nullptr) {
            return "<no part>";
        }
        // The result becomes a std::string of its own before `part` is released at the end of the
        // function.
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
    // A directory whose name ends in .json: the name alone does not make it a device file.
    std::filesystem::create_directory(m_dir.path() + "/a/dir.json");
    const std::string single =
        m_dir.write("b/single.json", deviceDocument("p-single", R"({"K": "4"})"));
    // A path entry may be a directory or a single file, and the two kinds can be mixed.
    setSearchPath(m_dir.path() + "/a:" + single);

    EXPECT_EQ(valueOf("p-one"), "1");
    EXPECT_EQ(valueOf("p-single"), "4");
    // two.txt has the wrong ending, and three.json lies in a subdirectory, which is not searched.
    EXPECT_EQ(valueOf("p-txt"), "<no part>");
    EXPECT_EQ(valueOf("p-sub"), "<no part>");
    const auto parts = TessarelDeviceDb::listParts();
    // The list follows the order of the path entries: the part from directory `a` first, then the
    // single file.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "p-one");
    EXPECT_EQ(parts[0].family, "corvane5");
    EXPECT_EQ(parts[0].device, "tdev");
    EXPECT_EQ(parts[0].speedGrade, "1");
    EXPECT_EQ(parts[0].file, m_dir.path() + "/a/one.json");
    EXPECT_EQ(parts[1].file, single);
    // Other endings and subdirectories are passed over silently, unlike the FIFOs and bad links of
    // a later test.
    EXPECT_TRUE(m_diagnostics.lines().empty());
}

TEST_F(DeviceRegistry, PartNamesIgnoreCaseAndAreNeverPaths) {
    // The file name shares nothing with the part name, so the lookups of `one` and `one.json`
    // below would succeed only if file names were searched.
    m_dir.write("one.json", deviceDocument("Cv-Test-1L", R"({"K": "1"})"));
    setSearchPath(m_dir.path());
    EXPECT_EQ(valueOf("cv-test-1l"), "1");
    EXPECT_EQ(valueOf("CV-TEST-1L"), "1");
    const std::unique_ptr<DevicePart> part = DevicePart::open("cV-tEsT-1l");
    ASSERT_NE(part, nullptr);
    // The part reports the spelling of its file, not the one it was asked for.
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
    // The three names differ only in case, so they count as one part declared three times.
    const std::string first = m_dir.write("x/a.json", deviceDocument("dup", R"({"K": "first"})"));
    const std::string second = m_dir.write("x/b.json", deviceDocument("DUP", R"({"K": "second"})"));
    const std::string other = m_dir.write("y/c.json", deviceDocument("Dup", R"({"K": "third"})"));

    setSearchPath(m_dir.path() + "/x");  // within a directory, by file name
    EXPECT_EQ(valueOf("dup"), "first");
    ASSERT_EQ(m_diagnostics.lines().size(), 1u);
    // The warning spells the name as the later file does, `DUP`, although `dup` was asked for and
    // `dup` serves.
    EXPECT_EQ(m_diagnostics.lines()[0], "Warning: part 'DUP' is declared by '" + first +
                                            "' and by '" + second + "'; the one in '" + first +
                                            "' serves");
    EXPECT_EQ(valueOf("dup"), "first");
    EXPECT_EQ(m_diagnostics.lines().size(), 1u);  // said once

    m_diagnostics.clear();
    // Now y/c.json comes first, and both files in `x` are duplicates of it, hence two warnings.
    // Setting a new path also lets the pair in `x` be reported again.
    setSearchPath(m_dir.path() + "/y:" + m_dir.path() + "/x");
    EXPECT_EQ(valueOf("dup"), "third");
    EXPECT_EQ(m_diagnostics.lines().size(), 2u);

    // In-memory devices come before the device path.
    ASSERT_TRUE(TessarelDeviceDb::addDeviceText(deviceDocument("dup", R"({"K": "memory"})"),
                                                "memory-device", nullptr));
    EXPECT_EQ(valueOf("dup"), "memory");
    EXPECT_EQ(fileOf("dup"), "memory-device");
    // Removing the in-memory device uncovers the file behind it; the search path was never
    // touched.
    TessarelDeviceDb::clearDeviceTexts();
    EXPECT_EQ(valueOf("dup"), "third");
    (void)other;
}

TEST_F(DeviceRegistry, PathFromOverrideVariableOrBundledData) {
    EXPECT_EQ(searchPathEntries(), std::vector<std::string>{TESSAREL_SOURCE_DIR "/devices"});
    setenv("TESSAREL_DEVICE_PATH", "", 1);
    // A variable that is set but empty counts as unset.
    EXPECT_EQ(searchPathEntries(), std::vector<std::string>{TESSAREL_SOURCE_DIR "/devices"});
    // Splitting at the colons gives four pieces, /from/variable, an empty one, /second and another
    // empty one; the empty ones are dropped.
    setenv("TESSAREL_DEVICE_PATH", "/from/variable::/second:", 1);
    EXPECT_EQ(searchPathEntries(), (std::vector<std::string>{"/from/variable", "/second"}));
    setSearchPath("/from/override");
    EXPECT_EQ(searchPathEntries(), std::vector<std::string>{"/from/override"});
    setSearchPath("");
    // The override only hid the variable, so clearing it brings the variable's entries back.
    EXPECT_EQ(searchPathEntries(), (std::vector<std::string>{"/from/variable", "/second"}));

    m_dir.write("v.json", deviceDocument("from-variable", R"({"K": "v"})"));
    // No setSearchPath follows: a changed variable takes effect at the next open.
    setenv("TESSAREL_DEVICE_PATH", m_dir.path().c_str(), 1);
    EXPECT_EQ(valueOf("from-variable"), "v");
}

// The invented sample data never serves silently in place of a device path
// that was given but names nothing.
TEST_F(DeviceRegistry, SampleDataInPlaceOfAPathThatNamesNothingIsSaidOnce) {
    m_dir.write("v.json", deviceDocument("from-variable", R"({"K": "v"})"));
    const std::string note =
        " names no device file or directory; the bundled sample devices "
        "serve, and their values are invented";
    // `givenBy` is the name under which the caller received the path, and the warning uses it. A
    // lone colon is not empty, so it counts as given though it yields no entry. When the option
    // and the variable both name nothing, the warning names the option, as in the fifth case.
    struct Case {
        const char* variable;  // null: unset
        std::string option;
        const char* givenBy;
        std::vector<std::string> lines;
    } cases[] = {
        {":", "", nullptr, {"Warning: TESSAREL_DEVICE_PATH" + note}},
        {"::", "", nullptr, {"Warning: TESSAREL_DEVICE_PATH" + note}},
        {nullptr, "", "--device-path", {"Warning: --device-path" + note}},
        {nullptr, ":", "--device-path", {"Warning: --device-path" + note}},
        {":", "", "--device-path", {"Warning: --device-path" + note}},
        {"", "", nullptr, {}},             // unset or empty: the documented default
        {nullptr, "", nullptr, {}},        // nothing given
        {"DIR", "", "--device-path", {}},  // the variable serves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable != nullptr ? c.variable : "(unset)") + " / '" +
                     c.option + "'");
        if (c.variable == nullptr) {
            unsetenv("TESSAREL_DEVICE_PATH");
        } else {
            // DIR stands for the scratch directory, whose path is not known until the test runs.
            setenv("TESSAREL_DEVICE_PATH",
                   std::string(c.variable) == "DIR" ? m_dir.path().c_str() : c.variable, 1);
        }
        TessarelDeviceDb::setSearchPath(c.option, c.givenBy);
        // Clearing after the path is set leaves just the lines of the two opens below to be
        // counted.
        m_diagnostics.clear();
        const bool variableServes = c.variable != nullptr && std::string(c.variable) == "DIR";
        EXPECT_EQ(valueOf("from-variable"), variableServes ? "v" : "<no part>");
        // The inner comparison asks whether a bundled part opens. That must be the exact opposite
        // of the variable serving, so the sample devices are never mixed with a device path that
        // works.
        EXPECT_EQ(valueOf("cv5m40-2") != "<no part>", !variableServes) << "the sample data serves";
        EXPECT_EQ(m_diagnostics.lines(), c.lines);  // once for both opens
    }
}

TEST_F(DeviceRegistry, BrokenFilesAreSkippedWithOneLine) {
    m_dir.write("good.json", deviceDocument("good", R"({"K": "ok"})"));
    const std::string broken =
        m_dir.write("broken.json", "{\n\"format\": \"tessarel-device-data\",\n  ]\n");
    const std::string wrongVersion =
        m_dir.write("v2.json", R"({"format": "tessarel-device-data", "version": 2})");
    // The percent signs would show up if a file name were used as a format string, and the line
    // break must come out as \x0a to keep the warning on one line.
    const std::string oddName = m_dir.write("%n%s\nodd.json", "[]");
    setSearchPath(m_dir.path() + ":" + m_dir.path() + "/missing");

    EXPECT_EQ(valueOf("good"), "ok");
    // The missing entry is reported first although it is second on the path: the entries are gone
    // through before any file is read. The files then follow in byte order of their names, with
    // `%` before `b` and `b` before `v`.
    EXPECT_EQ(m_diagnostics.lines(),
              (std::vector<std::string>{
                  "Warning: device path entry '" + m_dir.path() + "/missing' does not exist",
                  "Warning: device file '" + m_dir.path() +
                      "/%n%s\\x0aodd.json' skipped: the top level is not a JSON object",
                  "Warning: device file '" + broken +
                      "' skipped: JSON syntax error at line 3, "
                      "column 3: syntax error while parsing object key - unexpected ']'; expected "
                      "string literal",
                  "Warning: device file '" + wrongVersion +
                      "' skipped: unsupported version 2 (this reader knows version 1)",
              }));
    m_diagnostics.clear();
    // The broken files are still there, but they have been reported and have not changed.
    EXPECT_EQ(valueOf("good"), "ok");  // nothing changed: nothing more to say
    EXPECT_TRUE(m_diagnostics.lines().empty());
    (void)oddName;
}

// What is not a regular file in a device directory never blocks a reader
// and is named once.
TEST_F(DeviceRegistry, FifosSocketsDevicesAndBadLinksAreSkippedWithOneLineEach) {
    m_dir.write("good.json", deviceDocument("good", R"({"K": "ok"})"));
    const std::string dir = m_dir.path();
    // Nobody ever writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir + "/sock.json";
    // sun_path is an array of fixed size. Strictly less leaves room for the terminating NUL, which
    // the copy below includes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // bind is what creates the socket file in the directory.
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Reading /dev/zero never reaches an end, so the link must be refused by the type of its
    // target and not by trying to read it.
    std::filesystem::create_symlink("/dev/zero", dir + "/dev.json");
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling.json");
    // The link points to itself and can never be resolved.
    std::filesystem::create_symlink(dir + "/loop.json", dir + "/loop.json");
    // A link to a regular file is followed. The same document is then found under two names, which
    // gives the duplicate warning at the end of the list.
    std::filesystem::create_symlink(dir + "/good.json", dir + "/linked.json");
    setSearchPath(dir);

    const std::string file = "Warning: device file '" + dir;
    EXPECT_EQ(valueOf("good"), "ok");
    EXPECT_EQ(m_diagnostics.lines(),
              (std::vector<std::string>{
                  file + "/dangling.json' skipped: a link to nothing",
                  file + "/dev.json' skipped: a device, not a regular file",
                  file + "/fifo.json' skipped: a FIFO, not a regular file",
                  file + "/loop.json' skipped: a link that loops",
                  file + "/sock.json' skipped: a socket, not a regular file",
                  "Warning: part 'good' is declared by '" + dir + "/good.json' and by '" + dir +
                      "/linked.json'; the one in '" + dir + "/good.json' serves",
              }));
    m_diagnostics.clear();
    EXPECT_EQ(valueOf("good"), "ok");
    EXPECT_TRUE(m_diagnostics.lines().empty());
    close(sock);
}

// Opening is non-blocking and checks the open descriptor, so a name that
// turns into a FIFO or a device after it was listed is refused at once.
TEST_F(DeviceRegistry, ReadingRefusesWhatIsNotARegularFileWithinTheLimit) {
    const std::string fifo = m_dir.path() + "/f.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The function is called directly here, without the directory listing that would have sorted
    // these paths out beforehand.
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {fifo, "a FIFO, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {m_dir.path(), "a directory, not a regular file"},
        {m_dir.path() + "/none.json", "cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) {
        const TessarelDeviceDb::DeviceFileText read = TessarelDeviceDb::readDeviceFile(c.path);
        EXPECT_FALSE(read.ok) << c.path;
        EXPECT_EQ(read.reason, c.reason) << c.path;
    }
    const std::string big = m_dir.write("big.json", "{}");
    // Growing the file on disk gives one byte more than the limit without building 64 MiB of text
    // in memory.
    std::filesystem::resize_file(big, TessarelDeviceDb::kMaxDeviceTextBytes + 1);
    EXPECT_EQ(TessarelDeviceDb::readDeviceFile(big).reason,
              "larger than 64 MiB, the limit for device data");
    const TessarelDeviceDb::DeviceFileText small =
        TessarelDeviceDb::readDeviceFile(m_dir.write("s.json", "{}"));
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.text, "{}");
    // The stamp comes with the text and records the size of what was read, here the two braces.
    EXPECT_EQ(small.stamp.sizeBytes, 2);
}

TEST_F(DeviceRegistry, FilesAddedToAListedDirectoryAreSeen) {
    m_dir.write("a.json", deviceDocument("first", R"({"K": "1"})"));
    setSearchPath(m_dir.path());
    EXPECT_EQ(valueOf("first"), "1");
    EXPECT_EQ(valueOf("second"), "<no part>");
    // The path is not set again, so the next lookup itself has to notice that the directory has
    // changed, even though the last one found no such part.
    m_dir.write("b.json", deviceDocument("second", R"({"K": "2"})"));
    EXPECT_EQ(valueOf("second"), "2");
    // The content stays as it was; losing the .json ending is enough to take the part away.
    std::filesystem::rename(m_dir.path() + "/b.json", m_dir.path() + "/b.txt");
    EXPECT_EQ(valueOf("second"), "<no part>");
}

TEST_F(DeviceRegistry, FilesChangedOrRemovedBetweenOpensAreSeen) {
    const std::string file = m_dir.write("p.json", deviceDocument("live", R"({"K": "1"})"));
    setSearchPath(m_dir.path());
    const std::unique_ptr<DevicePart> before = DevicePart::open("live");
    ASSERT_NE(before, nullptr);
    // This key belongs to the part opened before any rewrite and is asked again after each stage,
    // to show that later versions do not reach it.
    const DeviceDataKey beforeKey("Power_Data", *before, 1, 1, 1);

    // Only one digit differs, so comparing file sizes cannot reveal the change, and the
    // modification times may be equal too.
    m_dir.write("p.json", deviceDocument("live", R"({"K": "2"})"));  // same size, same moment
    EXPECT_EQ(valueOf("live"), "2");
    EXPECT_EQ(beforeKey.lookupValue("K", 0, 0, 0, 0), "1");  // what was opened keeps its data

    // A broken new version: the last good one serves, and that is said once.
    m_dir.write("p.json", "{ broken");
    EXPECT_EQ(valueOf("live"), "2");
    // The second open finds the file still broken and must add no further line.
    EXPECT_EQ(valueOf("live"), "2");
    EXPECT_EQ(m_diagnostics.lines(),
              std::vector<std::string>{
                  "Warning: device file '" + file +
                  "' cannot be read again (JSON syntax error at line 1, column 3: "
                  "syntax error while parsing object key - invalid literal; last "
                  "read: '{ b'; expected string literal); its last good version serves"});

    // A good version ends the fallback, without any action by the caller.
    m_dir.write("p.json", deviceDocument("live", R"({"K": "3"})"));
    EXPECT_EQ(valueOf("live"), "3");

    std::filesystem::remove(file);
    // A removed file is not treated like a broken one: its last good version does not go on
    // serving.
    EXPECT_EQ(valueOf("live"), "<no part>");
    EXPECT_EQ(beforeKey.lookupValue("K", 0, 0, 0, 0), "1");
}

// A file rewritten in place while other threads open its part: every open
// finds the part, the old or the new version.
TEST_F(DeviceRegistry, AFileRewrittenInPlaceKeepsServingWhileItIsWritten) {
    const std::string file = m_dir.write("p.json", deviceDocument("live", R"({"K": "0"})"));
    setSearchPath(m_dir.path());
    // This open is a precondition, not just a check: it gives the registry a good version to fall
    // back on while the file is half written.
    ASSERT_EQ(valueOf("live"), "0");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 200; ++i) {
            // Truncating in place leaves the file empty or cut short for a moment, and the stream
            // closes at the end of each pass. Replacing it by a rename would never show a reader
            // that state.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            // i % 10 keeps the value to one digit, so finished versions all have the same size.
            out << deviceDocument("live", R"({"K": ")" + std::to_string(i % 10) + R"("})");
        }
        done = true;
    });
    int missing = 0;
    int opens = 0;
    // The loop outlasts the writer and makes at least 50 opens, even if the writer finishes before
    // the first one.
    while (!done || opens < 50) {
        missing += valueOf("live") == "<no part>" ? 1 : 0;
        ++opens;
    }
    // The writer uses `file` and `done` by reference, so it must have ended before they go out of
    // scope.
    writer.join();
    EXPECT_EQ(missing, 0) << "of " << opens;
}

TEST_F(DeviceRegistry, DiagnosticsGoToStandardErrorByDefault) {
    setSearchPath(m_dir.path() + "/nowhere-%s%n");
    // A null handler restores the default output. It has to be set before the open, which is what
    // produces the warning.
    TessarelDeviceDb::setDiagnosticHandler(nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(valueOf("anything"), "<no part>");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The default output adds the line break, which the captured lines of the other tests do not
    // have. The %s%n from the path arrives unchanged.
    EXPECT_EQ(err,
              "Warning: device path entry '" + m_dir.path() + "/nowhere-%s%n' does not exist\n");
}

// The checker lists and opens files as the registry does: a file named
// ".json" is checked as it is served, and what is not a regular file is
// reported at once, never waited on or read into memory.
TEST_F(DeviceRegistry, TheCheckerSeesTheFilesTheRegistryServes) {
    const std::string dir = m_dir.path();
    // std::filesystem sees no extension in the name `.json`, so a listing that relied on
    // extension() would miss this file.
    m_dir.write(".json", deviceDocument("hidden", "{}"));
    m_dir.write("b.json", "{");
    m_dir.write("c.txt", "{");
    std::filesystem::create_directory(dir + "/sub.json");
    ASSERT_EQ(mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir + "/zero.json");
    const std::string fifoEntry = dir + "/fifo.json";

    // The FIFO is reached twice, through the directory and as an entry of its own, and is reported
    // both times.
    const TessarelDeviceDb::DeviceCheckReport report =
        TessarelDeviceDb::checkDeviceFiles({dir, fifoEntry, dir + "/missing"});
    ASSERT_EQ(report.unreachable.size(), 1u);
    EXPECT_EQ(report.unreachable[0].entry, dir + "/missing");
    EXPECT_EQ(report.unreachable[0].reason, "No such file or directory");
    std::vector<std::string> files;
    for (const TessarelDeviceDb::DeviceFileCheck& check : report.files) {
        files.push_back(check.file);
    }
    // c.txt and the directory sub.json do not appear. The files of a directory come in name order,
    // and the entry given directly follows them, so the FIFO has the indexes 2 and 4 used below.
    EXPECT_EQ(files, (std::vector<std::string>{dir + "/.json", dir + "/b.json", dir + "/fifo.json",
                                               dir + "/zero.json", fifoEntry}));
    ASSERT_EQ(report.files.size(), 5u);
    EXPECT_EQ(report.files[0].partNames, std::vector<std::string>{"hidden"});
    // The list must not be empty before its first problem is read; the count is left open for the
    // file with the syntax error.
    ASSERT_FALSE(report.files[1].problems.empty());
    EXPECT_EQ(
        report.files[1].problems[0].message.rfind("JSON syntax error at line 1, column 1: ", 0), 0u)
        << report.files[1].problems[0].message;
    for (std::size_t i : {2u, 4u}) {
        ASSERT_EQ(report.files[i].problems.size(), 1u);
        EXPECT_EQ(report.files[i].problems[0].message,
                  "cannot read the file: a FIFO, not a regular file");
    }
    ASSERT_EQ(report.files[3].problems.size(), 1u);
    EXPECT_EQ(report.files[3].problems[0].message,
              "cannot read the file: a device, not a regular file");

    setSearchPath(dir);
    EXPECT_NE(DevicePart::open("hidden"), nullptr);  // served, and now checked too
}

TEST_F(DeviceRegistry, InMemoryDevicesAreCheckedLikeFiles) {
    std::string error;
    // A refused text returns false and fills `error`, with the given origin in front of the
    // loader's message.
    EXPECT_FALSE(TessarelDeviceDb::addDeviceText("{", "bad-origin", &error));
    EXPECT_EQ(error.rfind("bad-origin: JSON syntax error at line 1, column 1:", 0), 0u) << error;
    // validateDeviceText answers with the message itself, empty for a valid document, and adds no
    // origin.
    EXPECT_EQ(TessarelDeviceDb::validateDeviceText(deviceDocument("x")), "");
    EXPECT_EQ(TessarelDeviceDb::validateDeviceText("{}"), "missing field 'format'");
}

}  // namespace
}  // namespace TessarelImpl::test
