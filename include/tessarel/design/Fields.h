#pragma once

// One group of identical BRAMs as a design describes it: the row's label and
// count, the mode, and the parameters that the row gives. A parameter that the
// row omits keeps the value of a freshly bound model (see Estimator).
//
// The same names serve as CSV columns, JSON keys and, with '-' for '_', as
// options of `tessarel estimate`.

#include "tessarel/design/Export.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/Tessarel.h"

namespace TessarelDesign {

// Every named field of a row, in the order of the parameter table.
enum class Field : int {
    Name,
    Count,
    Mode,
    Width,
    WidthARead,
    WidthAWrite,
    WidthBRead,
    WidthBWrite,
    ClockAMhz,
    ClockBMhz,
    EnableA,
    EnableB,
    WriteRateA,
    WriteRateB,
    WriteModeA,
    WriteModeB,
    Toggle,
    Ecc,
};
inline constexpr int kFieldCount = 18;

enum class FieldKind { Text, Count, Mode, Width, ClockMhz, Fraction, WriteMode, Ecc };

struct FieldInfo {
    Field field;
    const char* name;  // CSV column and JSON key
    FieldKind kind;
    bool batchOnly;    // not an option of `estimate`
};

// The parameter table, indexed by Field.
TESSAREL_DESIGN_API const FieldInfo& fieldInfo(Field field);
// The field named `name` (exact, as written in the table), or none.
TESSAREL_DESIGN_API std::optional<Field> findField(std::string_view name);
// "name, count, mode, ..." for messages.
TESSAREL_DESIGN_API const std::string& fieldNameList();

// The thirteen modes, write modes and ECC configurations by name; the
// comparison ignores ASCII letter case. "NONE" names the none values.
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_MODE> parseModeName(std::string_view text);
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_WRITE_MODE> parseWriteModeName(std::string_view text);
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> parseEccName(std::string_view text);
TESSAREL_DESIGN_API const char* modeName(Tessarel::BRAM_MODE mode);  // "" outside the thirteen
TESSAREL_DESIGN_API const char* writeModeName(Tessarel::BRAM_WRITE_MODE mode);
TESSAREL_DESIGN_API const char* eccName(Tessarel::BRAM_ECC_CONFIG_MODE mode);
inline constexpr int kModeCount = 13;

// A BRAM count may not exceed this: no design holds more of one kind, and it
// keeps every sum of counts far from overflow.
inline constexpr std::int64_t kMaxCount = 1000000000;

struct TESSAREL_DESIGN_API BramRow {
    std::string name;     // empty: the reader fills in its default
    std::int64_t count = 1;
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;
    // Port widths in bits; `width` sets all four, the others override it.
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> widthARead;
    std::optional<std::int32_t> widthAWrite;
    std::optional<std::int32_t> widthBRead;
    std::optional<std::int32_t> widthBWrite;
    std::optional<double> clockAMhz;
    std::optional<double> clockBMhz;
    std::optional<double> enableA;     // fraction
    std::optional<double> enableB;     // fraction
    std::optional<double> writeRateA;  // fraction
    std::optional<double> writeRateB;  // fraction
    std::optional<Tessarel::BRAM_WRITE_MODE> writeModeA;
    std::optional<Tessarel::BRAM_WRITE_MODE> writeModeB;
    std::optional<double> toggle;      // fraction
    std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> ecc;

    // Back to "nothing given" without giving up the name's storage.
    void reset();
};

// Parses `text` as the value of `field` into `row`. On failure returns false
// and puts a message into `error` (out) such as
// "clock_a_mhz '200MHz' is not a number". Empty text is not a value: callers
// treat it as an omitted field and do not call this.
TESSAREL_DESIGN_API bool setFieldFromText(BramRow& row, Field field, std::string_view text, std::string& error);

// The same for numbers that arrive already typed (JSON).
TESSAREL_DESIGN_API bool setFieldFromNumber(BramRow& row, Field field, double value, bool isInteger,
                        std::string& error);

}  // namespace TessarelDesign
