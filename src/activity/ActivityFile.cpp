// A simulation file by its first keyword: a VCD starts with '$', a SAIF with
// '('.

#include <cerrno>
#include <cstring>

#include "InputBuffer.h"

namespace TessarelActivity {

namespace {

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
        m_head.resize(source.read(m_head.data(), m_head.size()));
    }
    char firstByte() const {
        for (const char c : m_head) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return c;
        }
        return '\0';
    }
    std::size_t read(char* out, std::size_t capacity) override {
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

ActivityRun readSource(ByteSource& source, const std::string& name,
                       const std::vector<std::string>& instances, const PortMap& ports,
                       const TimeWindow& window, const Progress& progress) {
    PeekedSource peeked(source);
    Tokens tokens(peeked, name, progress);
    const char first = peeked.firstByte();
    if (first == '$')
        return readVcd(tokens, instances, ports, window);
    if (first == '(')
        return readSaif(tokens, instances, ports, window);
    if (first == '\0')
        throw ActivityError(name + ": not a waveform: the file is empty", true);
    throw ActivityError(name + ":1: not a waveform: a VCD starts with a $ keyword, a SAIF with '('",
                        true);
}

}  // namespace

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
                             const Progress& progress) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw ActivityError(path + ": cannot open: " + std::strerror(errno), false);
    FileSource source(file);
    ActivityRun run = readSource(source, path, instances, ports, window, progress);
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

}  // namespace TessarelActivity
