// The tessarel program under a hostile host: -o files that must survive a
// failed or interrupted run, output that cannot be written, closed standard
// descriptors, broken pipes and signals. Each run is a subprocess whose
// descriptors the test sets up itself.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const std::string kDevices = std::string(TESSAREL_TEST_DATA_DIR) + "/tools/devices";

const std::string kDesign =
    "name,count,mode,width,clock_a_mhz,clock_b_mhz\n"
    "a,2,RAMB36,36,200,100\n"
    "b,1,RAMB18,18,250,250\n";

// ------------------------------------------------------------ running it

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A fresh directory per test, removed with everything in it afterwards.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/tessarel-reliability-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchDir() {
        for (const std::string& name : names())
            ::unlink((m_path + "/" + name).c_str());
        ::rmdir(m_path.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

    // The names in the directory, "." and ".." left out, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        if (DIR* dir = ::opendir(m_path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    found.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::string m_path;
};

struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// How the child's descriptors are set up. Paths are opened as they are; an
// empty stdout path captures standard output.
struct Launch {
    Launch(std::vector<std::string> arguments) : args(std::move(arguments)) {}  // NOLINT: implicit
    std::vector<std::string> args;
    int stdinFd = -1;  // -1: /dev/null
    std::string stdoutPath;
    int stdoutFd = -1;  // used instead of stdoutPath when >= 0
    bool closeStdin = false;
    bool closeStdout = false;
    // Run in the child just before the program starts (async-signal-safe
    // calls only).
    std::function<void()> before;
    std::string program = TESSAREL_PROGRAM;
    std::vector<std::string> environment;  // "NAME=value", besides the test's own
};

// Where the runs' captured output goes, away from the directories they use.
const ScratchDir& captureDir() {
    static const ScratchDir dir;
    return dir;
}

class Child {
public:
    explicit Child(const Launch& launch)
        : m_outPath(captureDir() / "run.out"), m_errPath(captureDir() / "run.err") {
        std::vector<std::string> argv = {launch.program};
        argv.insert(argv.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        std::vector<std::string> environment = launch.environment;
        std::vector<char*> variables;
        for (std::string& variable : environment)
            variables.push_back(variable.data());
        for (char** each = environ; *each != nullptr; ++each)
            variables.push_back(*each);
        variables.push_back(nullptr);
        const std::string stdoutPath = launch.stdoutPath.empty() ? m_outPath : launch.stdoutPath;
        m_captured = launch.stdoutPath.empty() && launch.stdoutFd < 0 && !launch.closeStdout;
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid != 0)
            return;
        ::signal(SIGPIPE, SIG_DFL);
        const int in = launch.stdinFd >= 0 ? launch.stdinFd : ::open("/dev/null", O_RDONLY);
        const int out = launch.stdoutFd >= 0
                            ? launch.stdoutFd
                            : ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        for (int fd = 3; fd < 64; ++fd)
            ::close(fd);
        if (launch.closeStdin)
            ::close(STDIN_FILENO);
        if (launch.closeStdout)
            ::close(STDOUT_FILENO);
        // No core files from the signals that would leave one.
        const struct rlimit noCore {};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (launch.before)
            launch.before();
        ::execve(pointers[0], pointers.data(), variables.data());
        ::_exit(127);
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // Waits for the end of the run; false when it has not ended within
    // `limit` (the child is then left running).
    bool wait(Outcome& outcome, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
                break;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_reaped = true;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (m_captured)
            outcome.out = readFile(m_outPath);
        outcome.err = readFile(m_errPath);
        return true;
    }

private:
    std::string m_outPath;
    std::string m_errPath;
    bool m_captured = false;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

Outcome run(const Launch& launch) {
    Child child(launch);
    Outcome outcome;
    EXPECT_TRUE(child.wait(outcome)) << "the run did not end";
    return outcome;
}

// A run with the file at `path` on its standard input.
Outcome runReading(Launch launch, const std::string& path) {
    const int input = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(input, 0) << path;
    launch.stdinFd = input;
    const Outcome outcome = run(launch);
    ::close(input);
    return outcome;
}

// A run whose standard input is a pipe that the test holds open until
// closeInput() or the end.
class PipedRun {
public:
    explicit PipedRun(Launch launch) {
        if (::pipe(m_fds) != 0)
            throw std::runtime_error("pipe failed");
        launch.stdinFd = m_fds[0];
        m_child = std::make_unique<Child>(launch);
        ::close(m_fds[0]);
    }
    ~PipedRun() { closeInput(); }
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    Child& child() { return *m_child; }

    // True when all of `text` went into the pipe (false: the run stopped
    // reading).
    bool write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = ::write(m_fds[1], text.data(), text.size());
            if (written <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    void closeInput() {
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
    std::unique_ptr<Child> m_child;
};

// The run's temporary files in `dir`, once there are `count` of them (or
// after ten seconds).
std::size_t temporariesWhenThereAre(const ScratchDir& dir, std::size_t count) {
    std::size_t found = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::vector<std::string> names = dir.names();
        found = static_cast<std::size_t>(std::count_if(
            names.begin(), names.end(),
            [](const std::string& name) { return name.find(".tessarel-") != std::string::npos; }));
        if (found >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return found;
}

std::vector<std::string> withDevices(std::vector<std::string> args) {
    args.push_back("--device-path");
    args.push_back(kDevices);
    return args;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// ------------------------------------------------------------ -o FILE

TEST(TessarelOutputFile, AnOutputThatIsTheDesignIsRefusedAndTheDesignKept) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    ASSERT_EQ(::link((dir / "d.csv").c_str(), (dir / "hard.csv").c_str()), 0);
    ASSERT_EQ(::symlink("d.csv", (dir / "soft.csv").c_str()), 0);
    for (const std::string& output :
         {dir / "d.csv", dir.path() + "/./d.csv", dir / "hard.csv", dir / "soft.csv"}) {
        SCOPED_TRACE(output);
        const Outcome result = run({withDevices(
            {"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv", "-o", output})});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("is the design"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(dir / "d.csv"), kDesign);
    }
    // Appending standard output to the design would read it for ever.
    const int append = ::open((dir / "d.csv").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(append, 0);
    Launch appending(withDevices({"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv"}));
    appending.stdoutFd = append;
    const Outcome appended = run(appending);
    ::close(append);
    EXPECT_EQ(appended.status, 2);
    EXPECT_NE(appended.err.find("standard output is the design"), std::string::npos)
        << appended.err;
    EXPECT_EQ(readFile(dir / "d.csv"), kDesign);
    // The design on standard input, and -o naming it.
    const Outcome fromStdin = runReading(
        {withDevices({"batch", "-", "--part", "tst5a-1", "-o", dir / "hard.csv"})}, dir / "d.csv");
    EXPECT_EQ(fromStdin.status, 2);
    EXPECT_NE(fromStdin.err.find("is the design standard input itself"), std::string::npos)
        << fromStdin.err;
    EXPECT_EQ(readFile(dir / "d.csv"), kDesign);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.csv", "hard.csv", "soft.csv"}));
}

TEST(TessarelOutputFile, AFailedRunLeavesAnExistingOutputAsItWas) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    writeFile(dir / "bad.csv", "name,count\n");
    const struct {
        const char* label;
        std::vector<std::string> args;
    } cases[] = {
        {"unknown part", {"batch", dir / "d.csv", "--part", "nosuch-1"}},
        {"missing design", {"batch", dir / "none.csv", "--part", "tst5a-1"}},
        {"unusable design", {"batch", dir / "bad.csv", "--part", "tst5a-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(dir / "out.txt", "kept\n");
        std::vector<std::string> args = withDevices(c.args);
        args.insert(args.end(), {"-o", dir / "out.txt"});
        const Outcome result = run({args});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(readFile(dir / "out.txt"), "kept\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"bad.csv", "d.csv", "out.txt"}));
    }
}

TEST(TessarelOutputFile, AFinishedRunReplacesTheOutputKeepingItsPermissionsAndLinks) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    const Outcome expected =
        run({withDevices({"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv"})});
    ASSERT_EQ(expected.status, 0) << expected.err;

    writeFile(dir / "old.csv", "old\n");
    ASSERT_EQ(::chmod((dir / "old.csv").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("old.csv", (dir / "link.csv").c_str()), 0);
    const mode_t mask = ::umask(022);
    for (const std::string& output : {dir / "old.csv", dir / "link.csv", dir / "new.csv"}) {
        SCOPED_TRACE(output);
        const Outcome result = run({withDevices(
            {"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv", "-o", output})});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(output), expected.out);
    }
    ::umask(mask);
    EXPECT_EQ(modeOf(dir / "old.csv"), 0640u);
    EXPECT_EQ(modeOf(dir / "new.csv"), 0644u);
    struct stat link {};
    ASSERT_EQ(::lstat((dir / "link.csv").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.csv", "link.csv", "new.csv", "old.csv"}));
}

TEST(TessarelOutputFile, OutputsThatAreNotRegularFilesAreWrittenDirectly) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    const std::vector<std::string> args =
        withDevices({"batch", dir / "d.csv", "--part", "tst5a-1"});
    const Outcome expected = run({args});
    ASSERT_EQ(expected.status, 0) << expected.err;

    std::vector<std::string> toNull = args;
    toNull.insert(toNull.end(), {"-o", "/dev/null"});
    const Outcome null = run({toNull});
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.out, "");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(dir / "fifo"); });
    std::vector<std::string> toFifo = args;
    toFifo.insert(toFifo.end(), {"-o", dir / "fifo"});
    const Outcome fifo = run({toFifo});
    reader.join();
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(received, expected.out);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.csv", "fifo"}));
}

// A run stopped by a signal while it reads its design from a pipe.
TEST(TessarelOutputFile, ASignalRemovesTheTemporaryFileAndKeepsTheOutput) {
    ::signal(SIGPIPE, SIG_IGN);
    for (const int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop);
        ScratchDir dir;
        writeFile(dir / "out.csv", "kept\n");
        PipedRun piped(Launch{withDevices(
            {"batch", "-", "--part", "tst5a-1", "--format", "csv", "-o", dir / "out.csv"})});
        ASSERT_TRUE(piped.write(kDesign));
        // Wait for the temporary file beside out.csv, then stop the run.
        EXPECT_EQ(temporariesWhenThereAre(dir, 1), 1u);
        ::kill(piped.child().pid(), stop);
        Outcome outcome;
        EXPECT_TRUE(piped.child().wait(outcome));
        EXPECT_EQ(outcome.signal, stop);
        EXPECT_EQ(readFile(dir / "out.csv"), "kept\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.csv"}));
    }
}

// ------------------------------------------------------------ a run's outputs together

TEST(TessarelOutputSet, EveryOutputIsCheckedAgainstTheInputsAndTheOtherOutputs) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    ASSERT_EQ(::symlink("d.csv", (dir / "soft.csv").c_str()), 0);
    writeFile(dir / "kept.txt", "kept\n");
    ASSERT_EQ(::symlink("kept.txt", (dir / "alias.txt").c_str()), 0);
    const std::vector<std::string> names = {"alias.txt", "d.csv", "kept.txt", "soft.csv"};
    const std::vector<std::string> batch =
        withDevices({"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv"});
    const std::vector<std::string> sweep = withDevices(
        {"sweep", "--part", "tst5a-1", "--mode", "RAMB36", "--vary", "clock_a_mhz=100:200:50"});
    const std::string twice = "give each output its own file";
    const struct {
        const char* label;
        const std::vector<std::string>& command;
        std::vector<std::string> outputs;
        std::string message;
    } cases[] = {
        {"--summary the design", batch, {"--summary", dir / "d.csv"}, "is the design"},
        {"--summary a link to the design", batch, {"--summary", dir / "soft.csv"}, "is the design"},
        {"--html the design", batch, {"--html", dir / "d.csv"}, "give --html another file"},
        {"-o and --summary one new file",
         batch,
         {"-o", dir / "n.csv", "--summary", dir / "n.csv"},
         twice},
        {"the same new file named two ways",
         batch,
         {"--summary", dir / "n.csv", "--html", dir.path() + "/./n.csv"},
         twice},
        {"-o and --html one file",
         batch,
         {"-o", dir / "kept.txt", "--html", dir / "kept.txt"},
         twice},
        {"-o and a link to it",
         batch,
         {"-o", dir / "kept.txt", "--summary", dir / "alias.txt"},
         twice},
        {"sweep -o and --svg one file",
         sweep,
         {"-o", dir / "kept.txt", "--svg", dir / "kept.txt"},
         twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.command;
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Outcome result = run({args});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(dir / "d.csv"), kDesign);
        EXPECT_EQ(readFile(dir / "kept.txt"), "kept\n");
        EXPECT_EQ(dir.names(), names);
    }
    // The design on standard input, and --summary naming it.
    const Outcome fromStdin = runReading(
        {withDevices({"batch", "-", "--part", "tst5a-1", "--summary", dir / "soft.csv"})},
        dir / "d.csv");
    EXPECT_EQ(fromStdin.status, 2);
    EXPECT_NE(fromStdin.err.find("is the design standard input itself"), std::string::npos)
        << fromStdin.err;
    EXPECT_EQ(readFile(dir / "d.csv"), kDesign);
    // Standard output on the file that --summary names: the rows would be
    // written to a file that the summary then replaces.
    Launch redirected(batch);
    redirected.args.insert(redirected.args.end(), {"--summary", dir / "kept.txt"});
    redirected.stdoutPath = dir / "kept.txt";
    const Outcome both = run(redirected);
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("is standard output itself"), std::string::npos) << both.err;
    EXPECT_EQ(dir.names(), names);
    // The summary on standard output too follows the rows there.
    Launch following(batch);
    following.args.insert(following.args.end(), {"--summary", "-"});
    following.stdoutPath = dir / "both.txt";
    const Outcome followed = run(following);
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(readFile(dir / "both.txt").find("\npart,mode,"), std::string::npos);
    ::unlink((dir / "both.txt").c_str());
}

// An output that cannot be written is found before the design is read, and
// one that fails at the end leaves the others as they were.
TEST(TessarelOutputSet, AnOutputThatFailsLeavesEveryOutputAsItWas) {
    ::signal(SIGPIPE, SIG_IGN);
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    for (const std::string& html :
         {std::string("/nonexistent-dir/r.html"), std::string("/dev/full")}) {
        SCOPED_TRACE(html);
        writeFile(dir / "out.csv", "kept\n");
        writeFile(dir / "sum.csv", "kept\n");
        // The design comes from a pipe that stays open: a run that checks
        // its outputs only after reading it would never end.
        const std::string design = html == "/dev/full" ? dir / "d.csv" : "-";
        PipedRun piped(
            Launch{withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv", "-o",
                                dir / "out.csv", "--summary", dir / "sum.csv", "--html", html})});
        Outcome outcome;
        const bool ended = piped.child().wait(outcome, std::chrono::seconds(20));
        ASSERT_TRUE(ended) << "the run read its design before checking its outputs";
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("cannot write " + html + ": "), std::string::npos)
            << outcome.err;
        EXPECT_EQ(readFile(dir / "out.csv"), "kept\n");
        EXPECT_EQ(readFile(dir / "sum.csv"), "kept\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.csv", "out.csv", "sum.csv"}));
    }
}

