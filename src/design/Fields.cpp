/*
 * Describes the input fields of a BRAM row in one table and turns user input into row values
 * through it. A name is resolved to a Field, the Field selects its table entry, and the entry's
 * kind decides how a text or number is parsed, checked and stored, often through a pointer to the
 * row member. Text and numeric input take separate setters but share the range checks and the
 * error wording. The same table feeds the help texts, the name lists and the suggestions in error
 * messages. Table order must match the Field enumerators, because entries are found by index.
 */
#include "tessarel/design/Fields.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "VocabularyNames.h"
#include "tessarel/Vocabulary.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/OutputKeys.h"
#include "tessarel/design/Overrides.h"
#include "tessarel/design/Suggest.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelDesign {

namespace {

using Row = BramRow;

// The one column table: name, kind, where the value goes, help. The order
// is that of Field and of the field lists in messages; the estimator gives
// the fields to the model in the order of setBramParameters instead.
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
    {Field::ClockAMhz, "clock_a_mhz", FieldKind::ClockMhz, false,
     "Port A clock, MHz (default {default})", nullptr, &Row::clockAMhz, nullptr},
    {Field::ClockBMhz, "clock_b_mhz", FieldKind::ClockMhz, false,
     "Port B clock, MHz (default {default})", nullptr, &Row::clockBMhz, nullptr},
    {Field::EnableA, "enable_a", FieldKind::Fraction, false,
     "Port A enable rate, fraction (default {default})", nullptr, &Row::enableA, nullptr},
    {Field::EnableB, "enable_b", FieldKind::Fraction, false,
     "Port B enable rate, fraction (default {default})", nullptr, &Row::enableB, nullptr},
    {Field::WriteRateA, "write_rate_a", FieldKind::Fraction, false,
     "Port A write rate, fraction (default {default})", nullptr, &Row::writeRateA, nullptr},
    {Field::WriteRateB, "write_rate_b", FieldKind::Fraction, false,
     "Port B write rate, fraction (default {default})", nullptr, &Row::writeRateB, nullptr},
    {Field::WriteModeA, "write_mode_a", FieldKind::WriteMode, false,
     "Port A write mode: {} (default {default})", nullptr, nullptr, &Row::writeModeA},
    {Field::WriteModeB, "write_mode_b", FieldKind::WriteMode, false,
     "Port B write mode: {} (default {default})", nullptr, nullptr, &Row::writeModeB},
    {Field::Toggle, "toggle", FieldKind::Fraction, false,
     "Toggle rate, fraction (default {default})", nullptr, &Row::toggle, nullptr},
    {Field::Ecc, "ecc", FieldKind::Ecc, false, "ECC: {} (default {default})", nullptr, nullptr,
     nullptr},
    {Field::Part, "part", FieldKind::Part, true, "Part of the row (default: the run's part)",
     nullptr, nullptr, nullptr},
    {Field::Vccint, "vccint", FieldKind::Vccint, true,
     "Vccint of the row's part, V, or min, max or default (rows of a part give the same; "
     "--vccint wins)",
     nullptr, nullptr, nullptr},
    {Field::Instance, "instance", FieldKind::Instance, true,
     "The BRAM's hierarchical path in a simulation ('.' or '/' between scopes)", nullptr, nullptr,
     nullptr},
};

// The field names by Field, for the index.
constexpr std::array<const char*, kFieldCount> fieldNames() {
    // The braces initialise the array, which a constexpr function needs before C++20.
    std::array<const char*, kFieldCount> names{};
    for (int i = 0; i < kFieldCount; ++i)
        names[static_cast<std::size_t>(i)] = kFields[i].name;
    return names;
}
// Has static storage, so the pointer handed to the field index below stays valid. The position of
// a name equals its Field value, which lets a search result be cast back to Field.
constexpr std::array<const char*, kFieldCount> kFieldNames = fieldNames();

