#include "tessarel/design/Fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

namespace {

using Row = BramRow;

// The one column table: name, kind, where the value goes, help. The order
// is that of Field, and the order in which the estimator gives them.
constexpr FieldInfo kFields[kFieldCount] = {
    {Field::Name, "name", FieldKind::Text, true, "Row label", nullptr, nullptr, nullptr},
    {Field::Count, "count", FieldKind::Count, true, "Number of identical BRAMs (default 1)",
     nullptr, nullptr, nullptr},
    {Field::Mode, "mode", FieldKind::Mode, false, "BRAM mode: {} (letter case ignored)", nullptr,
     nullptr, nullptr},
    {Field::Width, "width", FieldKind::Width, false, "All four port widths, bits", &Row::width,
     nullptr, nullptr},
    {Field::WidthARead, "width_a_read", FieldKind::Width, false,
     "Port A read width, bits (overrides --width)", &Row::widthARead, nullptr, nullptr},
    {Field::WidthAWrite, "width_a_write", FieldKind::Width, false,
     "Port A write width, bits (overrides --width)", &Row::widthAWrite, nullptr, nullptr},
    {Field::WidthBRead, "width_b_read", FieldKind::Width, false,
     "Port B read width, bits (overrides --width)", &Row::widthBRead, nullptr, nullptr},
    {Field::WidthBWrite, "width_b_write", FieldKind::Width, false,
     "Port B write width, bits (overrides --width)", &Row::widthBWrite, nullptr, nullptr},
    {Field::ClockAMhz, "clock_a_mhz", FieldKind::ClockMhz, false, "Port A clock, MHz (default 0)",
     nullptr, &Row::clockAMhz, nullptr},
    {Field::ClockBMhz, "clock_b_mhz", FieldKind::ClockMhz, false, "Port B clock, MHz (default 0)",
     nullptr, &Row::clockBMhz, nullptr},
    {Field::EnableA, "enable_a", FieldKind::Fraction, false,
     "Port A enable rate, fraction (default 0.5)", nullptr, &Row::enableA, nullptr},
    {Field::EnableB, "enable_b", FieldKind::Fraction, false,
     "Port B enable rate, fraction (default 0.5)", nullptr, &Row::enableB, nullptr},
    {Field::WriteRateA, "write_rate_a", FieldKind::Fraction, false,
     "Port A write rate, fraction (default 0.5)", nullptr, &Row::writeRateA, nullptr},
    {Field::WriteRateB, "write_rate_b", FieldKind::Fraction, false,
     "Port B write rate, fraction (default 0.5)", nullptr, &Row::writeRateB, nullptr},
    {Field::WriteModeA, "write_mode_a", FieldKind::WriteMode, false,
     "Port A write mode: {} (default WRITE_FIRST)", nullptr, nullptr, &Row::writeModeA},
    {Field::WriteModeB, "write_mode_b", FieldKind::WriteMode, false,
     "Port B write mode: {} (default WRITE_FIRST)", nullptr, nullptr, &Row::writeModeB},
    {Field::Toggle, "toggle", FieldKind::Fraction, false, "Toggle rate, fraction (default 0.5)",
     nullptr, &Row::toggle, nullptr},
    {Field::Ecc, "ecc", FieldKind::Ecc, false, "ECC: {} (default NONE)", nullptr, nullptr, nullptr},
};

struct ModeEntry {
    Tessarel::BRAM_MODE mode;
    const char* name;
};
// one copy until the library's vocabulary table lands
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
// one copy until the library's vocabulary table lands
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
// one copy until the library's vocabulary table lands
constexpr EccEntry kEccModes[] = {
    {Tessarel::BRAM_ECC, "BRAM_ECC"},         {Tessarel::BRAM_ECC_ENC, "BRAM_ECC_ENC"},
    {Tessarel::BRAM_ECC_DEC, "BRAM_ECC_DEC"}, {Tessarel::BRAM_ECC_SCRUB, "BRAM_ECC_SCRUB"},
    {Tessarel::BRAM_ECC_NONE, "NONE"},
};

// Names looked up by value rather than by comparing texts one after the
// other: a name of up to 16 bytes packed into two integers (ASCII letters in
// upper case when the letter case is ignored) is the key of a small hash
// table built once. Longer texts are no name.
struct PackedName {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t length = 0;
    bool operator==(const PackedName& other) const {
        return low == other.low && high == other.high && length == other.length;
    }
};

constexpr std::size_t kMaxPackedName = 16;

// ASCII letters a-z of the eight bytes in upper case, the others unchanged.
std::uint64_t upperCase(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const std::uint64_t low7 = bytes & ~kHighBits;
    const std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & kHighBits;
    return bytes - (lower >> 2);  // 0x20 off each lower-case letter
}

bool packName(std::string_view text, bool foldCase, PackedName& packed) {
    if (text.empty() || text.size() > kMaxPackedName)
        return false;
    unsigned char bytes[kMaxPackedName] = {};
    std::memcpy(bytes, text.data(), text.size());
    std::memcpy(&packed.low, bytes, 8);
    std::memcpy(&packed.high, bytes + 8, 8);
    if (foldCase) {
        packed.low = upperCase(packed.low);
        packed.high = upperCase(packed.high);
    }
    packed.length = text.size();
    return true;
}

template <typename Value>
class NameIndex {
public:
    template <typename Entry, std::size_t N>
    NameIndex(const Entry (&entries)[N], bool foldCase) : m_foldCase(foldCase) {
        static_assert(N <= kSlots / 2, "keep the table sparse");
        for (const Entry& entry : entries) {
            PackedName key;
            packName(entry.name, foldCase, key);
            std::size_t slot = slotOf(key);
            while (m_slots[slot].used)
                slot = (slot + 1) % kSlots;
            m_slots[slot] = Slot{key, valueOf(entry), true};
        }
    }

