/*
 * Lists the entries of a zip archive held in memory without inflating anything. A backward search
 * finds the end record, which gives the place and count of the central headers; each of them is
 * then checked against its local header and the size bounds before its entry is added. The read
 * helpers check no bounds, so every offset is compared with a limit before it is read. The first
 * failed check ends the walk with a message.
 */
#include "ZipDirectory.h"

#include <cstring>

namespace TessarelDesign {

namespace {

// Signatures as read32 returns them, lowest byte first: the file's bytes "PK\3\4" read as
// 0x04034b50.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kMaxCommentBytes = 0xFFFF;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Slack for small parts on top of the deflate ratio: 10 bytes of data may declare up to 10 * 1032
// + 1024 = 11344 bytes.
constexpr std::uint64_t kSmallPartBytes = 1024;

// Little-endian, put together byte by byte, so `at` needs no alignment. The caller must have
// checked that at + 4 lies within `bytes`.
std::uint32_t read32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t read16(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// An archive without entries starts with its end record instead, so it does not pass here.
bool looksLikeZip(std::string_view bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\3\4", 4) == 0;
}

// After a false return `entries` may still hold the parts accepted before the failing one.
bool readZipDirectory(std::string_view bytes, std::vector<ZipEntry>& entries, std::string& error) {
    entries.clear();
    if (!looksLikeZip(bytes)) {
        error = "not a workbook: not a zip archive";
        return false;
    }
    // Returns false so that a failing check can set the message and leave in one statement.
    const auto damaged = [&](const char* what) {
        error = std::string("the workbook is cut short or damaged: ") + what;
        return false;
    };
    if (bytes.size() < kEndRecordBytes)
        return damaged("no end of the zip archive");
    // The end record is the last thing in the file but for a comment.
    std::size_t end = bytes.size() - kEndRecordBytes;
    // The comment's length is a 16-bit field, so the end record starts at most 65535 bytes before
    // `end`. For 100000 bytes, `end` starts at 99978 and the search stops at 34443.
    const std::size_t lowest =
        bytes.size() > kEndRecordBytes + kMaxCommentBytes ? end - kMaxCommentBytes : 0;
    for (;; --end) {
        if (read32(bytes, end) == kEndRecord)
            break;
        if (end == lowest)
            return damaged("no end of the zip archive");
    }
    const std::size_t count = read16(bytes, end + 10);
    const std::uint64_t directoryBytes = read32(bytes, end + 12);
    const std::uint64_t directoryAt = read32(bytes, end + 16);
    // Both values come from 32-bit fields and are added in 64 bits, so the sum cannot wrap. The
    // checks below rely on directoryAt being no greater than `end`.
    if (directoryAt + directoryBytes > end)
        return damaged("its table of contents lies past the end of the file");
    std::size_t at = static_cast<std::size_t>(directoryAt);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + kCentralHeaderBytes > end || read32(bytes, at) != kCentralHeader)
            return damaged("its table of contents is broken");
        ZipEntry entry;
        entry.flags = read16(bytes, at + 8);
        entry.method = read16(bytes, at + 10);
        entry.compressedBytes = read32(bytes, at + 20);
        entry.inflatedBytes = read32(bytes, at + 24);
        const std::size_t nameBytes = read16(bytes, at + 28);
        const std::size_t extraBytes = read16(bytes, at + 30);
        const std::size_t commentBytes = read16(bytes, at + 32);
        const std::uint64_t localAt = read32(bytes, at + 42);
        if (at + kCentralHeaderBytes + nameBytes > end)
            return damaged("its table of contents is broken");
        entry.name.assign(bytes.data() + at + kCentralHeaderBytes, nameBytes);
        // Zip64 archives put this marker in the 32-bit field and the real size in an extra field,
        // which is not read. Tested before the sizes are used, as the marker is no size.
        if (entry.inflatedBytes == kZip64Marker || entry.compressedBytes == kZip64Marker) {
            error = "the workbook's part '" + entry.name + "' is larger than 4 GiB: not read";
            return false;
        }
        // The bounds test must come first: it keeps the signature read, and the two length reads
        // below, inside the archive.
        if (localAt + kLocalHeaderBytes + entry.compressedBytes > directoryAt ||
            read32(bytes, static_cast<std::size_t>(localAt)) != kLocalHeader)
            return damaged(("the data of its part '" + entry.name + "' is missing").c_str());
        // The data follows the local header, whose name and extra field may
        // differ in size from the directory's.
        const std::size_t local = static_cast<std::size_t>(localAt);
        // With localAt 0, a name of 19 bytes and no extra field, the data starts at 0 + 30 + 19 =
        // 49. The end of the data is tested again below because the test above did not yet know
        // these two lengths.
        entry.dataAt =
            localAt + kLocalHeaderBytes + read16(bytes, local + 26) + read16(bytes, local + 28);
        if (entry.dataAt + entry.compressedBytes > directoryAt)
            return damaged(("the data of its part '" + entry.name + "' is missing").c_str());
        // Deflate makes at most 1032 bytes of one: a part that declares more
        // than its data can give is damaged (and would be made room for).
        if (entry.inflatedBytes > entry.compressedBytes * kMaxDeflateRatio + kSmallPartBytes)
            return damaged(
                ("its part '" + entry.name + "' declares more bytes than its data can inflate to")
                    .c_str());
        if (entry.inflatedBytes > kMaxInflatedBytes) {
            error = "the workbook's part '" + entry.name + "' would inflate to " +
                    mib(entry.inflatedBytes) + ", past the bound of " + mib(kMaxInflatedBytes) +
                    " for one part: not read";
            return false;
        }
        // Checked after each addition, so the sum stays under 4.5 GiB and cannot wrap, however
        // many entries follow.
        total += entry.inflatedBytes;
        if (total > kMaxArchiveInflatedBytes) {
            error = "the workbook would inflate past the bound of " +
                    mib(kMaxArchiveInflatedBytes) + ": not read";
            return false;
        }
        // The extra field and comment are only stepped over; should they lead past `end`, the test
        // at the top of the next round refuses the header there.
        at += kCentralHeaderBytes + nameBytes + extraBytes + commentBytes;
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace TessarelDesign
