// A simulation file by its first keyword: a VCD starts with '$', a SAIF with
// '('.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "InputBuffer.h"

namespace TessarelActivity {

namespace {

// Owns the stream and closes it. The size is found by seeking to the end and back; where seeking
// fails, as on a pipe, it stays 0.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : m_file(file) {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
            std::fseek(file, 0, SEEK_SET);
        }
    }
    ~FileSource() override { std::fclose(m_file); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::size_t read(char* out, std::size_t capacity) override {
        const std::size_t n = std::fread(out, 1, capacity, m_file);
        // A read error looks like the end of the file to the reader, since both give 0 bytes. The
        // flag lets readActivityFile tell them apart afterwards.
        if (n == 0 && std::ferror(m_file))
            m_failed = true;
        return n;
    }
    std::uint64_t size() const override { return m_size; }
    bool failed() const { return m_failed; }

private:
    std::FILE* m_file;
    std::uint64_t m_size = 0;
    bool m_failed = false;
};

// Reads the first bytes of `source` to choose the reader, then hands them on.
class PeekedSource final : public ByteSource {
public:
    explicit PeekedSource(ByteSource& source) : m_source(source) {
        m_head.resize(4096);
        // Shrinks the head to the bytes that really came, so a short input leaves no padding to be
        // parsed.
        m_head.resize(source.read(m_head.data(), m_head.size()));
    }
    // Skips leading blanks and leaves m_offset alone, so looking consumes nothing. '\0' means the
    // head has no other byte, as with empty input.
    char firstByte() const {
        for (const char c : m_head) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return c;
        }
        return '\0';
    }
    std::size_t read(char* out, std::size_t capacity) override {
        // The head is served first and never mixed with fresh bytes: with a full head, a request
        // for 10000 bytes returns 4096, and the next call goes to the source. A short count is
        // therefore not the end.
        if (m_offset < m_head.size()) {
            const std::size_t n = std::min(capacity, m_head.size() - m_offset);
            std::memcpy(out, m_head.data() + m_offset, n);
            m_offset += n;
            return n;
        }
        return m_source.read(out, capacity);
    }
    std::uint64_t size() const override { return m_source.size(); }

private:
    ByteSource& m_source;
    std::string m_head;
    std::size_t m_offset = 0;
};

// A file read by offset, on its own descriptor.
class FileAt final : public PositionedSource {
public:
    // Opening the path again gives a descriptor apart from the stream's. pread takes its offset as
    // an argument and moves no file position, so several workers can share this object while the
    // reader goes on through the stream.
    explicit FileAt(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileAt() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileAt(const FileAt&) = delete;
    FileAt& operator=(const FileAt&) = delete;
    bool valid() const { return m_fd >= 0; }
    bool readAt(std::uint64_t offset, char* out, std::size_t size,
                std::size_t& got) const override {
        got = 0;
        // pread may return less than asked, so it is repeated until the request is filled.
        // Reaching the end of the file still returns true, with `got` below `size`; the caller has
        // to compare the two. Only a real error returns false.
        while (got < size) {
            const ssize_t n =
                ::pread(m_fd, out + got, size - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

// A file shorter than this is read on one thread: its threads would cost
// more than they save.
constexpr std::uint64_t kAheadMinBytes = std::uint64_t{64} << 20;
// Workers beyond these gain nothing: the reader itself is then the limit.
constexpr int kMaxAheadWorkers = 8;

int availableCpus() {
#if defined(__linux__)
    cpu_set_t set;
    // The affinity mask counts the CPUs this process may run on, which can be fewer than the
    // machine has. If the call fails, the general count below serves; that one may be 0 when
    // unknown, hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
#endif
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

// The workers of the scan ahead for `threads` (0: every CPU; the reader is
// one of them).
int aheadWorkers(int threads) {
    // With threads 4 there are 3 workers, and with 1 there are none, which turns the scan ahead
    // off. With 0 on 16 CPUs, 15 is cut to 8.
    const int all = threads > 0 ? threads : availableCpus();
    return std::min(all - 1, kMaxAheadWorkers);
}

// Common path of the file and text entry points: peek at the first byte, then pass the same tokens
// to the matching reader. The plan for scanning ahead goes to the VCD reader alone; a SAIF is read
// without it.
ActivityRun readSource(ByteSource& source, const std::string& name,
                       const std::vector<std::string>& instances, const PortMap& ports,
                       const TimeWindow& window, const Progress& progress,
                       const AheadPlan& ahead = {}) {
    PeekedSource peeked(source);
    Tokens tokens(peeked, name, progress);
    const char first = peeked.firstByte();
    if (first == '$')
        return readVcd(tokens, instances, ports, window, ahead);
    if (first == '(')
        return readSaif(tokens, instances, ports, window);
    if (first == '\0')
        throw ActivityError(name + ": not a waveform: the file is empty", true);
    throw ActivityError(name + ":1: not a waveform: a VCD starts with a $ keyword, a SAIF with '('",
                        true);
}

}  // namespace

// Makes text from a file printable for messages. The limit of 40 applies to input bytes, not to
// the output: each byte outside printable ASCII grows to four characters, so a line feed becomes
// \x0a.
std::string shownText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f) {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (text.size() > 40)
        shown += "...";
    return shown;
}

ActivityRun readActivityFile(const std::string& path, const std::vector<std::string>& instances,
                             const PortMap& ports, const TimeWindow& window,
                             const Progress& progress, int threads) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw ActivityError(path + ": cannot open: " + std::strerror(errno), false);
    // Takes over the stream at once, so the file is closed however the function is left,
    // exceptions included.
    FileSource source(file);
    // A large regular file is scanned ahead on other threads; a pipe, a
    // small file and one thread are read alone.
    struct stat status {};
    // Declared out here because the plan holds only a raw pointer to it, which must stay valid
    // until readSource returns.
    std::unique_ptr<FileAt> at;
    AheadPlan ahead;
    const int workers = aheadWorkers(threads);
    if (workers > 0 && ::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) >= kAheadMinBytes) {
        at = std::make_unique<FileAt>(path);
        // If the second open fails, the plan keeps its defaults and the file is read without
        // workers; this is not an error.
        if (at->valid()) {
            ahead.source = at.get();
            ahead.sizeBytes = static_cast<std::uint64_t>(status.st_size);
            ahead.workers = workers;
        }
    }
    ActivityRun run = readSource(source, path, instances, ports, window, progress, ahead);
    // Checked after the run because the reader took the failed read for the end of the file; the
    // result built from the part before it is discarded.
    if (source.failed())
        throw ActivityError(path + ": read error", false);
    return run;
}

ActivityRun readActivityText(std::string_view text, std::string_view name,
                             const std::vector<std::string>& instances, const PortMap& ports,
                             const TimeWindow& window) {
    TextSource source(text);
    return readSource(source, std::string(name), instances, ports, window, {});
}

// Runs the scan ahead over text in memory, with the reader and the workers each using their own
// view of the same bytes. Neither the minimum size nor the worker limit for files applies, so a
// small text can be split into many chunks by a small chunkBytes.
ActivityRun readActivityTextAhead(std::string_view text, std::string_view name,
                                  const std::vector<std::string>& instances, const PortMap& ports,
                                  const TimeWindow& window, int workers, std::size_t chunkBytes) {
    TextSource source(text);
    const TextAt at(text);
    AheadPlan ahead;
    ahead.source = &at;
    ahead.sizeBytes = text.size();
    ahead.workers = workers;
    ahead.chunkBytes = chunkBytes;
    return readSource(source, std::string(name), instances, ports, window, {}, ahead);
}

}  // namespace TessarelActivity
