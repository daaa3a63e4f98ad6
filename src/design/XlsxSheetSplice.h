// A sheet's rows written as XML by the writer itself and set into the
// workbook that libxlsxwriter made around them.
//
// libxlsxwriter compresses at zlib's default level and prints every number
// with printf: for a sheet of a million rows nearly all of a run's time. The
// rows' XML is made by the caller and deflated here, at a fast level, as the
// rows come, into a file of its own (memory stays flat). At the end the
// library's zip is copied entry by entry without inflating anything but the
// one sheet's small part, whose data goes in just before its
// `</sheetData>`: the new entry is one deflate stream of byte-aligned
// pieces (the library's XML up to there, the rows, the rest).

#ifndef TESSAREL_DESIGN_XLSX_SHEET_SPLICE_H
#define TESSAREL_DESIGN_XLSX_SHEET_SPLICE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TessarelDesign {

// A temporary file in `dir`, its name starting with `stem`: its path, or
// empty with `error` set.
std::string makeTemporaryFile(const std::string& dir, const char* stem, std::string& error);

// The rows' XML, deflated as it comes into the file at `path`: a piece of a
// raw deflate stream that is not final and ends on a byte boundary. The
// compression is most of a workbook's time: blocks are deflated each on its
// own (a stream's pieces that need nothing before them) by a few threads
// while the caller makes the next ones, and written in their order.
class DeflatedRows {
public:
    // `threads` compressing threads (at least one).
    explicit DeflatedRows(int threads);
    ~DeflatedRows();
    DeflatedRows(const DeflatedRows&) = delete;
    DeflatedRows& operator=(const DeflatedRows&) = delete;

    // False with error() set when the file cannot be opened.
    bool open(const std::string& path);
    // Deflates the block `xml`, taking its bytes: `xml` comes back empty, a
    // buffer for a next block (false on a write error).
    bool add(std::string& xml);
    // Ends the piece and closes the file.
    bool finish();

    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }
    std::uint32_t crc() const { return m_crc; }
    std::uint64_t inflatedBytes() const { return m_inflatedBytes; }

private:
    struct Compressor;
    bool writeOut(Compressor& compressor);  // its block's bytes, when it has done

    std::vector<std::unique_ptr<Compressor>> m_compressors;  // taking blocks in turn
    std::size_t m_next = 0;                                  // the next block's
    std::string m_path;
    std::string m_error;
    std::FILE* m_file = nullptr;
    std::uint32_t m_crc = 0;
    std::uint64_t m_inflatedBytes = 0;
};

// Copies the zip at `workbook` to `out`, each entry as it is compressed,
// but `sheetEntry`, whose XML gets `rows` before its `</sheetData>` and the
// range `dimension` (such as "A1:Z22") in its `<dimension>`. Returns what
// went wrong, empty when nothing did.
std::string spliceRows(const std::string& workbook, const std::string& out, const char* sheetEntry,
                       const DeflatedRows& rows, std::string_view dimension);

}  // namespace TessarelDesign

#endif
