#pragma once

// The bytes of a simulation file, a window at a time, cut into blank-separated
// tokens. A token stays valid until the next one is asked for.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Activity.h"
#include "AheadScan.h"

namespace TessarelActivity {

// Where the bytes come from: a file, or text in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes into `out`; 0 at the end.
    virtual std::size_t read(char* out, std::size_t capacity) = 0;
    virtual std::uint64_t size() const = 0;  // 0 when unknown
};

class TextSource final : public ByteSource {
public:
    explicit TextSource(std::string_view text) : m_text(text) {}
    std::size_t read(char* out, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, m_text.size());
        std::memcpy(out, m_text.data(), n);
        m_text.remove_prefix(n);
        return n;
    }
    std::uint64_t size() const override { return 0; }

private:
    std::string_view m_text;
};

// Text in memory read by offset.
class TextAt final : public PositionedSource {
public:
    explicit TextAt(std::string_view text) : m_text(text) {}
    bool readAt(std::uint64_t offset, char* out, std::size_t size,
                std::size_t& got) const override {
        got = offset < m_text.size()
                  ? std::min<std::size_t>(size, m_text.size() - static_cast<std::size_t>(offset))
                  : 0;
        if (got > 0)
            std::memcpy(out, m_text.data() + offset, got);
        return true;
    }

private:
    std::string_view m_text;
};

class Tokens {
public:
    // The longest token: a vector value longer than this is refused.
    static constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
    // Bytes after the buffer that a reader may load (and ignore) past the
    // end of what was read.
    static constexpr std::size_t kPaddingBytes = 64;

    Tokens(ByteSource& source, std::string name, const Progress& progress)
        : m_source(source),
          m_name(std::move(name)),
          m_progress(progress),
          m_buffer(new char[kBufferBytes + kPaddingBytes]()) {
        m_p = m_end = m_buffer.get();
    }

    // The next token into `token`; false at the end of the file.
    bool next(std::string_view& token) {
        for (;;) {
            while (m_p < m_end && isBlank(*m_p)) {
                m_line += *m_p == '\n';
                ++m_p;
            }
            if (m_p < m_end)
                break;
            if (!refill(m_p))
                return false;
        }
        m_tokenLine = m_line;
        const char* start = m_p;
        for (;;) {
            const char* q = m_p;
            while (q < m_end && !isBlank(*q))
                ++q;
            if (q < m_end || m_eof) {
                m_p = q;
                token = std::string_view(start, static_cast<std::size_t>(q - start));
                return true;
            }
            const std::size_t length = static_cast<std::size_t>(q - start);
            if (length >= kBufferBytes)
                fail("a token longer than " + std::to_string(kBufferBytes >> 20) +
                     " MiB (a huge vector, or no text file)");
            refill(start);
            start = m_buffer.get();
            m_p = start + length;
        }
    }

    // The unread bytes [p, end) for a reader that takes whole lines itself;
    // refilled first when they hold no line end. False at the end of the
    // file.
    bool window(const char*& p, const char*& end) {
        if (!m_eof && std::memchr(m_p, '\n', static_cast<std::size_t>(m_end - m_p)) == nullptr) {
            refill(m_p);
            m_p = m_buffer.get();  // the kept bytes, moved to the front
        }
        p = m_p;
        end = m_end;
        return m_p < m_end;
    }
    // The reader of window() has taken the bytes up to `to`, `lines` lines.
    void advance(const char* to, std::int64_t lines) {
        m_p = to;
        m_line += lines;
        m_tokenLine = m_line;
    }
    bool atEnd() const { return m_eof; }
    // Reads at most `bytes` at a time from now on (a window that stays in
    // the cache); a token may still grow to kBufferBytes.
    void setReadBytes(std::size_t bytes) { m_readBytes = std::max<std::size_t>(bytes, 1); }
    // The file offset of `p`, a place in the unread bytes.
    std::uint64_t offsetOf(const char* p) const {
        return m_consumed - static_cast<std::uint64_t>(m_end - p);
    }
    // The unread bytes' place and line.
    const char* position() const { return m_p; }
    std::int64_t lineNow() const { return m_line; }

    // The line of the last token, counted from 1.
    std::int64_t line() const { return m_tokenLine; }
    const std::string& name() const { return m_name; }
    bool atStart() const { return m_consumed == 0 && m_tokenLine == 1; }

    [[noreturn]] void fail(const std::string& message, bool notWaveform = false) const {
        throw ActivityError(m_name + ":" + std::to_string(m_tokenLine) + ": " + message,
                            notWaveform);
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

    // Moves [keep, end) to the front and reads after it; false at the end.
    bool refill(const char* keep) {
        if (m_eof)
            return false;
        const std::size_t kept = static_cast<std::size_t>(m_end - keep);
        if (kept > 0 && keep != m_buffer.get())
            std::memmove(m_buffer.get(), keep, kept);
        const std::size_t n =
            m_source.read(m_buffer.get() + kept, std::min(kBufferBytes - kept, m_readBytes));
        m_consumed += n;
        m_p = m_buffer.get() + kept;
        m_end = m_p + n;
        if (n == 0)
            m_eof = true;
        if (m_progress)
            m_progress(m_consumed, m_source.size());
        return n > 0 || kept > 0;
    }

    ByteSource& m_source;
    std::string m_name;
    const Progress& m_progress;
    std::unique_ptr<char[]> m_buffer;
    const char* m_p;
    const char* m_end;
    bool m_eof = false;
    std::size_t m_readBytes = kBufferBytes;
    std::uint64_t m_consumed = 0;
    std::int64_t m_line = 1;
    std::int64_t m_tokenLine = 1;
};

// Text for a message: control and non-ASCII bytes as \xNN, at most 40 bytes.
std::string shownText(std::string_view text);

// `ahead`: how the value changes may be scanned ahead on other threads (no
// source: not at all).
ActivityRun readVcd(Tokens& tokens, const std::vector<std::string>& instances, const PortMap& ports,
                    const TimeWindow& window, const AheadPlan& ahead = {});
ActivityRun readSaif(Tokens& tokens, const std::vector<std::string>& instances,
                     const PortMap& ports, const TimeWindow& window);

// readActivityText() with the value changes scanned ahead on `workers`
// threads in chunks of `chunkBytes` (the tests and fuzz targets compare it
// with the reader alone).
ActivityRun readActivityTextAhead(std::string_view text, std::string_view name,
                                  const std::vector<std::string>& instances, const PortMap& ports,
                                  const TimeWindow& window, int workers, std::size_t chunkBytes);

}  // namespace TessarelActivity