    std::optional<Value> find(std::string_view text) const {
        PackedName key;
        if (!packName(text, m_foldCase, key))
            return std::nullopt;
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) % kSlots) {
            const Slot& candidate = m_slots[slot];
            if (!candidate.used)
                return std::nullopt;
            if (candidate.key == key)
                return candidate.value;
        }
    }

private:
    static constexpr std::size_t kSlots = 64;
    struct Slot {
        PackedName key;
        Value value{};
        bool used = false;
    };

    static std::size_t slotOf(const PackedName& key) {
        const std::uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15ull) ^ key.length) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(mixed >> 58);  // 64 slots
    }
    template <typename Entry>
    static Value valueOf(const Entry& entry) {
        if constexpr (std::is_same_v<Entry, FieldInfo>) {
            return entry.field;
        } else {
            return entry.mode;
        }
    }

    Slot m_slots[kSlots];
    bool m_foldCase;
};

// "A, B, C" or, with `lastSeparator` " or ", "A, B or C".
template <typename Entry, std::size_t N>
std::string nameList(const Entry (&entries)[N], const char* lastSeparator = ", ") {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            list += i + 1 == N ? lastSeparator : ", ";
        list += entries[i].name;
    }
    return list;
}

// A decimal number that fills the whole text ("+" allowed, no inf or nan).
bool parseNumber(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// A whole number that fills the whole text; `value` saturates far outside
// every accepted range so that the caller can say "too large".
enum class IntText { Ok, Negative, NotWhole };
IntText parseInteger(std::string_view text, std::int64_t& value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return IntText::NotWhole;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return IntText::NotWhole;
        if (magnitude < (std::uint64_t{1} << 62))
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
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
    if (value > kLimit)
        return static_cast<std::int64_t>(kLimit);
    if (value < -kLimit)
        return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(value);
}

bool setCount(BramRow& row, std::int64_t count, std::string_view shown, std::string& error) {
    if (count < 0) {
        error = "count " + quoteForMessage(shown) + " is negative";
        return false;
    }
    if (count > kMaxCount) {
        error = "count " + quoteForMessage(shown) + " is larger than 1000000000";
        return false;
    }
    row.count = count;
    return true;
}

bool setWidth(BramRow& row, Field field, std::int64_t width, std::string_view shown,
              std::string& error) {
    if (width < 1 || width > std::numeric_limits<std::int32_t>::max()) {
        error = std::string(fieldInfo(field).name) + " " + quoteForMessage(shown) +
                " must be a whole number of bits, 1 or more";
        return false;
    }
    row.*fieldInfo(field).bits = static_cast<std::int32_t>(width);
    return true;
}

// Clocks and rates may not be negative: the library would take them and
// report a negative power. Rates above 1 are the library's to refuse, with
// its own warning.
bool setReal(BramRow& row, Field field, double value, std::string_view shown, std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    if (value < 0.0) {
        error = std::string(info.name) + " " + quoteForMessage(shown) + " is negative";
        return false;
    }
    row.*info.real = value;
    return true;
}

// The indexes, made when the library is loaded (no first-use check per call).
const NameIndex<Field> kFieldIndex(kFields, false);
const NameIndex<Tessarel::BRAM_MODE> kModeIndex(kModes, true);
const NameIndex<Tessarel::BRAM_WRITE_MODE> kWriteModeIndex(kWriteModes, true);
const NameIndex<Tessarel::BRAM_ECC_CONFIG_MODE> kEccIndex(kEccModes, true);

}  // namespace

