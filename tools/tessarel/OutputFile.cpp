#include "OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "Console.h"
#include "tessarel/design/Formatting.h"

namespace TessarelImpl::host {

namespace {

// The one temporary output file of the process, for the signal handler: it
// may only look at these two and call unlink().
char g_temporaryPath[PATH_MAX];
volatile sig_atomic_t g_haveTemporary = 0;

// Set once a failure of standard output has been reported.
bool g_standardOutputReported = false;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporaryAndStop(int signal) {
    if (g_haveTemporary)
        ::unlink(g_temporaryPath);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Installs the handler for the signals that stop a run, except those that
// the program was started with ignored.
void catchStopSignals() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = &removeTemporaryAndStop;
        sigemptyset(&action.sa_mask);
        for (const int other : kStopSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

// Keeps the stop signals away while the temporary file's record changes.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kStopSignals)
            sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t m_old;
};

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct ::stat& a, const struct ::stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input among `inputs` that is the file `output`, or null; "-" is
// standard input, when that is a regular file.
const std::string* inputThatIs(const struct ::stat& output,
                               const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        struct ::stat info {};
        const bool found = input == "-" ? ::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)
                                        : ::stat(input.c_str(), &info) == 0;
        if (found && sameFile(info, output))
            return &input;
    }
    return nullptr;
}

std::string inputLabel(const std::string& input) {
    return input == "-" ? std::string("standard input") : printable(input);
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Opened the other way round, so that using it fails with EBADF.
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

bool closeStandardOutput() {
    errno = 0;
    std::cout.flush();
    bool ok = !std::cout.fail();
    int error = EIO;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ok = false;
        error = errno != 0 ? errno : EIO;
    }
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        ok = false;
        error = errno;
    }
    if (!ok && !g_standardOutputReported) {
        g_standardOutputReported = true;
        Console::instance().error(std::string("cannot write standard output: ") +
                                  std::strerror(error));
    }
    return ok && !g_standardOutputReported;
}

bool writeOutputFile(const std::string& path, const std::string& text) {
    OutputFile output;
    return output.open(path, {}) && output.write(text) && output.finish();
}

bool writeOutputFileWith(const std::string& path,
                         const std::function<bool(std::FILE*, std::string&)>& write) {
    OutputFile output;
    return output.open(path, {}) && output.writeWith(write) && output.finish();
}

OutputFile::~OutputFile() {
    if (m_kind == Kind::Standard || m_fd < 0)
        return;
    ::close(m_fd);
    if (m_kind == Kind::Temporary)
        removeTemporary();
}

bool OutputFile::open(const std::string& path, const std::vector<std::string>& inputs,
                      const char* option) {
    struct ::stat info {};
    if (path == "-") {
        if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
            if (const std::string* input = inputThatIs(info, inputs)) {
                Console::instance().error("standard output is the design " + inputLabel(*input) +
                                          " itself: send the output to another file");
                return false;
            }
        }
        return true;
    }
    m_name = printable(path);
    if (::stat(path.c_str(), &info) == 0) {
        if (const std::string* input = inputThatIs(info, inputs)) {
            Console::instance().error("the output " + m_name + " is the design " +
                                      inputLabel(*input) + " itself: give " + option +
                                      " another file");
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            // Through a symbolic link, the file it names is replaced.
            std::string target = path;
            if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                                 &std::free);
                real) {
                target = real.get();
            }
            return openTemporary(target, &info);
        }
    } else if (errno != ENOENT) {
        return fail(std::strerror(errno));
    } else if (::lstat(path.c_str(), &info) != 0) {
        return openTemporary(path, nullptr);
    }
    // Not a regular file, or a link to nothing yet: written as it is.
    m_kind = Kind::Direct;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return fail(std::strerror(errno));
    return true;
}

