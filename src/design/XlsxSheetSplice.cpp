/*
 * Deflates row XML on several threads into one file, then rebuilds a zip with that file's bytes
 * inside one of its entries. Blocks go round a ring of compressors, and each result is written
 * just before its compressor gets another block, which keeps the file in the order of the calls to
 * add. Checksums and lengths are gathered on the way, so the splice can fill in the entry's zip
 * fields without inflating the rows again. The order is open, add as often as needed, finish, then
 * spliceRows.
 */
#include "XlsxSheetSplice.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace TessarelDesign {

namespace {

// zlib's fastest level: the rows are nearly all of a workbook's bytes.
constexpr int kRowsLevel = Z_BEST_SPEED;
constexpr int kRawDeflate = -MAX_WBITS;  // no zlib header: a zip entry's data
constexpr std::size_t kBlockBytes = 1 << 16;
// A zip's 32-bit size fields end here, and this very value marks a zip64 entry, so sizes from it
// on take the zip64 form.
constexpr std::uint64_t kZip32Limit = 0xffffffffu;

bool writeAll(std::FILE* file, const unsigned char* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

}  // namespace

std::string makeTemporaryFile(const std::string& dir, const char* stem, std::string& error) {
    // mkstemp writes the chosen name over the six X's, so it gets a writable, NUL-terminated copy.
    // The file exists from then on and keeps the name taken after its descriptor is closed;
    // removing it is left to the caller.
    std::string name = dir + "/" + stem + "-XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    ::close(fd);
    return path.data();
}

// A thread that deflates one block at a time into a buffer of its own.
struct DeflatedRows::Compressor {
    // The thread starts in the constructor's body, when the members declared after it (mutex,
    // flags, buffers) are already built. If zlib fails there is no thread, and open() reports it
    // through `ready`.
    Compressor() {
        ready = deflateInit2(&stream, kRowsLevel, Z_DEFLATED, kRawDeflate, 8, Z_DEFAULT_STRATEGY) ==
                Z_OK;
        if (ready)
            thread = std::thread([this] { run(); });
    }
    ~Compressor() {
        if (thread.joinable()) {
            {
                // Set under the lock, so that the thread cannot miss it between testing its
                // condition and going to sleep.
                const std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            changed.notify_all();
            // The join comes before deflateEnd because the thread may still be deflating with
            // `stream`.
            thread.join();
        }
        if (ready)
            deflateEnd(&stream);
    }
    // Waits for the block given last to be deflated.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // Once this returns, `block`, `out` and `crc` can be read without the lock until the next
        // give().
        changed.wait(lock, [this] { return !busy; });
    }
    // Call it only when the thread is idle, after wait(): the swap would otherwise pull the block
    // from under deflateBlock(). The caller's string receives the previous block's storage, old
    // bytes included, which add() then clears.
    void give(std::string& xml) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            block.swap(xml);
            busy = true;
        }
        changed.notify_all();
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return busy || stop; });
            // `busy` is tested rather than `stop`, so a block already given is still deflated
            // before the thread ends.
            if (!busy)
                return;
            lock.unlock();  // the block is this thread's until it says so
            deflateBlock();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }
    // The block as a piece of its own, ending on a byte boundary.
    void deflateBlock() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        // The checksum is of the bytes before compression, which is what a zip entry records.
        crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), bytes, block.size()));
        // The reset forgets the previous block, so this one refers to nothing outside itself,
        // whichever compressor made its neighbours.
        deflateReset(&stream);
        stream.next_in = const_cast<unsigned char*>(bytes);
        stream.avail_in = static_cast<uInt>(block.size());
        // The 16 bytes are added for the flush, which appends an empty stored block that a plain
        // finish would not.
        out.resize(deflateBound(&stream, static_cast<uLong>(block.size())) + 16);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // Z_FINISH would mark the stream's end here, and an inflater would stop before the blocks
        // that follow.
        deflate(&stream, Z_SYNC_FLUSH);  // all of it: the bound holds it
        out.resize(out.size() - stream.avail_out);
    }

    z_stream stream{};
    bool ready = false;
    std::thread thread;
    std::mutex mutex;
    // Both sides wait on this one, the thread for work and the caller for a result, each with its
    // own condition.
    std::condition_variable changed;
    std::string block;               // being deflated, or deflated into `out`
    std::vector<unsigned char> out;  // its deflated bytes
    std::uint32_t crc = 0;           // of `block`
    bool busy = false;               // the block is the thread's
    bool stop = false;               // no more blocks
    // Touched by the caller's side alone. It starts true, so a compressor's first turn finds
    // nothing to write.
    bool written = true;             // `out` is in the file
};

