/*
 * Writes a run's outputs so that regular files are replaced only after every output has been
 * written in full. An OutputSet examines its outputs, refuses clashes, and only then opens them: a
 * regular or new file gets a temporary file beside its target, the rest are written directly. Data
 * passes through write() or writeWith(), and commit() completes every output before the first
 * rename. The names of live temporary files also stand in a global table that a signal handler
 * reads to delete them, so the table changes only while those signals are blocked.
 */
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

// The temporary output files of the process, for the signal handler: it may
// only look at these records and call unlink(). A record's path is written
// before it is marked used.
constexpr int kMaxTemporaries = 8;
// A fixed array rather than a std::string, so that the handler can read the path without touching
// memory that an interrupted allocation or assignment left half changed.
struct TemporaryRecord {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
// Static storage starts zeroed, so every slot is free at first. A slot stays taken from
// openTemporary() until the file is renamed or removed.
TemporaryRecord g_temporaries[kMaxTemporaries];

// Set once a failure of standard output has been reported.
bool g_standardOutputReported = false;

// The signals whose default action ends the process.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1,
                                SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF};

// After the files are gone the default action is restored and the signal raised again, so the
// parent process sees a death by that signal and not a normal exit. The signal is blocked while
// its handler runs, so the raised one takes effect on return.
extern "C" void removeTemporariesAndStop(int signal) {
    for (TemporaryRecord& record : g_temporaries) {
        if (record.used)
            ::unlink(record.path);
    }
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
        // A null new action only reads the current one. Under nohup, for instance, SIGHUP reads as
        // SIG_IGN and stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        // All stop signals are masked while the handler runs, so a second one can't end the
        // process halfway through the deletions.
        struct sigaction action {};
        action.sa_handler = &removeTemporariesAndStop;
        sigemptyset(&action.sa_mask);
        for (const int other : kStopSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

// Keeps the stop signals away while the temporary files' records change.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kStopSignals)
            sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    // Restores the saved mask instead of unblocking, so blocks can nest: when fail() removes a
    // temporary file inside commit(), the inner block ends with the signals still held by the
    // outer one.
    ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t m_old;
};

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be passed to stat()
// or have a name appended.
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

// Device and inode identify the file itself, so hard links, symbolic links and different spellings
// of a path compare equal.
bool sameFile(const struct ::stat& a, const struct ::stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input among `inputs` that is the file `output`, or null; "-" is
// standard input, when that is a regular file.
const std::string* inputThatIs(const struct ::stat& output,
                               const std::vector<std::string>& inputs) {
    // An input that can't be examined is passed over and not treated as a match. The returned
    // pointer refers into `inputs`.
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

// The mask can only be read by setting it, so it is 0 for a moment and then put back. A mask of
// 022 gives 0666 & ~022 = 0644.
mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void holdStandardDescriptors() {
    // Going upwards matters: open() returns the lowest free number, so once the lower descriptors
    // are held, the new one normally is `fd` itself.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Opened the other way round, so that using it fails with EBADF.
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // dup2() is needed only when open() returned another number; the spare descriptor is then
        // closed.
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
    // A failed C++ stream gives no reason of its own, so EIO stands unless the C stream or close()
    // supplies a better one.
    int error = EIO;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ok = false;
        error = errno != 0 ? errno : EIO;
    }
    // close() can report a write error that was held back until then. EBADF only means that the
    // descriptor was closed already.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        ok = false;
        error = errno;
    }
    if (!ok && !g_standardOutputReported) {
        g_standardOutputReported = true;
        Console::instance().error(std::string("cannot write standard output: ") +
                                  std::strerror(error));
    }
    // False also when an earlier write had failed and been reported, even if this last flush went
    // well.
    return ok && !g_standardOutputReported;
}

// The steps run in order and stop at the first failure; the set's destructor then closes and
// removes what is left.
bool writeOutputFile(const std::string& path, const std::string& text) {
    OutputSet outputs({});
    OutputFile& output = outputs.add(path, "-o");
    return outputs.open() && output.write(text) && outputs.commit();
}

// The member defaults describe standard output. Any other path starts as Direct, and
// openTemporary() changes that once a temporary file exists.
OutputFile::OutputFile(std::string path, std::string option)
    : m_path(std::move(path)), m_option(std::move(option)) {
    if (m_path != "-") {
        m_kind = Kind::Direct;
        m_fd = -1;
        m_name = printable(m_path);
    }
}

// Standard output is left open for closeStandardOutput(). After complete() the descriptor is -1,
// so a finished but unrenamed temporary file is removed by OutputSet::abandon() instead.
OutputFile::~OutputFile() {
    if (m_kind == Kind::Standard || m_fd < 0)
        return;
    ::close(m_fd);
    if (m_kind == Kind::Temporary)
        removeTemporary();
}

std::string OutputFile::label() const {
    return m_kind == Kind::Standard ? std::string("standard output")
                                    : "the " + m_option + " file " + m_name;
}

// Decides how open() will proceed by setting m_target or leaving it empty: a set target means a
// temporary file and a rename, an empty one a direct write.
bool OutputFile::examine() {
    struct ::stat info {};
    if (m_kind == Kind::Standard) {
        // Recorded so that OutputSet::open() can notice standard output redirected to an input or
        // to another output.
        if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
            m_exists = m_regular = true;
            m_info = info;
        }
        return true;
    }
    if (::stat(m_path.c_str(), &info) == 0) {
        m_exists = true;
        m_regular = S_ISREG(info.st_mode);
        m_info = info;
        if (!m_regular)
            return true;
        // Refused as a shell redirect refuses it, though the temporary file
        // beside it could be written.
        if (::faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(std::strerror(errno));
        // Through a symbolic link, the file it names is replaced.
        m_target = m_path;
        // If the path can't be resolved, the target stays as given.
        if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(m_path.c_str(), nullptr),
                                                             &std::free);
            real) {
            m_target = real.get();
        }
        return true;
    }
    // Only a missing file goes on from here; other errors, such as a path component that is no
    // directory, refuse the output.
    if (errno != ENOENT)
        return fail(std::strerror(errno));
    if (::lstat(m_path.c_str(), &info) == 0)
        return true;  // a link to nothing yet: written through it, directly
    // A new file: known by its directory and its name.
    m_target = m_path;
    // For a new file m_info holds the status of its directory, not of the file; m_exists being
    // false tells the two cases apart.
    if (::stat(directoryOf(m_path).c_str(), &info) != 0)
        return fail(std::strerror(errno));
    m_info = info;
    return true;
}