// A write that fails in the middle of the HTML report, after other code has
// run, still gives the write's own reason.
TEST(TessarelOutputSet, AFailedWriteGivesItsReason) {
    ScratchDir dir;
    std::string design = "name,count,mode\n";
    for (int i = 0; i < 20000; ++i)  // a page of more than 512 KiB
        design += "row" + std::to_string(i) + ",1,RAMB36\n";
    writeFile(dir / "d.csv", design);
    Launch launch{withDevices({"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv",
                               "--html", dir / "r.html"})};
    launch.stdoutPath = "/dev/null";
    launch.before = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {512 * 1024, 512 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.status, 2);
    const std::size_t failed = outcome.err.find("cannot write " + (dir / "r.html") + ": ");
    ASSERT_NE(failed, std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(": File too large", failed), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("Success"), std::string::npos) << outcome.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.csv"}));
}

// Every signal whose default action ends the process removes every
// temporary file of the run, and every output stays as it was.
TEST(TessarelOutputSet, EveryStopSignalRemovesEveryTemporaryFile) {
    ::signal(SIGPIPE, SIG_IGN);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(stop);
        ScratchDir dir;
        for (const char* name : {"out.csv", "sum.csv", "r.html"})
            writeFile(dir / name, "kept\n");
        PipedRun piped(Launch{withDevices({"batch", "-", "--part", "tst5a-1", "--format", "csv",
                                           "-o", dir / "out.csv", "--summary", dir / "sum.csv",
                                           "--html", dir / "r.html"})});
        ASSERT_TRUE(piped.write(kDesign));
        // Wait for the three temporary files, then stop the run.
        EXPECT_EQ(temporariesWhenThereAre(dir, 3), 3u);
        ::kill(piped.child().pid(), stop);
        Outcome outcome;
        EXPECT_TRUE(piped.child().wait(outcome));
        EXPECT_EQ(outcome.signal, stop);
        for (const char* name : {"out.csv", "sum.csv", "r.html"})
            EXPECT_EQ(readFile(dir / name), "kept\n") << name;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.csv", "r.html", "sum.csv"}));
    }
}