// A decimal number that fills the whole text ("+" allowed, no inf or nan).
bool parseNumber(std::string_view text, double& value) {
    // std::from_chars does not take a leading '+', so it is removed by hand.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // std::from_chars ignores the locale and does not skip blanks. Comparing `end` refuses
    // trailing characters as in "12x", and isfinite refuses "inf" and "nan", which from_chars
    // itself would take.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// "did you mean 'RAMB36'? " for a near name of `index`, else "".
std::string suggestion(std::string_view text, const NameIndex& index) {
    // The loop relies on the index giving an empty name after its last entry; that is its only
    // stop condition.
    std::vector<std::string_view> names;
    for (int i = 0; *index.name(i) != '\0'; ++i)
        names.emplace_back(index.name(i));
    const std::string nearest = nearestName(text, names);
    return nearest.empty() ? std::string() : "did you mean '" + nearest + "'? ";
}

std::string_view trimmed(std::string_view text) { return TessarelText::trimSpacesAndTabs(text); }

// A clock in MHz, or with the unit a spreadsheet writes ("200MHz", "1.2
// GHz", "500 kHz"); a rate as a fraction or a percentage ("50%").
bool parseQuantity(std::string_view text, FieldKind kind, double& value) {
    // Blanks are tested for first, so that the trimming call is made only for the cells that need
    // it. The empty test must come first, as front and back need a character.
    if (!text.empty() &&
        (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t'))
        text = trimmed(text);
    double scale = 1.0;
    // Most cells are plain numbers: units only when the text ends in one.
    const char last = text.empty() ? '\0' : text.back();
    // Every unit ends in 'z', so one character rules out the unit search for plain numbers.
    if (kind == FieldKind::ClockMhz && (last == 'z' || last == 'Z')) {
        // "hz" has to stay last because it is also the end of the other three. Tried first, it
        // would turn "200MHz" into "200M", which is not a number.
        static constexpr struct {
            const char* unit;
            double toMhz;
        } kUnits[] = {{"ghz", 1e3}, {"mhz", 1.0}, {"khz", 1e-3}, {"hz", 1e-6}};
        for (const auto& unit : kUnits) {
            if (TessarelText::endsWithIgnoringCase(text, unit.unit)) {
                // Trimmed again for a blank before the unit: "1.2 GHz" leaves "1.2 ", then "1.2",
                // and the scale of 1000 makes it 1200 MHz.
                text = trimmed(
                    text.substr(0, text.size() - std::char_traits<char>::length(unit.unit)));
                scale = unit.toMhz;
                break;
            }
        }
    } else if (kind == FieldKind::Fraction && last == '%') {
        // "50%" becomes 50 x 0.01 = 0.5. A '%' after a clock is not removed, so it fails as a
        // number below.
        text = trimmed(text.substr(0, text.size() - 1));
        scale = 0.01;
    }
    // A unit alone, such as "MHz", leaves an empty text here and is refused.
    if (!parseNumber(text, value))
        return false;
    value *= scale;
    // Checked again after scaling, since a finite number can overflow: 1e308 with the unit GHz
    // becomes infinite. The sign is left for setReal to judge.
    return std::isfinite(value);
}

// A whole number that fills the whole text; `value` saturates far outside
// every accepted range so that the caller can say "too large".
enum class IntText { Ok, Negative, NotWhole };
// Blanks are not skipped here, so " 12" is NotWhole, as are "1.5" and "1e3". `value` is written
// only for Ok and Negative.
IntText parseInteger(std::string_view text, std::int64_t& value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Catches an empty text as well as a sign with no digits after it.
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
    // "-0" counts as Ok with the value 0; "-5" is Negative with the value -5.
    return negative && magnitude != 0 ? IntText::Negative : IntText::Ok;
}

// A whole double as an integer, saturated far outside every accepted range.
std::int64_t saturatedInteger(double value) {
    // The limit lies below 2^63, about 9.22e18, so the casts are defined; casting a double outside
    // the integer's range is not. NaN would pass both comparisons, so callers must have found the
    // value whole first.
    constexpr double kLimit = 4e18;
    if (value > kLimit)
        return static_cast<std::int64_t>(kLimit);
    if (value < -kLimit)
        return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(value);
}

// Accepts 0 up to kMaxCount and leaves the row alone otherwise. `shown` is the value as the
// message quotes it. The limit is spelled out in the message text, so it must be edited together
// with kMaxCount.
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

// For fields of kind Width only: the table has a null `bits` pointer for the others, and writing
// through it is undefined.
bool setWidth(BramRow& row, Field field, std::int64_t width, std::string_view shown,
              std::string& error) {
    // The upper bound is that of the 32-bit member, so the cast below cannot lose anything.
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
    // The field must have a `real` pointer, that is, be a clock or a fraction. NaN is not caught
    // by the comparison below, so callers pass finite values.
    const FieldInfo& info = fieldInfo(field);
    if (value < 0.0) {
        error = std::string(info.name) + " " + quoteForMessage(shown) + " is negative";
        return false;
    }
    row.*info.real = value;
    return true;
}

// The field index, made when the library is loaded (no first-use check per
// call), like the vocabulary's (VocabularyNames.cpp).
const NameIndex kFieldIndex(kFieldNames.data(), kFieldNames.size(), true);  // letter case ignored

// The longest header text that is spelled out as a field name.
constexpr std::size_t kMaxHeaderName = 48;

}  // namespace

// A plain index without a range check: the argument must be a valid Field, and entry i of the
// table must describe Field i.
const FieldInfo& fieldInfo(Field field) { return kFields[static_cast<int>(field)]; }

// Blanks at both ends are ignored, as is letter case through the index. Words must be joined as in
// the table; findColumn is the more lenient search.
std::optional<Field> findField(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    // The index answers with a negative number when there is no such name.
    const int value = kFieldIndex.find(name);
    return value < 0 ? std::nullopt : std::optional(static_cast<Field>(value));
}

// Tries three readings in turn: the exact field name, the whole header with its words joined by
// '_', and the header without its last bracketed part. The exact name goes first as the common and
// cheapest case.
std::optional<Field> findColumn(std::string_view name) {
    if (const std::optional<Field> field = findField(name))
        return field;
    name = trimmed(name);
    // Keeps the buffer below from overflowing. A '_' is written only in place of at least one
    // skipped character, so the spelled name is never longer than the header.
    if (name.size() > kMaxHeaderName)
        return std::nullopt;
    // A header as people write it: "Clock A (MHz)" is clock_a_mhz, "Width
    // (bits)" is width; blanks and '-' between words stand for '_'.
    char spelled[kMaxHeaderName];
    std::size_t size = 0;
    bool gap = false;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '-' || c == '_' || c == '(' || c == ')') {
            // A separator is only remembered here and written before the next letter. Runs of
            // separators thus give one '_', and none appears at the start or the end: "Clock A
            // (MHz)" becomes "Clock_A_MHz".
            gap = size > 0;
            continue;
        }
        if (gap)
            spelled[size++] = '_';
        gap = false;
        spelled[size++] = c;
    }
    // The index ignores letter case, so "Clock_A_MHz" is found as clock_a_mhz.
    const int value = kFieldIndex.find(std::string_view(spelled, size));
    if (value >= 0)
        return static_cast<Field>(value);
    // "Width (bits)" was spelled "Width_bits", which is no field, so the bracket is cut off and
    // "Width " is searched again. Each repeat has a shorter text, so the recursion ends.
    const std::size_t open = name.rfind('(');
    if (open != std::string_view::npos && name.back() == ')')
        return findColumn(name.substr(0, open));
    return std::nullopt;
}

