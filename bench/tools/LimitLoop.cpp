// The limit of a batch run on one thread: the same CSV design to the same
// CSV output as `tessarel batch --format csv --jobs 1`, done as tightly as
// the design library allows. The whole design is read into memory, its
// header mapped to fields once, each row's fields parsed in place (numbers
// with std::from_chars; anything else through the library's own field
// parser), estimated on one Estimator and written into one buffer that goes
// out in large writes. Rows that the program reports as problems (a value
// it cannot read, a mode the part does not offer) are left out, as the
// program's CSV output leaves them out.
//
//   bench_limit_loop DESIGN.csv PART DEVICE_PATH OUTPUT.csv
//
// Only what the bench's designs use is handled: no `part` or `vccint`
// column, no line ends inside quoted fields.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarel/Tessarel.h"
#include "tessarel/design/Estimator.h"
#include "tessarel/design/Fields.h"
#include "tessarel/design/Formatting.h"

using namespace TessarelDesign;

namespace {

// Splits one CSV line into its fields (quotes removed, "" unescaped into
// `unquoted`, whose storage is reused); false when the line is no CSV.
bool splitLine(std::string_view line, std::vector<std::string_view>& fields,
               std::vector<std::string>& unquoted) {
    fields.clear();
    std::size_t quotedCount = 0;
    std::size_t i = 0;
    for (;;) {
        if (i < line.size() && line[i] == '"') {
            if (quotedCount == unquoted.size())
                unquoted.emplace_back();
            std::string& text = unquoted[quotedCount++];
            text.clear();
            ++i;
            for (;;) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += line[i++];
            }
            fields.emplace_back(text);
            if (i == line.size())
                return true;
            if (line[i] != ',')
                return false;
            ++i;
            continue;
        }
        const std::size_t comma = line.find(',', i);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(i));
            return true;
        }
        fields.push_back(line.substr(i, comma - i));
        i = comma + 1;
    }
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// One field's text into the row; false when the program would refuse it.
bool setField(BramRow& row, Field field, std::string_view text, std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    if (info.real != nullptr) {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= 0.0 &&
            value < 1e300) {
            row.*info.real = value;
            return true;
        }
    } else if (info.bits != nullptr) {
        std::int32_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value > 0) {
            row.*info.bits = value;
            return true;
        }
    } else if (field == Field::Name) {
        row.name.assign(text.data(), text.size());
        return true;
    }
    // Whatever the fast forms above do not cover, as the program reads it.
    return setFieldFromText(row, field, text, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_limit_loop DESIGN.csv PART DEVICE_PATH OUTPUT.csv\n");
        return 2;
    }
    std::string design;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "bench_limit_loop: cannot read %s\n", argv[1]);
        return 2;
    }
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        design.append(block, got);
    std::fclose(in);
    setenv("TESSAREL_DEVICE_PATH", argv[3], 1);
    Estimator estimator;
    if (!estimator.openPart(argv[2])) {
        std::fprintf(stderr, "bench_limit_loop: %s", estimator.messages().c_str());
        return 2;
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "bench_limit_loop: cannot write %s\n", argv[4]);
        return 2;
    }

    std::vector<std::string_view> fields;
    std::vector<std::string> unquoted;
    std::vector<std::optional<Field>> columns;
    std::string buffer;
    buffer.reserve(std::size_t{1} << 20);
    buffer += "line,name,count,mode,powerW,portAW,portBW,routingW,totalW,vccintA\n";
    BramRow row;
    BramPower power;
    std::string error;
    std::int64_t line = 0;
    std::size_t at = 0;
    while (at < design.size()) {
        std::size_t end = design.find('\n', at);
        if (end == std::string::npos)
            end = design.size();
        const std::string_view text(design.data() + at, end - at);
        at = end + 1;
        ++line;
        if (!splitLine(text, fields, unquoted))
            continue;
        if (line == 1) {
            for (std::string_view name : fields)
                columns.push_back(findField(name));
            continue;
        }
        row.reset();
        bool good = fields.size() <= columns.size();
        for (std::size_t i = 0; good && i < fields.size(); ++i) {
            const std::string_view value = trimmed(fields[i]);
            if (columns[i] && !value.empty())
                good = setField(row, *columns[i], value, error);
        }
        if (!good || !estimator.estimate(row, power))
            continue;
        estimator.clearMessages();
        const double vccintV = estimator.vccint();
        const double totalW = power.totalW * static_cast<double>(row.count);
        appendInteger(buffer, line);
        buffer += ',';
        appendCsvField(buffer, row.name);
        buffer += ',';
        appendInteger(buffer, row.count);
        buffer += ',';
        buffer += modeName(row.mode);
        for (double value : {power.totalW, power.portAW, power.portBW, power.routingW, totalW,
                             vccintV > 0.0 ? totalW / vccintV : 0.0}) {
            buffer += ',';
            appendNumber(buffer, value);
        }
        buffer += '\n';
        if (buffer.size() >= (std::size_t{1} << 20) - 4096) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