// Copies `from` into `to` with `mode`.
void copyFile(const std::string& from, const std::string& to, mode_t mode) {
    writeFile(to, readFile(from));
    ASSERT_EQ(::chmod(to.c_str(), mode), 0) << to;
}

// The program with every library it loads, and the fixture devices, in
// fresh directories that any user may read: the build tree may lie where
// only its owner can reach it.
struct ProgramForAnyone {
    ScratchDir programDir;
    ScratchDir devicesDir;

    void make() {
        const std::string program = programDir / "tessarel";
        copyFile(TESSAREL_PROGRAM, program, 0755);
        FILE* listing = ::popen(("ldd '" + std::string(TESSAREL_PROGRAM) + "'").c_str(), "r");
        ASSERT_NE(listing, nullptr);
        char line[4096];
        while (std::fgets(line, sizeof line, listing) != nullptr) {
            // "\tlibTessarel.so.1 => /path/libTessarel.so.1 (0x...)"
            std::istringstream words(line);
            std::string name, arrow, path;
            if (words >> name >> arrow >> path && arrow == "=>" && path[0] == '/')
                copyFile(path, programDir / name, 0644);
        }
        ASSERT_EQ(::pclose(listing), 0);
        for (const char* name : {"tst5a.json", "tstp.json"})
            copyFile(kDevices + "/" + name, devicesDir / name, 0644);
        for (const ScratchDir* dir : {&programDir, &devicesDir})
            ASSERT_EQ(::chmod(dir->path().c_str(), 0755), 0);
    }
};

