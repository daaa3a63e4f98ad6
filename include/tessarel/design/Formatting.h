#pragma once

/// @file
/// Text building blocks of the host's output: numbers at full precision,
/// JSON strings, CSV fields, powers in units a person reads, and a buffered
/// writer. Appending to a reused string allocates only while it grows.

#include <cstdio>
#include <string>
#include <string_view>
#include "tessarel/design/Export.h"

namespace TessarelDesign {

/// The shortest text that reads back as the same double ("0.0031",
/// "3.1e-05"); "null" for a value JSON cannot hold (inf, nan).
TESSAREL_DESIGN_API void appendNumber(std::string& out, double value);
/// `value` in plain decimal.
TESSAREL_DESIGN_API void appendInteger(std::string& out, long long value);

/// A JSON string literal with quotes. Bytes that are not valid UTF-8 become
/// U+FFFD, so that any name from a design gives valid JSON.
TESSAREL_DESIGN_API void appendJsonString(std::string& out, std::string_view text);
/// appendJsonString(), or null for an empty text (a value that is not known).
TESSAREL_DESIGN_API void appendJsonStringOrNull(std::string& out, std::string_view text);
/// appendInteger(), or null for a negative value (a number that is not known).
TESSAREL_DESIGN_API void appendIntegerOrNull(std::string& out, long long value);

/// One CSV field, quoted (RFC 4180) when it holds a comma, quote or line end.
TESSAREL_DESIGN_API void appendCsvField(std::string& out, std::string_view text);

// Numbers for people. Every number that a text, chart, message or diff
// shows goes through these, so that each has one form: plain decimal within
// a range, exponent form beyond it, never hundreds of digits. The C locale's
// digits whatever the process's locale.

/// A plain number: the fewest digits that read back as the same double, in
/// plain decimal from 1e-4 up to 1e15 ("0.0031", "2000000") and in exponent
/// form beyond ("1e-300", "1.7976931348623157e+308"); "0" for either zero,
/// "inf", "-inf" or "nan" for the rest.
TESSAREL_DESIGN_API void appendReadable(std::string& out, double value);
TESSAREL_DESIGN_API std::string readableNumber(double value);  ///< the same, as a text

/// `value` with `decimals` digits after the point (0 to 6) within the range
/// of appendReadable(), which gives it beyond ("12.5", "1e+300"), and also
/// when more decimals are asked for.
TESSAREL_DESIGN_API std::string formatFixed(double value, int decimals);

/// A quantity for people: three significant digits in `unit` with the
/// prefix m, µ, n or p that fits ("3.12 mW", "512 µW", "0 W"), never
/// "0.000 W" for a small value; below a pico-unit and from a mega-unit in
/// exponent form ("1.00e-15 W", "6.09e+54 W").
TESSAREL_DESIGN_API std::string formatQuantity(double value, std::string_view unit);
/// A power for people: formatQuantity(watts, "W").
TESSAREL_DESIGN_API std::string formatPower(double watts);

/// The length of the valid UTF-8 sequence at text[i] (i < text.size()), its
/// code point in `codePoint` (out); 0 when the bytes there are not one (an
/// overlong form, a surrogate or a value past U+10FFFF included).
TESSAREL_DESIGN_API std::size_t utf8Sequence(std::string_view text, std::size_t i,
                                             unsigned& codePoint);

/// Columns that a terminal shows for `text` (UTF-8 code points).
TESSAREL_DESIGN_API std::size_t displayWidth(std::string_view text);

/// `text` as it can go to a terminal: control characters (C0, DEL, C1) and
/// bytes that are not UTF-8 become "\xHH", so that no name from a design or
/// device data can move the cursor, clear the screen or start a line.
/// LineEnds::Kept leaves '\n' as it is, for text whose lines are known.
enum class LineEnds {
    Escaped,  ///< '\n' becomes "\x0A" like any control character
    Kept      ///< '\n' stays
};
/// `text` made printable as above, line ends escaped.
TESSAREL_DESIGN_API std::string printable(std::string_view text);
/// Appends `text` made printable as above to `out`.
TESSAREL_DESIGN_API void appendPrintable(std::string& out, std::string_view text,
                                         LineEnds lineEnds = LineEnds::Escaped);

/// A value shown inside a message: in single quotes, cut after 40 bytes with
/// "...", control bytes as \\xHH as printable() shows them, so that a stray
/// binary cell cannot garble a terminal (`'200MHz'`; an ESC byte as \\x1b).
TESSAREL_DESIGN_API std::string quoteForMessage(std::string_view text);

/// `text` with ASCII letters in lower case (no locale).
TESSAREL_DESIGN_API std::string lowerCase(std::string_view text);

/// Where finished output goes. A front end's own targets (standard output,
/// an output file) check every write and say what failed.
class TESSAREL_DESIGN_API OutputTarget {
public:
    virtual ~OutputTarget() = default;
    /// Writes all of `data`; false once the output has failed, after which
    /// nothing more is written.
    virtual bool write(std::string_view data) = 0;
};

/// Collects output and writes it in large blocks, to a target or to a C
/// stream. After a failed write it writes nothing more; failed() says so.
class TESSAREL_DESIGN_API OutputSink {
public:
    /// Writes to `target`, which must outlive the sink.
    explicit OutputSink(OutputTarget& target) : m_target(&target) {
        m_buffer.reserve(kBlockBytes * 2);
    }
    /// Writes to `file`, which stays the caller's (never closed here).
    explicit OutputSink(std::FILE* file) : m_file(file) { m_buffer.reserve(kBlockBytes * 2); }
    ~OutputSink() { flush(); }  ///< writes what is left
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    std::string& buffer() { return m_buffer; }  ///< append, then call maybeFlush
    /// Writes the buffer once it holds a block (64 KiB).
    void maybeFlush() {
        if (m_buffer.size() >= kBlockBytes)
            flush();
    }
    /// Appends `text` and writes a full block; a text of a block or more
    /// is written as it is, after what the buffer holds.
    void write(std::string_view text) {
        if (text.size() >= kBlockBytes) {
            flush();
            writeThrough(text);
            return;
        }
        m_buffer.append(text.data(), text.size());
        maybeFlush();
    }
    void flush();                             ///< writes the buffer to the file
    bool failed() const { return m_failed; }  ///< whether a write has failed

private:
    void writeThrough(std::string_view text);
    static constexpr std::size_t kBlockBytes = 1 << 16;
    OutputTarget* m_target = nullptr;
    std::FILE* m_file = nullptr;  ///< when there is no target
    std::string m_buffer;
    bool m_failed = false;
};

}  // namespace TessarelDesign
