/*
 * Reads one entry of a workbook archive piece by piece, copying stored data and inflating deflated
 * data with zlib. The constructor refuses what cannot be read, then read() is called until it
 * returns 0, as readWholePart does to fill a string. Counts of bytes given and consumed carry the
 * state between calls: they bound the output by the declared size and tell which mapped pages can
 * be released. Failures are thrown as std::runtime_error.
 */
#include "ZipPart.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace TessarelDesign {

namespace {

constexpr unsigned kStored = 0;
constexpr unsigned kDeflated = 8;
constexpr unsigned kEncrypted = 1;
// Mapped data is given back in steps of this many bytes.
constexpr std::uint64_t kReleaseBytes = std::uint64_t{8} << 20;

}  // namespace

// The data is not copied: m_data points into the archive's bytes, which must outlive this object.
ZipPart::ZipPart(const WorkbookArchive& archive, const ZipEntry& entry)
    : m_name(entry.name),
      m_data(reinterpret_cast<const unsigned char*>(archive.bytes.data()) + entry.dataAt),
      m_dataBytes(entry.compressedBytes),
      m_declaredBytes(std::min(entry.inflatedBytes, kMaxInflatedBytes)),
      m_deflated(entry.method == kDeflated),
      m_mapped(archive.mapped) {
    if ((entry.flags & kEncrypted) != 0)
        throw std::runtime_error("its part '" + m_name + "' is encrypted: not read");
    if (entry.method != kStored && entry.method != kDeflated) {
        throw std::runtime_error("its part '" + m_name + "' is compressed by method " +
                                 std::to_string(entry.method) +
                                 ", which is not read (save the workbook again)");
    }
    if (!m_deflated && m_dataBytes != entry.inflatedBytes)
        damaged("its stored size differs from its declared size");
    // Done last because a constructor that throws runs no destructor: a throw after a successful
    // inflateInit2 would leak zlib's state.
    if (m_deflated) {
        m_stream.next_in = const_cast<unsigned char*>(m_data);
        // The whole compressed data is handed over at once, so read() never refills the input. The
        // cast loses nothing for entries of readZipDirectory, which refuses sizes that do not fit
        // 32 bits.
        m_stream.avail_in = static_cast<uInt>(m_dataBytes);
        // Negative window bits select raw deflate data, as zip holds it, without a zlib header or
        // trailer.
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
            throw std::runtime_error("cannot inflate the workbook's part '" + m_name + "'");
    }
}

ZipPart::~ZipPart() {
    if (m_deflated)
        inflateEnd(&m_stream);
}

void ZipPart::damaged(const char* what) const {
    throw std::runtime_error("the workbook is cut short or damaged: the data of its part '" +
                             m_name + "' is broken (" + what + ")");
}

// May give fewer bytes than asked for; 0 for a nonzero `size` means that the part has ended.
std::size_t ZipPart::read(char* out, std::size_t size) {
    if (m_ended || size == 0)
        return 0;
    if (!m_deflated) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, m_dataBytes - m_given));
        std::memcpy(out, m_data + m_given, count);
        m_given += count;
        m_ended = m_given == m_dataBytes;
        releaseBefore(m_given);
        return count;
    }
    // One byte past the declared size is asked for: a part that gives it
    // is refused with no more inflated.
    const std::uint64_t room = m_declaredBytes + 1 - m_given;
    // avail_out is a uInt, hence the third bound. With 100 bytes declared and 100 given, `room` is
    // 1: a stream at its end gives 0 bytes, a longer one gives the 101st and is refused below.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({size, room, std::numeric_limits<uInt>::max()}));
    m_stream.next_out = reinterpret_cast<unsigned char*>(out);
    m_stream.avail_out = static_cast<uInt>(want);
    std::size_t got = 0;
    // Goes round again only when zlib took input but gave no output yet; returning 0 then would
    // look like the end of the part.
    while (m_stream.avail_out > 0) {
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        got = want - m_stream.avail_out;
        if (status == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // There is room for output and all input was handed over at the start, so no progress
        // means that the data ran out.
        if (status == Z_BUF_ERROR)
            damaged("it ends before its last block");
        if (status != Z_OK)
            damaged(m_stream.msg != nullptr ? m_stream.msg : "not deflate data");
        if (got > 0)
            break;  // hand on what there is
    }
    m_given += got;
    // Counted in compressed bytes, unlike m_given. zlib keeps its own window of past output and
    // does not go back to consumed input.
    releaseBefore(m_dataBytes - m_stream.avail_in);
    if (m_given > m_declaredBytes) {
        throw std::runtime_error(
            m_declaredBytes == kMaxInflatedBytes
                ? "the workbook's part '" + m_name + "' would inflate past the bound of " +
                      std::to_string(kMaxInflatedBytes >> 20) + " MiB for one part: not read"
                : "the workbook is cut short or damaged: its part '" + m_name +
                      "' inflates to more bytes than it declares");
    }
    return got;
}

// Acts once at least 8 MiB have been consumed since the last release, which keeps system calls
// few; bytes not from a mapping are left alone.
void ZipPart::releaseBefore(std::uint64_t consumed) {
    if (!m_mapped || consumed < m_released + kReleaseBytes)
        return;
    // The start is rounded up and the end down to whole pages, as madvise needs an aligned start
    // and the outer pages may hold other bytes still in use. With 4096-byte pages, addresses 10000
    // to 20000 release 12288 to 16384.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from =
        (reinterpret_cast<std::uintptr_t>(m_data + m_released) + page - 1) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(m_data + consumed) / page * page;
    // Clean pages of a read-only file mapping: read again should they be
    // touched (they are not).
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    m_released = consumed;
}

// The first of several entries with the same name wins. The pointer is into `entries` and lasts
// only while that vector is unchanged; null when there is none.
const ZipEntry* findEntry(const std::vector<ZipEntry>& entries, std::string_view name) {
    for (const ZipEntry& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

void readWholePart(const WorkbookArchive& archive, std::string_view name, std::string& text) {
    const ZipEntry* entry = findEntry(archive.entries, name);
    if (entry == nullptr)
        throw std::runtime_error("its part '" + std::string(name) + "' is missing");
    ZipPart part(archive, *entry);
    text.resize(static_cast<std::size_t>(entry->inflatedBytes));
    std::size_t size = 0;
    for (;;) {
        // A full buffer would make read() return 0 for want of room, which would pass for the end.
        // A part of 5 bytes fills the text, which grows to 6, and the next read gives the true 0.
        if (size == text.size())
            text.resize(size + 1);  // to see a part that gives more than it declares
        const std::size_t got = part.read(text.data() + size, text.size() - size);
        if (got == 0)
            break;
        size += got;
    }
    // Drops the extra byte, and the unused rest when the part gave less than it declared.
    text.resize(size);
}

}  // namespace TessarelDesign