const FieldInfo& fieldInfo(Field field) { return kFields[static_cast<int>(field)]; }

std::optional<Field> findField(std::string_view name) {
    return kFieldIndex.find(name);
}

const std::string& fieldNameList() {
    static const std::string list = nameList(kFields);
    return list;
}

std::string fieldHelp(Field field) {
    const FieldInfo& info = fieldInfo(field);
    std::string help = info.help;
    const std::size_t slot = help.find("{}");
    if (slot == std::string::npos)
        return help;
    std::string names;
    switch (info.kind) {
        case FieldKind::Mode:
            names = nameList(kModes, " or ");
            break;
        case FieldKind::WriteMode:
            names = nameList(kWriteModes, " or ");
            break;
        case FieldKind::Ecc:
            names = nameList(kEccModes, " or ");
            break;
        default:
            break;
    }
    return help.replace(slot, 2, names);
}

bool setFieldByName(BramRow& row, std::string_view name, std::string_view text,
                    std::string& error) {
    const std::optional<Field> field = findField(name);
    if (!field) {
        error = "unknown field " + quoteForMessage(name) + " (fields: " + fieldNameList() + ")";
        return false;
    }
    return setFieldFromText(row, *field, text, error);
}

std::optional<Tessarel::BRAM_MODE> parseModeName(std::string_view text) {
    return kModeIndex.find(text);
}

std::optional<Tessarel::BRAM_WRITE_MODE> parseWriteModeName(std::string_view text) {
    return kWriteModeIndex.find(text);
}

std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> parseEccName(std::string_view text) {
    return kEccIndex.find(text);
}

const char* modeName(Tessarel::BRAM_MODE mode) {
    const int index = static_cast<int>(mode);
    return index >= 0 && index < kModeCount ? kModes[index].name : "";
}

const char* writeModeName(Tessarel::BRAM_WRITE_MODE mode) {
    for (const WriteModeEntry& entry : kWriteModes) {
        if (entry.mode == mode)
            return entry.name;
    }
    return "";
}

const char* eccName(Tessarel::BRAM_ECC_CONFIG_MODE mode) {
    for (const EccEntry& entry : kEccModes) {
        if (entry.mode == mode)
            return entry.name;
    }
    return "";
}