bool OutputFile::open() {
    if (m_kind == Kind::Standard)
        return true;
    if (!m_target.empty())
        return openTemporary();
    // Not a regular file, or a link to nothing yet: written as it is.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return fail(std::strerror(errno));
    return true;
}

bool OutputFile::openTemporary() {
    std::string base = baseNameOf(m_target);
    // Shortens only the temporary name, to at most 1 + 100 + 16 = 117 bytes, so a long target name
    // doesn't push it past the usual limit of 255. The rename still uses the full name.
    if (base.size() > 100)
        base.resize(100);
    // Placed in the target's directory because rename() can't cross file systems. "/tmp/out.csv"
    // gives "/tmp/.out.csv.tessarel-XXXXXX".
    std::string pattern = directoryOf(m_target) + "/." + base + ".tessarel-XXXXXX";
    // The path and its final null must fit into TemporaryRecord::path.
    if (pattern.size() >= PATH_MAX)
        return fail(std::strerror(ENAMETOOLONG));
    catchStopSignals();
    {
        // Creation and recording form one step for the signals: one arriving between them would
        // otherwise end the process with a file that the handler doesn't know.
        const SignalBlock block;
        for (int slot = 0; slot < kMaxTemporaries && m_slot < 0; ++slot) {
            if (!g_temporaries[slot].used)
                m_slot = slot;
        }
        if (m_slot < 0)
            return fail("too many output files");
        // Replaces the X's in `pattern` with the name chosen, which is why `pattern` is recorded
        // only afterwards.
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            // Saved first, as the string work below may change errno.
            const int error = errno;
            m_fd = -1;
            m_slot = -1;
            std::string reason = std::strerror(error);
            if (error == EACCES)
                reason += " (the output is made in a temporary file beside it: " +
                          printable(directoryOf(m_target)) + " must be writable)";
            return fail(reason);
        }
        std::memcpy(g_temporaries[m_slot].path, pattern.c_str(), pattern.size() + 1);
        g_temporaries[m_slot].used = 1;
    }
    // Changed only now, so that the failures above, when no file exists, don't make fail() try to
    // remove one.
    m_kind = Kind::Temporary;
    m_temporary = pattern;
    // The new FILE keeps the old one's permissions, else those of a new file.
    if (m_exists) {
        // Done before fchmod(), because changing the owner can clear the set-user-ID and
        // set-group-ID bits.
        if (::fchown(m_fd, m_info.st_uid, m_info.st_gid) != 0) {
            // Another owner's file: it becomes ours, as any rewrite would make it.
        }
        ::fchmod(m_fd, m_info.st_mode & 07777);
    } else {
        ::fchmod(m_fd, creationMode());
    }
    return true;
}