// `what` is the noun for the message and is made plural with a plain "s". The full list of names
// is given only when no near name was found, which keeps the message short otherwise.
std::string unknownFieldMessage(std::string_view what, std::string_view name) {
    std::vector<std::string_view> names;
    for (const FieldInfo& info : kFields)
        names.emplace_back(info.name);
    const std::string hint = didYouMean(name, names);
    std::string message = "unknown " + std::string(what) + " " + quoteForMessage(name);
    return message +
           (hint.empty() ? " (" + std::string(what) + "s: " + fieldNameList() + ")" : hint);
}

// Whether `name` spells `key` with its words apart: letter case, blanks, '-'
// and '_' aside, so that the Python module's "total_w" and "port_a_w" are
// "totalW" and "portAW".
bool spellsKey(std::string_view name, std::string_view key) {
    // `k` is the position in the key and moves only on a match. For "total_w" against "totalW" the
    // '_' is skipped and k ends at 6, the length of the key.
    std::size_t k = 0;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '-' || c == '_')
            continue;
        // The length test comes first, so that a name longer than the key does not read past its
        // end.
        if (k == key.size() || TessarelText::lowerAscii(c) != TessarelText::lowerAscii(key[k]))
            return false;
        ++k;
    }
    // Refuses a name that is only the start of the key, such as "total" for "totalW".
    return k == key.size();
}

bool isResultName(std::string_view name) {
    for (const std::string_view result : keys::kResultKeys) {
        if (spellsKey(name, result))
            return true;
    }
    return false;
}