bool OutputFile::openTemporary(const std::string& target, const struct ::stat* existing) {
    std::string base = baseNameOf(target);
    if (base.size() > 100)
        base.resize(100);
    std::string pattern = directoryOf(target) + "/." + base + ".tessarel-XXXXXX";
    if (pattern.size() >= sizeof g_temporaryPath)
        return fail(std::strerror(ENAMETOOLONG));
    catchStopSignals();
    {
        const SignalBlock block;
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            m_fd = -1;
            std::string reason = std::strerror(error);
            if (error == EACCES)
                reason += " (the output is made in a temporary file beside it: " +
                          printable(directoryOf(target)) + " must be writable)";
            return fail(reason);
        }
        std::memcpy(g_temporaryPath, pattern.c_str(), pattern.size() + 1);
        g_haveTemporary = 1;
    }
    m_kind = Kind::Temporary;
    m_target = target;
    m_temporary = pattern;
    // The new FILE keeps the old one's permissions, else those of a new file.
    if (existing != nullptr) {
        if (::fchown(m_fd, existing->st_uid, existing->st_gid) != 0) {
            // Another owner's file: it becomes ours, as any rewrite would make it.
        }
        ::fchmod(m_fd, existing->st_mode & 07777);
    } else {
        ::fchmod(m_fd, creationMode());
    }
    return true;
}

void OutputFile::removeTemporary() {
    if (m_temporary.empty())
        return;
    const SignalBlock block;
    ::unlink(m_temporary.c_str());
    g_haveTemporary = 0;
    m_temporary.clear();
}

bool OutputFile::fail(const std::string& reason) {
    if (m_failed)
        return false;
    m_failed = true;
    if (m_kind == Kind::Standard) {
        if (g_standardOutputReported)
            return false;
        g_standardOutputReported = true;
    }
    if (m_kind == Kind::Temporary)
        removeTemporary();
    Console::instance().error("cannot write " + m_name + ": " + reason);
    return false;
}

void OutputFile::escapeControlsOnTerminal() {
    m_escapeControls = m_kind == Kind::Standard && ::isatty(m_fd) == 1;
}

bool OutputFile::write(std::string_view data) {
    if (m_failed || m_finished)
        return false;
    if (m_escapeControls) {
        m_escaped.clear();
        TessarelDesign::appendPrintable(m_escaped, data, TessarelDesign::LineEnds::Kept);
        data = m_escaped;
    }
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::strerror(errno));
        }
        if (written == 0)
            return fail(std::strerror(EIO));
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool OutputFile::writeWith(const std::function<bool(std::FILE*, std::string&)>& write) {
    if (m_failed || m_finished)
        return false;
    std::string reason;
    if (m_kind == Kind::Standard) {
        errno = 0;
        const bool written = write(stdout, reason) && std::fflush(stdout) == 0;
        if (!written)
            return fail(reason.empty() ? std::strerror(errno != 0 ? errno : EIO) : reason);
        return true;
    }
    const int fd = ::dup(m_fd);
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fail(std::strerror(error));
    }
    errno = 0;
    bool written = write(stream, reason);
    const int error = errno != 0 ? errno : EIO;
    written = std::fclose(stream) == 0 && written;
    if (!written)
        return fail(reason.empty() ? std::strerror(errno != 0 ? errno : error) : reason);
    return true;
}

bool OutputFile::finish() {
    if (m_failed)
        return false;
    if (m_finished)
        return true;
    m_finished = true;
    if (m_kind == Kind::Standard)
        return true;
    if (m_kind == Kind::Temporary && ::fsync(m_fd) != 0 && errno != EINVAL) {
        m_finished = false;
        return fail(std::strerror(errno));
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        m_finished = false;
        return fail(std::strerror(errno));
    }
    if (m_kind == Kind::Direct)
        return true;
    const SignalBlock block;
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        m_finished = false;
        return fail(std::strerror(error));
    }
    g_haveTemporary = 0;
    m_temporary.clear();
    return true;
}

}  // namespace TessarelImpl::host