// A file that the user may not write is refused, as a shell redirect
// refuses it, though its directory could take the new file. Root may write
// every file: as root, the runs are made as the unprivileged user "nobody",
// with a copy of the program that nobody may run; any other user runs the
// program as it is, on a read-only file of its own.
TEST(TessarelOutputSet, AFileTheUserMayNotWriteIsRefused) {
    const uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    writeFile(dir / "readonly.csv", "kept\n");
    ASSERT_EQ(::chmod((dir / "readonly.csv").c_str(), 0444), 0);
    std::vector<std::string> refused = {"readonly.csv"};
    std::unique_ptr<ProgramForAnyone> copy;
    if (root) {
        copy = std::make_unique<ProgramForAnyone>();
        ASSERT_NO_FATAL_FAILURE(copy->make());
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(::chown((dir / "readonly.csv").c_str(), nobody, nobody), 0);
        writeFile(dir / "roots.csv", "kept\n");
        ASSERT_EQ(::chmod((dir / "roots.csv").c_str(), 0644), 0);
        refused.push_back("roots.csv");
    }
    const std::vector<std::string> names = dir.names();
    for (const std::string option : {"-o", "--summary", "--html"}) {
        for (const std::string& name : refused) {
            SCOPED_TRACE(option + " " + name);
            Launch launch{{"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv", option,
                           dir / name, "--device-path", copy ? copy->devicesDir.path() : kDevices}};
            launch.stdoutPath = "/dev/null";
            if (copy) {
                launch.program = copy->programDir / "tessarel";
                launch.environment = {"LD_LIBRARY_PATH=" + copy->programDir.path()};
                launch.before = [] {
                    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                        ::_exit(126);
                };
            }
            const Outcome outcome = run(launch);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.err,
                      "tessarel: cannot write " + (dir / name) + ": Permission denied\n");
            EXPECT_EQ(readFile(dir / name), "kept\n");
            EXPECT_EQ(dir.names(), names);
        }
    }
    if (!root)
        return;
    // As root, the shell writes a read-only file, and so does the program.
    const Outcome asRoot = run(
        {withDevices({"batch", dir / "d.csv", "--part", "tst5a-1", "-o", dir / "readonly.csv"})});
    EXPECT_EQ(asRoot.status, 0) << asRoot.err;
    EXPECT_NE(readFile(dir / "readonly.csv"), "kept\n");
}