// Read from the model's own defaults, so that the help text follows them. Fields without a numeric
// default give 0.0, which is a filler and not a default.
double defaultReal(Field field) {
    const Tessarel::BramModelDefaults& model = Tessarel::kBramModelDefaults;
    switch (field) {
        case Field::ClockAMhz:
        case Field::ClockBMhz:
            return model.clockMhz;
        case Field::EnableA:
        case Field::EnableB:
            return model.enableRate;
        case Field::WriteRateA:
        case Field::WriteRateB:
            return model.writeRate;
        case Field::Toggle:
            return model.toggleRate;
        default:
            return 0.0;
    }
}

// Copies one field as it stands: an optional value that is unset in `from` becomes unset in `to`
// as well. A new FieldKind needs a case here, or copying such a field would silently do nothing.
void copyField(const BramRow& from, BramRow& to, Field field) {
    const FieldInfo& info = fieldInfo(field);
    switch (info.kind) {
        case FieldKind::Text:
            to.name = from.name;
            return;
        case FieldKind::Part:
            to.part = from.part;
            return;
        case FieldKind::Vccint:
            to.vccint = from.vccint;
            return;
        case FieldKind::Instance:
            to.instance = from.instance;
            return;
        case FieldKind::Count:
            to.count = from.count;
            return;
        case FieldKind::Mode:
            to.mode = from.mode;
            return;
        case FieldKind::Ecc:
            to.ecc = from.ecc;
            return;
        case FieldKind::Width:
            // Port fields of one kind share a case; the member pointer in the table picks the
            // right one in both rows.
            to.*info.bits = from.*info.bits;
            return;
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            to.*info.real = from.*info.real;
            return;
        case FieldKind::WriteMode:
            to.*info.writeMode = from.*info.writeMode;
            return;
    }
}

const std::string& fieldNameList() {
    // Built on the first call and then kept, so the returned reference stays valid. C++ makes this
    // initialisation safe when several threads call at once.
    static const std::string list = [] {
        std::string names;
        for (const FieldInfo& info : kFields) {
            if (!names.empty())
                names += ", ";
            names += info.name;
        }
        return names;
    }();
    return list;
}

std::string fieldHelp(Field field) {
    const FieldInfo& info = fieldInfo(field);
    std::string help = info.help;
    // The defaults are those of a freshly bound model.
    std::string names;
    std::string defaultName;
    // Collects what the two slots of the help text need. Kinds that reach the default case have no
    // slot in their table text.
    switch (info.kind) {
        case FieldKind::Mode:
            names = kModeNames.list(" or ");
            break;
        case FieldKind::WriteMode:
            names = kWriteModeNames.list(" or ");
            defaultName = TessarelDesign::writeModeName(Tessarel::kBramModelDefaults.writeMode);
            break;
        case FieldKind::Ecc:
            names = kEccNames.list(" or ");
            defaultName = eccName(Tessarel::kBramModelDefaults.eccMode);
            break;
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            appendNumber(defaultName, defaultReal(field));
            break;
        default:
            break;
    }
    // Each slot is replaced once, at its first occurrence. "{}" does not match inside "{default}",
    // so the order of the two replacements does not matter for the table texts.
    const std::size_t slot = help.find("{}");
    if (slot != std::string::npos)
        help.replace(slot, 2, names);
    constexpr std::string_view kDefaultSlot = "{default}";
    const std::size_t defaultSlot = help.find(kDefaultSlot);
    if (defaultSlot != std::string::npos)
        help.replace(defaultSlot, kDefaultSlot.size(), defaultName);
    return help;
}

// Uses the strict name search, so a free header spelling such as "Clock A (MHz)" is refused here
// even though findColumn knows it.
bool setFieldByName(BramRow& row, std::string_view name, std::string_view text,
                    std::string& error) {
    const std::optional<Field> field = findField(name);
    if (!field) {
        error = unknownFieldMessage("field", name);
        return false;
    }
    return setFieldFromText(row, *field, text, error);
}

std::optional<Tessarel::BRAM_MODE> parseModeName(std::string_view text) {
    // The position in the name index is cast straight to the enum, so the order of the names must
    // be that of the enumerators. The two parsers below depend on the same rule.
    const int value = kModeNames.find(text);
    return value < 0 ? std::nullopt : std::optional(static_cast<Tessarel::BRAM_MODE>(value));
}

