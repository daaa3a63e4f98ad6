#pragma once

// One part of a workbook's zip archive, inflated as it is read: a window
// at a time, never the whole part at once. The part inflates to no more
// than the size that the archive's table of contents declares for it (which
// ZipDirectory has held to its bounds): a part whose data would give more is
// refused before the excess is inflated.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZipDirectory.h"

namespace TessarelDesign {

// A workbook's archive: its bytes, which may be a file mapped into memory
// (whose pages are then given back as the inflating passes them, so that
// reading a large workbook keeps little of it resident), and its table of
// contents.
struct WorkbookArchive {
    std::string_view bytes;
    std::vector<ZipEntry> entries;
    bool mapped = false;  // `bytes` are a read-only mapping of a file
};

class ZipPart {
public:
    // The part `entry` of `archive`, which must outlive it; throws
    // std::runtime_error for a part that is encrypted or compressed in a
    // way this reader does not know.
    ZipPart(const WorkbookArchive& archive, const ZipEntry& entry);
    ~ZipPart();
    ZipPart(const ZipPart&) = delete;
    ZipPart& operator=(const ZipPart&) = delete;

    // Up to `size` more bytes of the part into `out`; 0 at its end. Throws
    // std::runtime_error for damaged data or data that inflates past the
    // declared size.
    std::size_t read(char* out, std::size_t size);

    const std::string& name() const { return m_name; }

private:
    [[noreturn]] void damaged(const char* what) const;
    // Gives the mapped pages before `consumed` bytes of the data back.
    void releaseBefore(std::uint64_t consumed);

    std::string m_name;
    const unsigned char* m_data;
    std::uint64_t m_dataBytes;
    std::uint64_t m_declaredBytes;
    std::uint64_t m_given = 0;  // bytes handed out so far
    bool m_deflated;
    bool m_mapped;
    std::uint64_t m_released = 0;  // bytes of the data given back
    bool m_ended = false;
    z_stream m_stream{};
};

// The part `name` of `archive`, whole, into `text`; throws
// std::runtime_error when it is missing or cannot be inflated. For the
// small parts only.
void readWholePart(const WorkbookArchive& archive, std::string_view name, std::string& text);

// The entry of `entries` named `name`; none when the archive lacks it.
const ZipEntry* findEntry(const std::vector<ZipEntry>& entries, std::string_view name);

}  // namespace TessarelDesign
