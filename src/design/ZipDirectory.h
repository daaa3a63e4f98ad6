#pragma once

// The table of contents of a zip archive (a workbook), checked before any of
// it is inflated: the archive must be whole (its central directory where its
// end record says, every entry's data inside the file), and no entry may
// inflate past kMaxInflatedBytes, nor all of them together past
// kMaxArchiveInflatedBytes, by the sizes that the archive declares. The
// inflating itself stops at the declared size, so a part that lies about its
// size is cut there and fails to parse instead of filling the memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TessarelDesign {

// The most that one part of a workbook may inflate to (a sheet of a million
// rows of every design column and the results beside them takes some 1.1 GB).
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{1536} << 20;
// The most that all parts together may inflate to.
inline constexpr std::uint64_t kMaxArchiveInflatedBytes = std::uint64_t{3} << 30;

struct ZipEntry {
    std::string name;
    std::uint64_t compressedBytes = 0;
    std::uint64_t inflatedBytes = 0;
    std::uint64_t dataAt = 0;  // where its data starts in the archive
    unsigned method = 0;       // 0 stored, 8 deflated
    unsigned flags = 0;        // bit 0: encrypted
};

// Whether `bytes` start as a zip archive does ("PK\3\4").
bool looksLikeZip(std::string_view bytes);

// The entries of the archive `bytes`; false with a message for people in
// `error` (out) when it is no zip archive, is cut short or damaged, or
// would inflate past the bounds above.
bool readZipDirectory(std::string_view bytes, std::vector<ZipEntry>& entries, std::string& error);

}  // namespace TessarelDesign