std::optional<Tessarel::BRAM_WRITE_MODE> parseWriteModeName(std::string_view text) {
    const int value = kWriteModeNames.find(text);
    return value < 0 ? std::nullopt : std::optional(static_cast<Tessarel::BRAM_WRITE_MODE>(value));
}

std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> parseEccName(std::string_view text) {
    const int value = kEccNames.find(text);
    return value < 0 ? std::nullopt
                     : std::optional(static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(value));
}

const char* modeName(Tessarel::BRAM_MODE mode) { return kModeNames.name(mode); }

double bramSitesOf(Tessarel::BRAM_MODE mode) {
    // A shape of 2 quarters counts as 0.5 sites. Dividing by 4.0 keeps the fraction, and a mode
    // without a shape counts as one whole site.
    const Tessarel::BramModeShape* shape = Tessarel::bramModeShape(mode);
    return shape != nullptr ? shape->siteQuarters / 4.0 : 1.0;
}

const char* writeModeName(Tessarel::BRAM_WRITE_MODE mode) { return kWriteModeNames.name(mode); }

const char* eccName(Tessarel::BRAM_ECC_CONFIG_MODE mode) { return kEccNames.name(mode); }

// A member added to BramRow must be reset here too, otherwise its value carries over from one
// input line to the next.
void BramRow::reset() {
    // Member by member: a row is reset for every line that is read, and a
    // fresh BramRow assigned over it would build and free its texts each time.
    name.clear();
    // Count and mode always hold a value, so they go back to their starting ones. The optional
    // members become unset, which is different from being set to a default.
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
    toggle.reset();
    writeModeA.reset();
    writeModeB.reset();
    ecc.reset();
    part.clear();
    vccint.reset();
    instance.clear();
}

// Returns true once the value is stored. On failure the row is unchanged and `error` holds a
// message that names the field and, for most kinds, quotes the input.
bool setFieldFromText(BramRow& row, Field field, std::string_view text, std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    switch (info.kind) {
        case FieldKind::Text:
            // The label is kept exactly as given, blanks included, unlike the part below.
            row.name.assign(text.data(), text.size());
            return true;
        case FieldKind::Part: {
            // Only trimmed here; whether such a part exists is not checked at this point.
            const std::string_view part = trimmed(text);
            row.part.assign(part.data(), part.size());
            return true;
        }
        case FieldKind::Vccint: {
            VccintChoice choice;
            if (!parseVccintChoice(trimmed(text), choice, error)) {
                // The parser's message does not know the field, so the name is put in front of it.
                error = "vccint " + error;
                return false;
            }
            row.vccint = choice;
            return true;
        }
        case FieldKind::Instance: {
            // An escaped Verilog name ends at a blank: only leading blanks go.
            std::string_view path = text;
            while (!path.empty() && (path.front() == ' ' || path.front() == '\t'))
                path.remove_prefix(1);
            row.instance.assign(path.data(), path.size());
            return true;
        }
        case FieldKind::Count: {
            std::int64_t count = 0;
            // Ok says only that the text is a whole number; setCount still applies the upper
            // limit.
            switch (parseInteger(text, count)) {
                case IntText::Ok:
                    return setCount(row, count, text, error);
                case IntText::Negative:
                    error = "count " + quoteForMessage(text) + " is negative";
                    return false;
                case IntText::NotWhole:
                    break;
            }
            // The second parse only chooses the message: "2.5" is not a whole number, "abc" is not
            // a number. "2.0" is refused as text too, although the number 2.0 is accepted by
            // setFieldFromNumber.
            double real = 0.0;
            error = parseNumber(text, real)
                        ? "count " + quoteForMessage(text) + " is not a whole number"
                        : "count " + quoteForMessage(text) + " is not a number";
            return false;
        }
        case FieldKind::Mode: {
            const auto mode = parseModeName(text);
            if (!mode) {
                error = "unknown mode " + quoteForMessage(text) + " (" +
                        suggestion(text, kModeNames) + "modes: " + kModeNames.list() + ")";
                return false;
            }
            row.mode = *mode;
            return true;
        }
        case FieldKind::Width: {
            std::int64_t width = 0;
            // Negative is not singled out as it is for a count: setWidth refuses anything below 1
            // with the same wording.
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
            // Takes units and percentages but lets a minus sign through; setReal then reports the
            // value as negative.
            if (!parseQuantity(text, info.kind, value)) {
                error =
                    std::string(info.name) + " " + quoteForMessage(text) +
                    (info.kind == FieldKind::ClockMhz
                         ? " is not a number (a clock is MHz, or carries Hz, kHz, MHz or GHz)"
                         : " is not a number (a rate is a fraction, or a percentage such as 50%)");
                return false;
            }
            return setReal(row, field, value, text, error);
        }
        case FieldKind::WriteMode: {
            const auto mode = parseWriteModeName(text);
            if (!mode) {
                error = "unknown " + std::string(info.name) + " " + quoteForMessage(text) + " (" +
                        suggestion(text, kWriteModeNames) + kWriteModeNames.list() + ")";
                return false;
            }
            row.*info.writeMode = *mode;
            return true;
        }
        case FieldKind::Ecc: {
            const auto ecc = parseEccName(text);
            if (!ecc) {
                error = "unknown ecc " + quoteForMessage(text) + " (" +
                        suggestion(text, kEccNames) + kEccNames.list() + ")";
                return false;
            }
            row.ecc = *ecc;
            return true;
        }
    }
    // Every kind returns inside the switch, so this is left for a value outside the enumerators.
    return false;
}