// Can be called repeatedly: an empty m_temporary means there is nothing to remove, which also
// keeps m_slot from being used as an index when it is -1.
void OutputFile::removeTemporary() {
    if (m_temporary.empty())
        return;
    const SignalBlock block;
    ::unlink(m_temporary.c_str());
    g_temporaries[m_slot].used = 0;
    m_slot = -1;
    m_temporary.clear();
}

// Returns false in every case, so callers can write `return fail(...)`. Only an output's first
// failure is reported, and standard output shares one report among all outputs that use it.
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
    if (m_failed || m_completed)
        return false;
    if (m_escapeControls) {
        m_escaped.clear();
        TessarelDesign::appendPrintable(m_escaped, data, TessarelDesign::LineEnds::Kept);
        data = m_escaped;
    }
    // write() may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
    // other 6.
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::strerror(errno));
        }
        // Treated as an error, since retrying a write that makes no progress could loop forever.
        if (written == 0)
            return fail(std::strerror(EIO));
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool OutputFile::writeWith(const std::function<bool(std::FILE*, std::string&)>& write) {
    if (m_failed || m_completed)
        return false;
    std::string reason;
    // The reason of a failed C stream, never "Success".
    const auto streamError = [](int error) { return std::strerror(error != 0 ? error : EIO); };
    // write() bypasses the C stream and uses the descriptor, so `stdout` is flushed here to keep
    // later writes behind this text.
    if (m_kind == Kind::Standard) {
        errno = 0;
        const bool written = write(stdout, reason) && std::fflush(stdout) == 0;
        if (!written)
            return fail(reason.empty() ? streamError(errno) : reason);
        return true;
    }
    // fclose() closes its descriptor, so the stream gets a duplicate and m_fd stays open for
    // complete(). Both share one file offset, so a later write() continues where the stream ended.
    const int fd = ::dup(m_fd);
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return fail(streamError(error));
    }
    errno = 0;
    bool written = write(stream, reason);
    // Taken before fclose() can change it, so that the first cause is the one reported; a reason
    // set by the callback comes before either.
    int error = errno;
    if (std::fclose(stream) != 0) {
        written = false;
        error = error != 0 ? error : errno;
    }
    if (!written)
        return fail(reason.empty() ? streamError(error) : reason);
    return true;
}

bool OutputFile::complete() {
    if (m_failed)
        return false;
    if (m_completed || m_kind == Kind::Standard) {
        m_completed = true;
        return true;
    }
    // Synced before the rename, so that the new name doesn't come to stand for content that never
    // reached the disk. EINVAL means the file doesn't support syncing.
    if (m_kind == Kind::Temporary && ::fsync(m_fd) != 0 && errno != EINVAL)
        return fail(std::strerror(errno));
    const int fd = m_fd;
    // Cleared before close(), so that neither the destructor nor abandon() closes the number again
    // after a failure.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(std::strerror(errno));
    m_completed = true;
    return true;
}

