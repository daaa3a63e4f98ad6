/*
 * Turns a design given as text, as a file or on standard input into calls on a DesignSink. The
 * format is chosen first, by the ending of the path and otherwise by the first bytes, and the
 * reader of that format then does the parsing. For a file, one block is read to make that choice;
 * unless a workbook is mapped, the same block is passed on ahead of the rest, since the input is
 * never rewound. A failed read takes precedence over whatever the format's reader made of the
 * bytes before it. The sink's default batch methods, also here, break a batch into single lines or
 * rows.
 */
#include "tessarel/design/Reader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "DesignInput.h"
#include "JsonDesignReader.h"
#include "WorkbookDesignReader.h"
#include "ZipDirectory.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelDesign {

namespace {

// The size of one read, and the most that format detection gets to see of a file.
constexpr std::size_t kChunkBytes = 1 << 16;

// Standard input was not opened here, so it is left open for the rest of the process.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdin)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A regular file mapped read-only; data is null when it cannot be.
struct MappedFile {
    // The size must not be zero, which mmap refuses. The mapping does not depend on the descriptor
    // staying open.
    MappedFile(int descriptor, std::uint64_t size) : bytes(static_cast<std::size_t>(size)) {
        data = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (data == MAP_FAILED)
            data = nullptr;
    }
    ~MappedFile() {
        if (data != nullptr)
            ::munmap(data, bytes);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    void* data = nullptr;
    std::size_t bytes;
};

ReadResult unusable(std::string message) {
    ReadResult result;
    result.usable = false;
    result.error = std::move(message);
    return result;
}

}  // namespace

// Lines are numbered from firstLine: with 7 and "a\nb\n" the calls are 7 "a" and 8 "b". The final
// line end starts no further line, but an empty line between two others is passed on and counted.
void DesignSink::onPlainLines(std::int64_t firstLine, std::int64_t, std::string_view text,
                              const CsvColumns& columns) {
    std::int64_t line = firstLine;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        onPlainLine(line++, text.substr(0, end), columns);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// One row object serves all positions, so fill must leave nothing in it from the row before. The
// sink is asked ahead of each position and can stop the batch midway.
void DesignSink::onSourceRows(std::int64_t first, std::int64_t count, const RowSource& source) {
    BramRow row;
    std::string problem;
    for (std::int64_t position = first; position < first + count && keepReading(); ++position) {
        problem.clear();
        if (source.fill(position, row, problem))
            onRow(position, row);
        else
            onProblem(position, problem);
    }
}

// The ending wins over the content: a .csv file that starts with a brace is still read as CSV.
// Standard input comes with an empty path, so its bytes decide.
DesignFormat detectDesignFormat(std::string_view path, std::string_view firstBytes) {
    if (TessarelText::endsWithIgnoringCase(path, ".json"))
        return DesignFormat::Json;
    if (TessarelText::endsWithIgnoringCase(path, ".csv"))
        return DesignFormat::Csv;
    if (TessarelText::endsWithIgnoringCase(path, ".xlsx") ||
        TessarelText::endsWithIgnoringCase(path, ".xlsm") ||
        TessarelText::endsWithIgnoringCase(path, ".ods") || looksLikeZip(firstBytes))
        return DesignFormat::Workbook;
    // The UTF-8 byte order mark is skipped, or its first byte would be taken for the start of CSV
    // text.
    if (firstBytes.size() >= 3 && firstBytes.substr(0, 3) == "\xEF\xBB\xBF")
        firstBytes.remove_prefix(3);
    for (const char c : firstBytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{' || c == '[' ? DesignFormat::Json : DesignFormat::Csv;
    }
    // Nothing but blanks, or nothing at all, counts as CSV.
    return DesignFormat::Csv;
}

// Gives "a.csv:12" for a line and "a.json: brams[3]" for an array element; for a workbook, or
// without a position, the design's name stands alone.
std::string positionLabel(std::string_view design, DesignFormat format, std::int64_t position) {
    std::string text = printable(design);
    if (position == kNoPosition || format == DesignFormat::Workbook)
        return text;
    if (format == DesignFormat::Csv) {
        text += ':';
        appendInteger(text, position);
    } else {
        text += ": brams[";
        appendInteger(text, position);
        text += ']';
    }
    return text;
}

ReadResult readDesignText(std::string_view text, DesignFormat format, DesignSink& sink) {
    if (format == DesignFormat::Json)
        return readJsonDesignText(text, sink);
    if (format == DesignFormat::Workbook)
        return readWorkbookDesign(text, "", sink);
    // The whole text goes in as one block; finish must follow, as it yields the result.
    CsvDesignReader reader(sink);
    reader.feed(text.data(), text.size());
    return reader.finish();
}

ReadResult readDesignFile(const std::string& path, DesignSink& sink, const ReadProgress& progress) {
    return readDesignFile(path, sink, progress, DesignReadOptions());
}

ReadResult readDesignFile(const std::string& path, DesignSink& sink, const ReadProgress& progress,
                          const DesignReadOptions& options) {
    const bool fromStdin = path == "-";
    std::uint64_t totalBytes = 0;
    if (!fromStdin) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return unusable(std::string("cannot open the design: ") + std::strerror(errno));
        }
        // Opening a directory for reading can succeed and fail only at the first read, so it is
        // refused here with a clearer message.
        if (S_ISDIR(info.st_mode))
            return unusable("the design is a directory, not a file");
        // For a pipe, a device or standard input the total stays 0, and progress is then reported
        // against 0.
        if (S_ISREG(info.st_mode))
            totalBytes = static_cast<std::uint64_t>(info.st_size);
    }
    FilePtr file(fromStdin ? stdin : std::fopen(path.c_str(), "rb"));
    if (!file)
        return unusable(std::string("cannot open the design: ") + std::strerror(errno));

    // Made before anything is read, because it may switch off the stream's buffering, which has to
    // happen before the first read.
    DesignInput input(file.get());
    const auto readFailed = [&] {
        return unusable(std::string("cannot read the design: ") + std::strerror(input.error()));
    };
    std::vector<char> buffer(kChunkBytes);
    // Unlike next, fill waits for a full block or the end, so a pipe that delivers a few bytes at
    // a time still gives detection enough to look at.
    std::size_t got = input.fill(buffer.data(), kChunkBytes);
    if (input.error() != 0)
        return readFailed();
    // A view into the buffer: the next read overwrites it, so it has to be used or copied before
    // that.
    const std::string_view first(buffer.data(), got);
    const DesignFormat format = detectDesignFormat(fromStdin ? "" : path, first);

    if (format == DesignFormat::Workbook) {
        // A file is mapped (its pages are read as the parts are inflated,
        // and given back behind them); standard input is read whole.
        if (!fromStdin && totalBytes > 0) {
            // The mapping lives until the workbook reader has returned. If it fails, the file is
            // read into memory below.
            if (const MappedFile mapped(fileno(file.get()), totalBytes); mapped.data != nullptr) {
                if (progress)
                    progress(totalBytes, totalBytes);
                return readWorkbookDesign(
                    std::string_view(static_cast<const char*>(mapped.data), totalBytes),
                    options.sheet, sink, true);
            }
        }
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(totalBytes) + kChunkBytes);
        bytes.append(first);
        while (got > 0) {
            got = input.next(buffer.data(), kChunkBytes, sink);
            bytes.append(buffer.data(), got);
        }
        // next returns 0 at the end, on an error and when the sink wants no more; the error code
        // tells a failure from the others.
        if (input.error() != 0)
            return readFailed();
        if (progress)
            progress(bytes.size(), totalBytes);
        return readWorkbookDesign(bytes, options.sheet, sink);
    }

    if (format == DesignFormat::Json) {
        ReadResult result =
            readJsonDesignStream(first, &input, sink,
                                 progress ? ReadProgress([&](std::uint64_t read, std::uint64_t) {
                                     // The total comes from the file's size here, in place of the
                                     // one the JSON reader passes.
                                     progress(read, totalBytes);
                                 })
                                          : ReadProgress());
        // Checked first, since input cut short by a failed read could otherwise be reported as
        // faulty JSON.
        if (input.error() != 0)
            return readFailed();
        return result;
    }

    CsvDesignReader reader(sink);
    std::uint64_t done = 0;
    // The block used for detection is fed first. A file of 150000 bytes reports 65536, 131072 and
    // 150000. When the reader refuses more, the loop ends early and finish still gives the result.
    while (got > 0) {
        if (!reader.feed(buffer.data(), got))
            break;
        done += got;
        if (progress)
            progress(done, totalBytes);
        got = input.next(buffer.data(), kChunkBytes, sink);
    }
    if (input.error() != 0)
        return readFailed();
    return reader.finish();
}

}  // namespace TessarelDesign
