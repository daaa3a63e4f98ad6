// Any bytes as a workbook design, read by the design reader: the bytes
// themselves (as a file would hold them), and the bytes as the design's
// sheet and the parts sheet of an xlsx workbook and as the content of an ods
// one, each put into a zip
// archive made here (stored, not deflated) so that the XML and the cells are
// what the fuzzer varies. Nothing may crash, hang or read out of bounds,
// and a reading ends usable or with a message.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "tessarel/design/Reader.h"

namespace {

using namespace TessarelDesign;

class CountingSink : public DesignSink {
public:
    bool onDesignInfo(const DesignInfo&) override { return true; }
    void onRow(std::int64_t, const BramRow&) override { ++rows; }
    void onProblem(std::int64_t, std::string_view message) override {
        TessarelImpl::fuzz::check(!message.empty(), "a problem says what it is");
    }
    std::size_t rows = 0;
};

void append16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void append32(std::string& out, unsigned long value) {
    append16(out, static_cast<unsigned>(value & 0xFFFF));
    append16(out, static_cast<unsigned>((value >> 16) & 0xFFFF));
}

// A zip archive of `parts` (name, content), stored.
std::string storedZip(const std::vector<std::pair<std::string, std::string_view>>& parts) {
    std::string zip;
    std::string directory;
    for (const auto& [name, content] : parts) {
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                        static_cast<uInt>(content.size()));
        const std::size_t at = zip.size();
        for (std::string* out : {&zip, &directory}) {
            append32(*out, out == &zip ? 0x04034b50 : 0x02014b50);
            if (out == &directory)
                append16(*out, 20);  // made by
            append16(*out, 20);      // needed
            append16(*out, 0);       // flags
            append16(*out, 0);       // stored
            append32(*out, 0);       // time and date
            append32(*out, crc);
            append32(*out, content.size());
            append32(*out, content.size());
            append16(*out, static_cast<unsigned>(name.size()));
            append16(*out, 0);  // extra
            if (out == &directory) {
                append16(*out, 0);  // comment
                append16(*out, 0);  // disk
                append16(*out, 0);  // internal attributes
                append32(*out, 0);  // external attributes
                append32(*out, at);
            }
            *out += name;
        }
        zip.append(content.data(), content.size());
    }
    const std::size_t directoryAt = zip.size();
    zip += directory;
    append32(zip, 0x06054b50);
    append16(zip, 0);
    append16(zip, 0);
    append16(zip, static_cast<unsigned>(parts.size()));
    append16(zip, static_cast<unsigned>(parts.size()));
    append32(zip, directory.size());
    append32(zip, directoryAt);
    append16(zip, 0);
    return zip;
}

// Two sheets, the design's and a parts sheet (read before it), of the
// same bytes.
constexpr std::string_view kWorkbook =
    "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Inventory\" sheetId=\"1\" r:id=\"rId1\"/>"
    "<sheet name=\"parts\" sheetId=\"2\" r:id=\"rId3\"/></sheets></workbook>";
constexpr std::string_view kRelations =
    "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"x/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"x/worksheet\" "
    "Target=\"worksheets/sheet2.xml\"/></Relationships>";
constexpr std::string_view kStrings =
    "<sst><si><t>name</t></si><si><t>mode</t></si><si><t>RAMB36</t></si><si><t>vccint</t></si>"
    "</sst>";

void read(const std::string& bytes) {
    CountingSink sink;
    const ReadResult result = readDesignText(bytes, DesignFormat::Workbook, sink);
    TessarelImpl::fuzz::check(result.usable || !result.error.empty(),
                              "an unusable workbook says why");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TessarelImpl::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read(std::string(text));
    read(storedZip({{"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kRelations},
                    {"xl/sharedStrings.xml", kStrings},
                    {"xl/worksheets/sheet1.xml", text},
                    {"xl/worksheets/sheet2.xml", text}}));
    read(storedZip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", text}}));
    return 0;
}