// ------------------------------------------------------------ write failures

struct CommandCase {
    const char* label;
    std::vector<std::string> args;
};

std::vector<CommandCase> everyCommand(const std::string& design) {
    return {
        {"batch text", withDevices({"batch", design, "--part", "tst5a-1"})},
        {"batch csv", withDevices({"batch", design, "--part", "tst5a-1", "--format", "csv"})},
        {"batch json", withDevices({"batch", design, "--part", "tst5a-1", "--format", "json"})},
        {"estimate text", withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36"})},
        {"estimate json",
         withDevices({"estimate", "--part", "tst5a-1", "--mode", "RAMB36", "--format", "json"})},
        {"parts text", withDevices({"parts"})},
        {"parts json", withDevices({"parts", "--format", "json"})},
        {"check-devices", {"check-devices", kDevices}},
        {"help", {"--help"}},
    };
}

TEST(TessarelWriteFailure, AFullOrClosedStandardOutputIsReportedWithStatus2) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    for (const CommandCase& c : everyCommand(dir / "d.csv")) {
        SCOPED_TRACE(c.label);
        Launch full{c.args};
        full.stdoutPath = "/dev/full";
        const Outcome onFull = run(full);
        EXPECT_EQ(onFull.status, 2);
        EXPECT_EQ(onFull.err, "tessarel: cannot write standard output: No space left on device\n");

        Launch closed{c.args};
        closed.closeStdout = true;
        const Outcome onClosed = run(closed);
        EXPECT_EQ(onClosed.status, 2);
        EXPECT_EQ(onClosed.err, "tessarel: cannot write standard output: Bad file descriptor\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.csv"}));
    }
    for (const char* format : {"text", "csv", "json"}) {
        SCOPED_TRACE(format);
        const Outcome result = run({withDevices(
            {"batch", dir / "d.csv", "--part", "tst5a-1", "--format", format, "-o", "/dev/full"})});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tessarel: cannot write /dev/full: No space left on device\n");
    }
}