DeflatedRows::DeflatedRows(int threads) {
    // At least one, since add() and finish() take remainders by the number of compressors.
    for (int i = 0; i < std::max(threads, 1); ++i)
        m_compressors.push_back(std::make_unique<Compressor>());
}

DeflatedRows::~DeflatedRows() {
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool DeflatedRows::open(const std::string& path) {
    m_path = path;
    for (const auto& compressor : m_compressors) {
        if (!compressor->ready) {
            m_error = "cannot start compressing";
            return false;
        }
    }
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        m_error = std::strerror(errno);
        return false;
    }
    m_crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    return true;
}

bool DeflatedRows::writeOut(Compressor& compressor) {
    compressor.wait();
    if (compressor.written)
        return true;
    compressor.written = true;
    // Combining needs the length of the second piece: the checksum of A followed by B comes from
    // those of A and B and B's size. So blocks must be merged in file order, while `block` still
    // holds the bytes that were deflated.
    m_crc = static_cast<std::uint32_t>(
        crc32_combine(m_crc, compressor.crc, static_cast<z_off_t>(compressor.block.size())));
    m_inflatedBytes += compressor.block.size();
    if (!writeAll(m_file, compressor.out.data(), compressor.out.size())) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool DeflatedRows::add(std::string& xml) {
    if (m_file == nullptr)
        return false;
    // An empty block takes no turn.
    if (xml.empty())
        return true;
    // The compressors take the blocks in turn: the one that comes next has
    // the oldest block, which goes to the file before it takes another.
    Compressor& compressor = *m_compressors[m_next];
    // With three compressors, blocks 0, 1 and 2 go to each in turn; block 3 comes back to the
    // first, waits for block 0 and writes it out. This also bounds the memory: one block waits per
    // compressor.
    m_next = (m_next + 1) % m_compressors.size();
    if (!writeOut(compressor))
        return false;
    compressor.written = false;
    compressor.give(xml);
    xml.clear();
    return true;
}

bool DeflatedRows::finish() {
    if (m_file == nullptr)
        return false;
    bool done = true;
    // Starts at the oldest block. After four blocks on three compressors m_next is 1, so blocks 1,
    // 2 and then 3 are written; compressors that never had a block are passed over.
    for (std::size_t i = 0; i < m_compressors.size(); ++i)
        done = done && writeOut(*m_compressors[(m_next + i) % m_compressors.size()]);
    // fclose stands first so that it runs even after a failure, and its own result counts because
    // buffered bytes may reach the disk only now.
    done = std::fclose(m_file) == 0 && done;
    m_file = nullptr;
    if (!done && m_error.empty())
        m_error = std::strerror(errno);
    return done;
}

namespace {

// The zip files, closed however the splice ends.
struct Zips {
    unzFile in = nullptr;
    zipFile out = nullptr;
    ~Zips() {
        if (in != nullptr)
            unzClose(in);
        if (out != nullptr)
            zipClose(out, nullptr);
    }
};

zip_fileinfo entryInfo(const unz_file_info64& info) {
    // The reading and writing halves of minizip have separate structs. minizip uses dosDate when
    // it is not zero, and the broken-down date otherwise.
    zip_fileinfo zi{};
    zi.tmz_date.tm_sec = info.tmu_date.tm_sec;
    zi.tmz_date.tm_min = info.tmu_date.tm_min;
    zi.tmz_date.tm_hour = info.tmu_date.tm_hour;
    zi.tmz_date.tm_mday = info.tmu_date.tm_mday;
    zi.tmz_date.tm_mon = info.tmu_date.tm_mon;
    zi.tmz_date.tm_year = info.tmu_date.tm_year;
    zi.dosDate = info.dosDate;
    zi.internal_fa = info.internal_fa;
    zi.external_fa = info.external_fa;
    return zi;
}

// The current entry, inflated whole (the library's part of the sheet: its
// header, columns and filter, small).
bool readEntry(unzFile in, std::string& xml) {
    if (unzOpenCurrentFile(in) != UNZ_OK)
        return false;
    std::vector<char> block(kBlockBytes);
    int got = 0;
    while ((got = unzReadCurrentFile(in, block.data(), static_cast<unsigned>(block.size()))) > 0)
        xml.append(block.data(), static_cast<std::size_t>(got));
    // The close is evaluated first, so it happens after a read error too. It also reports a
    // checksum mismatch once the entry has been read to its end.
    return unzCloseCurrentFile(in) == UNZ_OK && got == 0;
}

// Deflates `text` into the open entry of `out`, the stream's last piece when
// `last`, else ending on a byte boundary with the dictionary forgotten (so
// that what follows needs nothing before it).
bool deflateInto(zipFile out, z_stream& stream, std::string_view text, bool last) {
    std::vector<unsigned char> block(kBlockBytes);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    // The rows will stand between the two pieces, so a back reference from the tail into the head
    // would land at the wrong distance. The full flush rules such references out.
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    int status = Z_OK;
    // A full output block means deflate may hold more, so it is called again. The last piece goes
    // on until zlib reports the stream's end.
    do {
        stream.next_out = block.data();
        stream.avail_out = static_cast<uInt>(block.size());
        status = deflate(&stream, flush);
        const auto made = static_cast<unsigned>(block.size() - stream.avail_out);
        if (status == Z_STREAM_ERROR ||
            (made > 0 && zipWriteInFileInZip(out, block.data(), made) != ZIP_OK))
            return false;
    } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    return true;
}

// The sheet's entry: the library's XML around the rows, as one stream.
std::string spliceSheet(Zips& zips, const char* name, const zip_fileinfo& zi,
                        const DeflatedRows& rows, std::string_view dimension) {
    std::string xml;
    if (!readEntry(zips.in, xml))
        return std::string("cannot read the workbook's ") + name;
    // The head stops right before this tag and the tail begins with it, so the rows land as the
    // last children of the sheet data.
    const std::size_t end = xml.rfind("</sheetData>");
    if (end == std::string::npos)
        return std::string("the workbook's ") + name + " has no sheet data";
    std::string head = xml.substr(0, end);
    // A view into `xml`, which must stay unchanged until the tail is written; only the copy in
    // `head` is edited.
    const std::string_view tail = std::string_view(xml).substr(end);
    const std::string tag = "<dimension ref=\"";
    const std::size_t ref = head.find(tag);
    // An empty `dimension` keeps the library's range. Otherwise A1:Z1, say, becomes A1:Z22, and
    // since the length may change, this precedes the size and checksum below.
    if (!dimension.empty() && ref != std::string::npos) {
        const std::size_t from = ref + tag.size();
        const std::size_t to = head.find('"', from);
        if (to != std::string::npos)
            head.replace(from, to - from, dimension);
    }

    const std::uint64_t inflated = head.size() + rows.inflatedBytes() + tail.size();
    const int zip64 = inflated >= kZip32Limit ? 1 : 0;
    // The 1 opens the entry raw: minizip stores the given bytes untouched, and the size and
    // checksum must be supplied at the close. Whether it is zip64 has to be settled here, before
    // any data.
    if (zipOpenNewFileInZip2_64(zips.out, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                kRowsLevel, 1, zip64) != ZIP_OK)
        return std::string("cannot write the workbook's ") + name;
    z_stream stream{};
    if (deflateInit2(&stream, kRowsLevel, Z_DEFLATED, kRawDeflate, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return "cannot start compressing";
    bool done = deflateInto(zips.out, stream, head, false);
    if (done) {  // the rows' piece as it was deflated
        std::FILE* file = std::fopen(rows.path().c_str(), "rb");
        done = file != nullptr;
        std::vector<char> block(kBlockBytes);
        std::size_t got = 0;
        while (done && (got = std::fread(block.data(), 1, block.size(), file)) > 0)
            done =
                zipWriteInFileInZip(zips.out, block.data(), static_cast<unsigned>(got)) == ZIP_OK;
        if (file != nullptr)
            done = std::ferror(file) == 0 && std::fclose(file) == 0 && done;
    }
    // The same zlib stream resumes after the rows and now writes the final block that ends all
    // three pieces.
    done = done && deflateInto(zips.out, stream, tail, true);
    deflateEnd(&stream);
    // Joined in the order of the pieces: head, rows, tail.
    auto crc =
        crc32(0L, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    crc = crc32_combine(crc, rows.crc(), static_cast<z_off_t>(rows.inflatedBytes()));
    crc = crc32_combine(
        crc, crc32(0L, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())),
        static_cast<z_off_t>(tail.size()));
    if (zipCloseFileInZipRaw64(zips.out, inflated, crc) != ZIP_OK || !done)
        return std::string("cannot write the workbook's ") + name;
    return {};
}

// Any other entry, its compressed bytes as they are.
std::string copyEntry(Zips& zips, const char* name, const zip_fileinfo& zi,
                      const unz_file_info64& info) {
    int method = 0;
    int level = 0;
    // The 1 asks for raw reading, so the compressed bytes come out as stored; `method` and `level`
    // are filled in for the new entry's header.
    if (unzOpenCurrentFile2(zips.in, &method, &level, 1) != UNZ_OK)
        return std::string("cannot read the workbook's ") + name;
    const int zip64 = info.uncompressed_size >= kZip32Limit ? 1 : 0;
    if (zipOpenNewFileInZip2_64(zips.out, name, &zi, nullptr, 0, nullptr, 0, nullptr, method, level,
                                1, zip64) != ZIP_OK)
        return std::string("cannot write the workbook's ") + name;
    std::vector<char> block(kBlockBytes);
    int got = 0;
    bool done = true;
    while (done && (got = unzReadCurrentFile(zips.in, block.data(),
                                             static_cast<unsigned>(block.size()))) > 0)
        done = zipWriteInFileInZip(zips.out, block.data(), static_cast<unsigned>(got)) == ZIP_OK;
    done = unzCloseCurrentFile(zips.in) == UNZ_OK && got == 0 && done;
    // Nothing was inflated here, so the size and checksum are carried over from the source's
    // directory.
    if (zipCloseFileInZipRaw64(zips.out, info.uncompressed_size, info.crc) != ZIP_OK || !done)
        return std::string("cannot copy the workbook's ") + name;
    return {};
}

}  // namespace

// `rows` must be finished beforehand: its file is read back from disk, and its checksum and length
// are complete only then. On a failure `out` may be left partly written, so the returned message
// decides whether it can be used.
std::string spliceRows(const std::string& workbook, const std::string& out, const char* sheetEntry,
                       const DeflatedRows& rows, std::string_view dimension) {
    Zips zips;
    zips.in = unzOpen64(workbook.c_str());
    if (zips.in == nullptr)
        return "cannot read the workbook made in " + workbook;
    zips.out = zipOpen64(out.c_str(), APPEND_STATUS_CREATE);
    if (zips.out == nullptr)
        return "cannot write the workbook in " + out + ": " + std::strerror(errno);
    bool spliced = false;
    int status = unzGoToFirstFile(zips.in);
    for (; status == UNZ_OK; status = unzGoToNextFile(zips.in)) {
        unz_file_info64 info{};
        char name[256] = {};
        if (unzGetCurrentFileInfo64(zips.in, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return "cannot read the workbook made in " + workbook;
        const zip_fileinfo zi = entryInfo(info);
        const bool sheet = std::strcmp(name, sheetEntry) == 0;
        std::string failed =
            sheet ? spliceSheet(zips, name, zi, rows, dimension) : copyEntry(zips, name, zi, info);
        if (!failed.empty())
            return failed;
        spliced = spliced || sheet;
    }
    // Running out of entries is the normal end of the loop; any other status means the directory
    // could not be read through.
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return "cannot read the workbook made in " + workbook;
    // Without this check a workbook lacking that entry would be copied and its rows silently lost.
    if (!spliced)
        return std::string("the workbook has no ") + sheetEntry;
    // Closing writes the zip's central directory, without which the file is no archive, so its
    // result is checked. The pointer is cleared afterwards to keep the destructor of Zips from
    // closing it twice.
    const int closed = zipClose(zips.out, nullptr);
    zips.out = nullptr;
    if (closed != ZIP_OK)
        return "cannot write the workbook in " + out;
    return {};
}

}  // namespace TessarelDesign
