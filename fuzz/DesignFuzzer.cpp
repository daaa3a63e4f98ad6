// Any bytes as a design file, read by the host's design reader:
// - as CSV whole and in two pieces, split where the input says: streaming
//   must see the same rows and problems as reading it whole;
// - as JSON: every row it gives, written out as a CSV design, must read back
//   as the same row; its array taken in chunks and parsed on another thread
//   must give what the reader gives, cut where the input says;
// - the format detected from the bytes must follow the first non-blank
//   character, and a file name's extension must win over it.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "OrderedEstimates.h"
#include "tessarel/design/Reader.h"

namespace {

using namespace TessarelDesign;

template <typename T>
std::string optionalText(const std::optional<T>& value) {
    if (!value)
        return "-";
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, *value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// Every field of a row, "-" for those it omits.
std::string rowText(const BramRow& row) {
    std::string text = row.name + " " + std::to_string(row.count) + " " + modeName(row.mode);
    for (const auto* width :
         {&row.width, &row.widthARead, &row.widthAWrite, &row.widthBRead, &row.widthBWrite}) {
        text += " " + optionalText(*width);
    }
    for (const auto* value : {&row.clockAMhz, &row.clockBMhz, &row.enableA, &row.enableB,
                              &row.writeRateA, &row.writeRateB, &row.toggle}) {
        text += " " + optionalText(*value);
    }
    text += row.writeModeA ? std::string(" ") + writeModeName(*row.writeModeA) + "/" +
                                 std::to_string(static_cast<int>(*row.writeModeA))
                           : std::string(" -");
    text += row.writeModeB ? std::string(" ") + writeModeName(*row.writeModeB) + "/" +
                                 std::to_string(static_cast<int>(*row.writeModeB))
                           : std::string(" -");
    text += row.ecc ? std::string(" ") + eccName(*row.ecc) + "/" +
                          std::to_string(static_cast<int>(*row.ecc))
                    : std::string(" -");
    return text;
}

// Writes every event down, so that two readings can be compared, and keeps
// the rows.
class RecordingSink : public DesignSink {
public:
    bool onDesignInfo(const DesignInfo& info) override {
        m_events += "info ";
        m_events += info.part ? *info.part : std::string("-");
        m_events += '\n';
        return true;
    }
    void onRow(std::int64_t position, const BramRow& row) override {
        m_events += "row " + std::to_string(position) + " " + rowText(row) + "\n";
        m_rows.push_back(row);
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        m_events += "problem " + std::to_string(position) + " ";
        m_events += message;
        m_events += '\n';
    }
    const std::string& events() const { return m_events; }
    const std::vector<BramRow>& rows() const { return m_rows; }

private:
    std::string m_events;
    std::vector<BramRow> m_rows;
};

// Takes the plain lines whole and reads each with readPlainCsvLine(), as a
// run on several threads does.
class PlainLineSink : public RecordingSink {
public:
    bool wantsPlainLines() const override { return true; }
    void onPlainLine(std::int64_t line, std::string_view text, const CsvColumns& columns) override {
        const bool good = readPlainCsvLine(columns, line, text, m_row, m_problems);
        for (const std::string& problem : m_problems)
            onProblem(line, problem);
        if (good)
            onRow(line, m_row);
    }

private:
    BramRow m_row;
    std::vector<std::string> m_problems;
};

std::string outcome(const ReadResult& result, const RecordingSink& sink) {
    return sink.events() + (result.usable ? "usable" : "unusable: " + result.error);
}

// The same events from a run on an estimating thread, which takes a JSON
// design's array in chunks.
class ThreadedSink final : public RowSteps {
public:
    bool onDesignInfo(const DesignInfo& info) override {
        events += "info ";
        events += info.part ? *info.part : std::string("-");
        events += '\n';
        return true;
    }
    void setUp(Estimator&) override {}
    void estimate(Estimator&, std::int64_t position, const BramRow& row, bool, RowResult&,
                  std::string& prepared) const override {
        prepared += "row " + std::to_string(position) + " " + rowText(row) + "\n";
    }
    void onResult(RowResult&, std::string_view prepared) override { events += prepared; }
    bool preparedOnly(const RowResult&, RowTotals&) const override { return true; }
    void onPreparedRows(const RowTotals*, std::size_t, std::string_view prepared) override {
        events += prepared;
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        events += "problem " + std::to_string(position) + " ";
        events += message;
        events += '\n';
    }
    bool keepReading() override { return true; }
    std::string events;
};

// A CSV design of `rows`, every field in its own column, names quoted.
std::string csvDesign(const std::vector<BramRow>& rows) {
    std::string text =
        "name,count,mode,width,width_a_read,width_a_write,width_b_read,width_b_write,clock_a_mhz,"
        "clock_b_mhz,"
        "enable_a,enable_b,write_rate_a,write_rate_b,write_mode_a,write_mode_b,toggle,ecc\n";
    const auto cell = [&text](const std::string& value) {
        text += (value == "-" ? "" : value) + ",";
    };
    for (const BramRow& row : rows) {
        text += '"';
        for (const char c : row.name)
            text += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += "\",";
        cell(std::to_string(row.count));
        cell(modeName(row.mode));
        for (const auto* width :
             {&row.width, &row.widthARead, &row.widthAWrite, &row.widthBRead, &row.widthBWrite}) {
            cell(optionalText(*width));
        }
        for (const auto* value : {&row.clockAMhz, &row.clockBMhz, &row.enableA, &row.enableB,
                                  &row.writeRateA, &row.writeRateB}) {
            cell(optionalText(*value));
        }
        const auto writeMode =
            [](const std::optional<Tessarel::BRAM_WRITE_MODE>& mode) -> std::string {
            if (!mode)
                return "-";
            return *mode == Tessarel::WRITE_MODE_NONE ? "NONE" : writeModeName(*mode);
        };
        cell(writeMode(row.writeModeA));
        cell(writeMode(row.writeModeB));
        cell(optionalText(row.toggle));
        text += !row.ecc ? "" : *row.ecc == Tessarel::BRAM_ECC_NONE ? "NONE" : eccName(*row.ecc);
        text += '\n';
    }
    return text;
}

// The format that a design without a telling name has: a workbook when it
// starts as a zip archive, else JSON when its first
// character other than a space, tab or line end (after a byte-order mark) is
// '{' or '['.
DesignFormat formatOfBytes(std::string_view text) {
    if (text.substr(0, 4) == std::string_view("PK\3\4", 4))
        return DesignFormat::Workbook;  // a zip archive
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return DesignFormat::Csv;
    return text[first] == '{' || text[first] == '[' ? DesignFormat::Json : DesignFormat::Csv;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TessarelImpl::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    RecordingSink whole;
    const ReadResult wholeResult = readDesignText(text, DesignFormat::Csv, whole);

    // Streaming: split anywhere, the text reads the same, byte-order mark
    // and binary-data test included.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    RecordingSink pieces;
    CsvDesignReader reader(pieces);
    if (reader.feed(text.data(), split))
        reader.feed(text.data() + split, size - split);
    const ReadResult piecesResult = reader.finish();
    TessarelImpl::fuzz::check(outcome(wholeResult, whole) == outcome(piecesResult, pieces),
                              "CSV read in two pieces reads as CSV read whole");

    // Plain lines taken whole and read apart read as the reader reads them.
    PlainLineSink plain;
    const ReadResult plainResult = readDesignText(text, DesignFormat::Csv, plain);
    TessarelImpl::fuzz::check(outcome(wholeResult, whole) == outcome(plainResult, plain),
                              "plain lines read apart read as the reader reads them");

    // The rows of the JSON reading, as a CSV design, are the same rows. A
    // NUL byte in a name makes CSV text binary data, so such rows stay out.
    RecordingSink json;
    const ReadResult jsonResult = readDesignText(text, DesignFormat::Json, json);
    {
        ThreadedSink threaded;
        ReadResult threadedResult;
        {
            OrderedEstimates estimates(1, threaded, size == 0 ? 1 : 1 + data[size - 1] % 256);
            threadedResult = readDesignText(text, DesignFormat::Json, estimates);
            estimates.finish();
        }
        TessarelImpl::fuzz::check(
            outcome(jsonResult, json) ==
                threaded.events +
                    (threadedResult.usable ? "usable" : "unusable: " + threadedResult.error),
            "a JSON array read in chunks on a thread reads as the reader reads it");
    }
    std::vector<BramRow> rows;
    for (const BramRow& row : json.rows()) {
        if (row.name.find('\0') == std::string::npos)
            rows.push_back(row);
    }
    if (!rows.empty()) {
        RecordingSink csv;
        const ReadResult csvResult = readDesignText(csvDesign(rows), DesignFormat::Csv, csv);
        TessarelImpl::fuzz::check(csvResult.usable && csv.rows().size() == rows.size(),
                                  "the JSON rows written as CSV read back, all of them");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TessarelImpl::fuzz::check(rowText(csv.rows()[i]) == rowText(rows[i]),
                                      "a JSON row written as CSV reads back the same");
        }
    }

    TessarelImpl::fuzz::check(
        detectDesignFormat("design", text) == formatOfBytes(text),
        "without a telling name the first non-blank character gives the format");
    TessarelImpl::fuzz::check(detectDesignFormat("design.csv", text) == DesignFormat::Csv &&
                                  detectDesignFormat("design.json", text) == DesignFormat::Json,
                              "a .csv or .json name gives the format whatever the text");
    return 0;
}