// The counterpart of setFieldFromText for input that is already numeric. `isInteger` tells that
// the caller's value was an integer, which skips the test for a fraction.
bool setFieldFromNumber(BramRow& row, Field field, double value, bool isInteger,
                        std::string& error) {
    const FieldInfo& info = fieldInfo(field);
    // The value as a message shows it, made only for a message.
    char shownBuffer[32];
    // The returned view points into shownBuffer, so it must be used before the function returns.
    // The shortest form of a double has at most 24 characters, which fits in the 32.
    const auto shown = [&]() {
        const auto [end, ec] = std::to_chars(shownBuffer, shownBuffer + sizeof shownBuffer, value);
        return std::string_view(
            shownBuffer, ec == std::errc() ? static_cast<std::size_t>(end - shownBuffer) : 0);
    };
    // 3.0 is whole and 2.5 is not. The finite test is needed because floor leaves infinity
    // unchanged, so it would pass as whole.
    const bool whole = isInteger || (std::isfinite(value) && std::floor(value) == value);
    switch (info.kind) {
        case FieldKind::Count:
            if (!whole) {
                error = "count " + quoteForMessage(shown()) + " is not a whole number";
                return false;
            }
            // An accepted count is stored without formatting it for a message, which the call
            // below would do even on success. The bounds must therefore stay the same as in
            // setCount.
            if (const std::int64_t count = saturatedInteger(value);
                count >= 0 && count <= kMaxCount) {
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
            // The same shortcut as for the count, with the bounds of setWidth.
            if (const std::int64_t width = saturatedInteger(value);
                width >= 1 && width <= std::numeric_limits<std::int32_t>::max()) {
                row.*info.bits = static_cast<std::int32_t>(width);
                return true;
            }
            return setWidth(row, field, saturatedInteger(value), shown(), error);
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            // NaN has to be stopped here: it is neither at least 0 nor below 0, so it would slip
            // through to setReal and be stored.
            if (!std::isfinite(value)) {
                error =
                    std::string(info.name) + " " + quoteForMessage(shown()) + " is not a number";
                return false;
            }
            if (value >= 0.0) {
                row.*info.real = value;
                return true;
            }
            return setReal(row, field, value, shown(), error);
        case FieldKind::Vccint:
            if (!std::isfinite(value)) {
                error = "vccint " + quoteForMessage(shown()) + " is not a number";
                return false;
            }
            // A bare number is taken as volts.
            row.vccint = VccintChoice{VccintChoice::Kind::Volts, value};
            return true;
        case FieldKind::Text:
        case FieldKind::Part:
        case FieldKind::Instance:
        case FieldKind::Mode:
        case FieldKind::WriteMode:
        case FieldKind::Ecc:
            // These kinds want a string even when digits would do: a name "5" is accepted as text,
            // but the number 5 is refused rather than converted.
            error = std::string(info.name) + " must be a text, not the number " +
                    quoteForMessage(shown());
            return false;
    }
    return false;
}

}  // namespace TessarelDesign