OutputSet::~OutputSet() { abandon(); }

OutputFile& OutputSet::add(const std::string& path, const std::string& option) {
    // Each output is allocated on its own, so references returned earlier stay valid when the
    // vector grows.
    m_outputs.push_back(std::make_unique<OutputFile>(path, option));
    return *m_outputs.back();
}

bool OutputSet::open() {
    // All outputs are examined before any is opened, so a refused one leaves no new file behind.
    for (const std::unique_ptr<OutputFile>& output : m_outputs) {
        if (!output->examine())
            return false;
    }
    Console& console = Console::instance();
    for (std::size_t i = 0; i < m_outputs.size(); ++i) {
        const OutputFile& output = *m_outputs[i];
        if (output.m_exists && output.m_regular) {
            if (const std::string* input = inputThatIs(output.m_info, m_inputs)) {
                console.error(output.m_kind == OutputFile::Kind::Standard
                                  ? "standard output is the design " + inputLabel(*input) +
                                        " itself: send the output to another file"
                                  : "the output " + output.m_name + " is the design " +
                                        inputLabel(*input) + " itself: give " + output.m_option +
                                        " another file");
                return false;
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            const OutputFile& other = *m_outputs[j];
            // Two outputs on standard output follow each other there.
            if (output.m_kind == OutputFile::Kind::Standard &&
                other.m_kind == OutputFile::Kind::Standard)
                continue;
            const bool bothExisting = output.m_exists && output.m_regular && other.m_exists &&
                                      other.m_regular && sameFile(output.m_info, other.m_info);
            // Two files still to be made are compared by directory status and last name: "x.csv"
            // and "./x.csv" clash before either exists.
            const bool bothNew = !output.m_exists && !other.m_exists && !output.m_target.empty() &&
                                 !other.m_target.empty() && sameFile(output.m_info, other.m_info) &&
                                 baseNameOf(output.m_target) == baseNameOf(other.m_target);
            if (bothExisting || bothNew) {
                console.error(output.label() + " is " + other.label() +
                              " itself: give each output its own file");
                return false;
            }
        }
    }
    for (const std::unique_ptr<OutputFile>& output : m_outputs) {
        if (!output->open()) {
            abandon();
            return false;
        }
    }
    return true;
}

bool OutputSet::commit() {
    // An output that failed earlier makes complete() return false, so one bad output stops the
    // commit before any rename.
    for (const std::unique_ptr<OutputFile>& output : m_outputs) {
        if (!output->complete()) {
            abandon();
            return false;
        }
    }
    bool ok = true;
    // Held over the whole loop, so a stop signal waits until the renames are over.
    const SignalBlock block;
    for (const std::unique_ptr<OutputFile>& output : m_outputs) {
        if (output->m_kind != OutputFile::Kind::Temporary || output->m_temporary.empty())
            continue;
        if (::rename(output->m_temporary.c_str(), output->m_target.c_str()) != 0) {
            ok = output->fail(std::strerror(errno)) && ok;
            continue;
        }
        // The temporary name is gone after the rename, so its record is freed and m_temporary
        // emptied; abandon() then finds nothing to remove.
        g_temporaries[output->m_slot].used = 0;
        output->m_slot = -1;
        output->m_temporary.clear();
    }
    return ok;
}

void OutputSet::abandon() {
    for (const std::unique_ptr<OutputFile>& output : m_outputs) {
        // Also runs from the destructor after a successful commit, where closed descriptors and
        // empty names make it do nothing.
        if (output->m_kind != OutputFile::Kind::Standard && output->m_fd >= 0) {
            ::close(output->m_fd);
            output->m_fd = -1;
        }
        output->removeTemporary();
    }
}

}  // namespace TessarelImpl::host