// The first failed write ends the run: the rest of the design is not read.
TEST(TessarelWriteFailure, AFailedWriteStopsTheRunAtOnce) {
    ::signal(SIGPIPE, SIG_IGN);
    Launch launch{withDevices({"batch", "-", "--part", "tst5a-1", "--format", "csv"})};
    launch.stdoutPath = "/dev/full";
    PipedRun piped(launch);
    // Enough rows for more than one block of output; the pipe stays open.
    std::string rows = "name,count,mode\n";
    for (int i = 0; i < 4000; ++i)
        rows += "row" + std::to_string(i) + ",1,RAMB36\n";
    piped.write(rows);  // the run may stop reading before the end
    Outcome outcome;
    const bool ended = piped.child().wait(outcome, std::chrono::seconds(20));
    ASSERT_TRUE(ended) << "the run went on reading after its output failed";
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "tessarel: cannot write standard output: No space left on device\n");
}

TEST(TessarelWriteFailure, ABrokenPipeEndsTheRunQuietly) {
    ScratchDir dir;
    writeFile(dir / "d.csv", kDesign);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    Launch launch{withDevices({"batch", dir / "d.csv", "--part", "tst5a-1", "--format", "csv"})};
    launch.stdoutFd = pipeFds[1];
    const Outcome outcome = run(launch);
    ::close(pipeFds[1]);
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
}

// A closed standard input is not a design, and no file the program opens
// takes its place.
TEST(TessarelWriteFailure, AClosedStandardInputIsNotAnEmptyDesign) {
    ScratchDir dir;
    Launch launch{withDevices({"batch", "-", "--part", "tst5a-1", "--format", "csv"})};
    launch.closeStdin = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("Bad file descriptor"), std::string::npos) << outcome.err;
}

}  // namespace
