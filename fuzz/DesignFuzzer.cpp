// Any bytes as a design file, read as CSV and as JSON by the host's design
// reader. The CSV text is also fed in two pieces, split where the input
// says: streaming must see the same rows and problems as reading it whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/design/Reader.h"
#include "FuzzSupport.h"

namespace {

using namespace TessarelDesign;

// Writes every event down, so that two readings can be compared.
class RecordingSink : public DesignSink {
public:
    bool onDesignInfo(const DesignInfo& info) override {
        m_events += "info ";
        m_events += info.part ? *info.part : std::string("-");
        m_events += '\n';
        return true;
    }
    void onRow(std::int64_t position, const BramRow& row) override {
        m_events += "row " + std::to_string(position) + " " + row.name + " " + std::to_string(row.count) +
                    " " + modeName(row.mode) + " " + optional(row.width) + " " + optional(row.widthBWrite) +
                    " " + optional(row.clockAMhz) + " " + optional(row.toggle) + " " +
                    (row.ecc ? eccName(*row.ecc) : "-") + "\n";
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        m_events += "problem " + std::to_string(position) + " ";
        m_events += message;
        m_events += '\n';
    }
    const std::string& events() const { return m_events; }

private:
    template <typename T>
    static std::string optional(const std::optional<T>& value) {
        return value ? std::to_string(*value) : std::string("-");
    }
    std::string m_events;
};

std::string outcome(const ReadResult& result, const RecordingSink& sink) {
    return sink.events() + (result.usable ? "usable" : "unusable: " + result.error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessarel::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    RecordingSink json;
    readDesignText(text, DesignFormat::Json, json);

    RecordingSink whole;
    const ReadResult wholeResult = readDesignText(text, DesignFormat::Csv, whole);

    // Streaming: split anywhere, the text reads the same, byte-order mark
    // and binary-data test included.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    RecordingSink pieces;
    CsvDesignReader reader(pieces);
    if (reader.feed(text.data(), split)) reader.feed(text.data() + split, size - split);
    const ReadResult piecesResult = reader.finish();
    tessarel::fuzz::check(outcome(wholeResult, whole) == outcome(piecesResult, pieces),
                          "CSV read in two pieces reads as CSV read whole");

    detectDesignFormat("design", text);
    return 0;
}