void BramRow::reset() {
    std::string keptName = std::move(name);
    *this = BramRow();
    name = std::move(keptName);
    name.clear();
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
                case IntText::Ok:
                    return setCount(row, count, text, error);
                case IntText::Negative:
                    error = "count " + quoteForMessage(text) + " is negative";
                    return false;
                case IntText::NotWhole:
                    break;
            }
            double real = 0.0;
            error = parseNumber(text, real)
                        ? "count " + quoteForMessage(text) + " is not a whole number"
                        : "count " + quoteForMessage(text) + " is not a number";
            return false;
        }
        case FieldKind::Mode: {
            const auto mode = parseModeName(text);
            if (!mode) {
                error =
                    "unknown mode " + quoteForMessage(text) + " (modes: " + nameList(kModes) + ")";
                return false;
            }
            row.mode = *mode;
            return true;
        }
        case FieldKind::Width: {
            std::int64_t width = 0;
            if (parseInteger(text, width) == IntText::NotWhole) {
                error = std::string(info.name) + " " + quoteForMessage(text) +
                        " must be a whole number of bits, 1 or more";
                return false;
            }
            return setWidth(row, field, width, text, error);
        }
        case FieldKind::ClockMhz:
        case FieldKind::Fraction: {
            double value = 0.0;
            if (!parseNumber(text, value)) {
                error = std::string(info.name) + " " + quoteForMessage(text) + " is not a number";
                return false;
            }
            return setReal(row, field, value, text, error);
        }
        case FieldKind::WriteMode: {
            const auto mode = parseWriteModeName(text);
            if (!mode) {
                error = "unknown " + std::string(info.name) + " " + quoteForMessage(text) + " (" +
                        nameList(kWriteModes) + ")";
                return false;
            }
            row.*info.writeMode = *mode;
            return true;
        }
        case FieldKind::Ecc: {
            const auto ecc = parseEccName(text);
            if (!ecc) {
                error = "unknown ecc " + quoteForMessage(text) + " (" + nameList(kEccModes) + ")";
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
    // The value as a message shows it, made only for a message.
    char shownBuffer[32];
    const auto shown = [&]() {
        const auto [end, ec] = std::to_chars(shownBuffer, shownBuffer + sizeof shownBuffer, value);
        return std::string_view(shownBuffer,
                                ec == std::errc() ? static_cast<std::size_t>(end - shownBuffer) : 0);
    };
    const bool whole = isInteger || (std::isfinite(value) && std::floor(value) == value);
    switch (info.kind) {
        case FieldKind::Count:
            if (!whole) {
                error = "count " + quoteForMessage(shown()) + " is not a whole number";
                return false;
            }
            if (const std::int64_t count = saturatedInteger(value); count >= 0 && count <= kMaxCount) {
                row.count = count;
                return true;
            }
            return setCount(row, saturatedInteger(value), shown(), error);
        case FieldKind::Width:
            if (!whole) {
                error = std::string(info.name) + " " + quoteForMessage(shown()) +
                        " must be a whole number of bits, 1 or more";
                return false;
            }
            if (const std::int64_t width = saturatedInteger(value);
                width >= 1 && width <= std::numeric_limits<std::int32_t>::max()) {
                row.*info.bits = static_cast<std::int32_t>(width);
                return true;
            }
            return setWidth(row, field, saturatedInteger(value), shown(), error);
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            if (!std::isfinite(value)) {
                error = std::string(info.name) + " " + quoteForMessage(shown()) + " is not a number";
                return false;
            }
            if (value >= 0.0) {
                row.*info.real = value;
                return true;
            }
            return setReal(row, field, value, shown(), error);
        case FieldKind::Text:
        case FieldKind::Mode:
        case FieldKind::WriteMode:
        case FieldKind::Ecc:
            error = std::string(info.name) + " must be a text, not the number " +
                    quoteForMessage(shown());
            return false;
    }
    return false;
}

}  // namespace TessarelDesign
