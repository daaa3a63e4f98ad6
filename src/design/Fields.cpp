#include "tessarel/design/Fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace TessarelDesign {

namespace {

constexpr FieldInfo kFields[kFieldCount] = {
    {Field::Name, "name", FieldKind::Text, true},
    {Field::Count, "count", FieldKind::Count, true},
    {Field::Mode, "mode", FieldKind::Mode, false},
    {Field::Width, "width", FieldKind::Width, false},
    {Field::WidthARead, "width_a_read", FieldKind::Width, false},
    {Field::WidthAWrite, "width_a_write", FieldKind::Width, false},
    {Field::WidthBRead, "width_b_read", FieldKind::Width, false},
    {Field::WidthBWrite, "width_b_write", FieldKind::Width, false},
    {Field::ClockAMhz, "clock_a_mhz", FieldKind::ClockMhz, false},
    {Field::ClockBMhz, "clock_b_mhz", FieldKind::ClockMhz, false},
    {Field::EnableA, "enable_a", FieldKind::Fraction, false},
    {Field::EnableB, "enable_b", FieldKind::Fraction, false},
    {Field::WriteRateA, "write_rate_a", FieldKind::Fraction, false},
    {Field::WriteRateB, "write_rate_b", FieldKind::Fraction, false},
    {Field::WriteModeA, "write_mode_a", FieldKind::WriteMode, false},
    {Field::WriteModeB, "write_mode_b", FieldKind::WriteMode, false},
    {Field::Toggle, "toggle", FieldKind::Fraction, false},
    {Field::Ecc, "ecc", FieldKind::Ecc, false},
};

struct ModeEntry {
    Tessarel::BRAM_MODE mode;
    const char* name;
};
constexpr ModeEntry kModes[kModeCount] = {
    {Tessarel::RAMB9, "RAMB9"},         {Tessarel::RAMB18, "RAMB18"},
    {Tessarel::RAMB18_36, "RAMB18_36"}, {Tessarel::RAMB36, "RAMB36"},
    {Tessarel::RAMB18SDP, "RAMB18SDP"}, {Tessarel::RAMB36SDP, "RAMB36SDP"},
    {Tessarel::FIFO18, "FIFO18"},       {Tessarel::FIFO36, "FIFO36"},
    {Tessarel::FIFO18_36, "FIFO18_36"}, {Tessarel::FIFO36_72, "FIFO36_72"},
    {Tessarel::CASC, "CASC"},           {Tessarel::BRAM, "BRAM"},
    {Tessarel::FIFO, "FIFO"},
};

struct WriteModeEntry {
    Tessarel::BRAM_WRITE_MODE mode;
    const char* name;
};
constexpr WriteModeEntry kWriteModes[] = {
    {Tessarel::READ_FIRST, "READ_FIRST"},
    {Tessarel::WRITE_FIRST, "WRITE_FIRST"},
    {Tessarel::NO_CHANGE, "NO_CHANGE"},
    {Tessarel::WRITE_MODE_NONE, "NONE"},
};

struct EccEntry {
    Tessarel::BRAM_ECC_CONFIG_MODE mode;
    const char* name;
};
constexpr EccEntry kEccModes[] = {
    {Tessarel::BRAM_ECC, "BRAM_ECC"},
    {Tessarel::BRAM_ECC_ENC, "BRAM_ECC_ENC"},
    {Tessarel::BRAM_ECC_DEC, "BRAM_ECC_DEC"},
    {Tessarel::BRAM_ECC_SCRUB, "BRAM_ECC_SCRUB"},
    {Tessarel::BRAM_ECC_NONE, "NONE"},
};

bool equalsIgnoringCase(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

template <typename Entry, std::size_t N>
std::string nameList(const Entry (&entries)[N]) {
    std::string list;
    for (const Entry& entry : entries) {
        if (!list.empty()) list += ", ";
        list += entry.name;
    }
    return list;
}

// Shows a value inside a message: quoted, cut when long, control bytes
// replaced, so that a stray binary cell cannot garble the terminal.
std::string quoted(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::string shown = "'";
    for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > kMaxShown) shown += "...";
    shown += "'";
    return shown;
}

// A decimal number that fills the whole text ("+" allowed, no inf or nan).
bool parseNumber(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// A whole number that fills the whole text; `value` saturates far outside
// every accepted range so that the caller can say "too large".
enum class IntText { Ok, Negative, NotWhole };
IntText parseInteger(std::string_view text, std::int64_t& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) return IntText::NotWhole;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return IntText::NotWhole;
        if (magnitude < (std::uint64_t{1} << 62)) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    const std::int64_t limited = magnitude > (std::uint64_t{1} << 62)
                                     ? std::int64_t{1} << 62
                                     : static_cast<std::int64_t>(magnitude);
    value = negative ? -limited : limited;
    return negative && magnitude != 0 ? IntText::Negative : IntText::Ok;
}

// A whole double as an integer, saturated far outside every accepted range.
std::int64_t saturatedInteger(double value) {
    constexpr double kLimit = 4e18;
    if (value > kLimit) return static_cast<std::int64_t>(kLimit);
    if (value < -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(value);
}

bool setCount(BramRow& row, std::int64_t count, std::string_view shown, std::string& error) {
    if (count < 0) {
        error = "count " + quoted(shown) + " is negative";
        return false;
    }
    if (count > kMaxCount) {
        error = "count " + quoted(shown) + " is larger than 1000000000";
        return false;
    }
    row.count = count;
    return true;
}

bool setWidth(BramRow& row, Field field, std::int64_t width, std::string_view shown,
              std::string& error) {
    if (width < 1 || width > std::numeric_limits<std::int32_t>::max()) {
        error = std::string(fieldInfo(field).name) + " " + quoted(shown) +
                " must be a whole number of bits, 1 or more";
        return false;
    }
    const std::int32_t bits = static_cast<std::int32_t>(width);
    switch (field) {
        case Field::Width: row.width = bits; break;
        case Field::WidthARead: row.widthARead = bits; break;
        case Field::WidthAWrite: row.widthAWrite = bits; break;
        case Field::WidthBRead: row.widthBRead = bits; break;
        case Field::WidthBWrite: row.widthBWrite = bits; break;
        default: break;
    }
    return true;
}

std::optional<double>* realSlot(BramRow& row, Field field) {
    switch (field) {
        case Field::ClockAMhz: return &row.clockAMhz;
        case Field::ClockBMhz: return &row.clockBMhz;
        case Field::EnableA: return &row.enableA;
        case Field::EnableB: return &row.enableB;
        case Field::WriteRateA: return &row.writeRateA;
        case Field::WriteRateB: return &row.writeRateB;
        case Field::Toggle: return &row.toggle;
        default: return nullptr;
    }
}

// Clocks and rates may not be negative: the library would take them and
// report a negative power. Rates above 1 are the library's to refuse, with
// its own warning.
bool setReal(BramRow& row, Field field, double value, std::string_view shown,
             std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    if (value < 0.0) {
        error = std::string(info.name) + " " + quoted(shown) + " is negative";
        return false;
    }
    *realSlot(row, field) = value;
    return true;
}

}  // namespace

const FieldInfo& fieldInfo(Field field) { return kFields[static_cast<int>(field)]; }

std::optional<Field> findField(std::string_view name) {
    for (const FieldInfo& info : kFields) {
        if (name == info.name) return info.field;
    }
    return std::nullopt;
}

const std::string& fieldNameList() {
    static const std::string list = nameList(kFields);
    return list;
}

std::optional<Tessarel::BRAM_MODE> parseModeName(std::string_view text) {
    for (const ModeEntry& entry : kModes) {
        if (equalsIgnoringCase(text, entry.name)) return entry.mode;
    }
    return std::nullopt;
}

std::optional<Tessarel::BRAM_WRITE_MODE> parseWriteModeName(std::string_view text) {
    for (const WriteModeEntry& entry : kWriteModes) {
        if (equalsIgnoringCase(text, entry.name)) return entry.mode;
    }
    return std::nullopt;
}

std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> parseEccName(std::string_view text) {
    for (const EccEntry& entry : kEccModes) {
        if (equalsIgnoringCase(text, entry.name)) return entry.mode;
    }
    return std::nullopt;
}

const char* modeName(Tessarel::BRAM_MODE mode) {
    const int index = static_cast<int>(mode);
    return index >= 0 && index < kModeCount ? kModes[index].name : "";
}

const char* writeModeName(Tessarel::BRAM_WRITE_MODE mode) {
    for (const WriteModeEntry& entry : kWriteModes) {
        if (entry.mode == mode) return entry.name;
    }
    return "";
}

const char* eccName(Tessarel::BRAM_ECC_CONFIG_MODE mode) {
    for (const EccEntry& entry : kEccModes) {
        if (entry.mode == mode) return entry.name;
    }
    return "";
}

void BramRow::reset() {
    name.clear();
    count = 1;
    mode = Tessarel::RAMB9;
    width.reset();
    widthARead.reset();
    widthAWrite.reset();
    widthBRead.reset();
    widthBWrite.reset();
    clockAMhz.reset();
    clockBMhz.reset();
    enableA.reset();
    enableB.reset();
    writeRateA.reset();
    writeRateB.reset();
    writeModeA.reset();
    writeModeB.reset();
    toggle.reset();
    ecc.reset();
}

bool setFieldFromText(BramRow& row, Field field, std::string_view text, std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    switch (info.kind) {
        case FieldKind::Text:
            row.name.assign(text.data(), text.size());
            return true;
        case FieldKind::Count: {
            std::int64_t count = 0;
            switch (parseInteger(text, count)) {
                case IntText::Ok: return setCount(row, count, text, error);
                case IntText::Negative:
                    error = "count " + quoted(text) + " is negative";
                    return false;
                case IntText::NotWhole: break;
            }
            double real = 0.0;
            error = parseNumber(text, real) ? "count " + quoted(text) + " is not a whole number"
                                            : "count " + quoted(text) + " is not a number";
            return false;
        }
        case FieldKind::Mode: {
            const auto mode = parseModeName(text);
            if (!mode) {
                error = "unknown mode " + quoted(text) + " (modes: " + nameList(kModes) + ")";
                return false;
            }
            row.mode = *mode;
            return true;
        }
        case FieldKind::Width: {
            std::int64_t width = 0;
            if (parseInteger(text, width) == IntText::NotWhole) {
                error = std::string(info.name) + " " + quoted(text) +
                        " must be a whole number of bits, 1 or more";
                return false;
            }
            return setWidth(row, field, width, text, error);
        }
        case FieldKind::ClockMhz:
        case FieldKind::Fraction: {
            double value = 0.0;
            if (!parseNumber(text, value)) {
                error = std::string(info.name) + " " + quoted(text) + " is not a number";
                return false;
            }
            return setReal(row, field, value, text, error);
        }
        case FieldKind::WriteMode: {
            const auto mode = parseWriteModeName(text);
            if (!mode) {
                error = "unknown " + std::string(info.name) + " " + quoted(text) + " (" +
                        nameList(kWriteModes) + ")";
                return false;
            }
            (field == Field::WriteModeA ? row.writeModeA : row.writeModeB) = *mode;
            return true;
        }
        case FieldKind::Ecc: {
            const auto ecc = parseEccName(text);
            if (!ecc) {
                error = "unknown ecc " + quoted(text) + " (" + nameList(kEccModes) + ")";
                return false;
            }
            row.ecc = *ecc;
            return true;
        }
    }
    return false;
}

bool setFieldFromNumber(BramRow& row, Field field, double value, bool isInteger,
                        std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    char shownBuffer[32];
    const auto [end, ec] = std::to_chars(shownBuffer, shownBuffer + sizeof shownBuffer, value);
    const std::string_view shown(shownBuffer, ec == std::errc() ? static_cast<std::size_t>(end - shownBuffer) : 0);
    const bool whole = isInteger || (std::isfinite(value) && std::floor(value) == value);
    switch (info.kind) {
        case FieldKind::Count:
            if (!whole) {
                error = "count " + quoted(shown) + " is not a whole number";
                return false;
            }
            return setCount(row, saturatedInteger(value), shown, error);
        case FieldKind::Width:
            if (!whole) {
                error = std::string(info.name) + " " + quoted(shown) +
                        " must be a whole number of bits, 1 or more";
                return false;
            }
            return setWidth(row, field, saturatedInteger(value), shown, error);
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            if (!std::isfinite(value)) {
                error = std::string(info.name) + " " + quoted(shown) + " is not a number";
                return false;
            }
            return setReal(row, field, value, shown, error);
        case FieldKind::Text:
        case FieldKind::Mode:
        case FieldKind::WriteMode:
        case FieldKind::Ecc:
            error = std::string(info.name) + " must be a text, not the number " + quoted(shown);
            return false;
    }
    return false;
}

}  // namespace TessarelDesign
