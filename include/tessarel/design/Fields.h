#pragma once

// The design fields: one group of identical BRAMs as a design describes it
// (the row's label and count, the mode, and the parameters that the row
// gives), and the one column table that names, documents and parses them.
// A parameter that the row omits keeps the value of a freshly bound model
// (see Estimator).
//
// The same names serve as CSV columns, JSON keys and, with '-' for '_', as
// options of `tessarel estimate` ("clock_a_mhz" is --clock-a-mhz). Front
// ends that take named parameters (a script, a sweep) look a field up with
// findField() and give it text with setFieldFromText(): the messages are the
// program's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/Tessarel.h"
#include "tessarel/design/Export.h"

namespace TessarelDesign {

// Every named field of a row, in the order of the column table.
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

// What a field holds, and so how its text is parsed and checked.
enum class FieldKind { Text, Count, Mode, Width, ClockMhz, Fraction, WriteMode, Ecc };

// The number of BRAM modes: FIFO is the last enumerator.
inline constexpr int kModeCount = Tessarel::FIFO + 1;

// A BRAM count may not exceed this: no design holds more of one kind, and it
// keeps every sum of counts far from overflow.
inline constexpr std::int64_t kMaxCount = 1000000000;

struct TESSAREL_DESIGN_API BramRow {
    std::string name;  // empty: the reader fills in its default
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
    std::optional<double> toggle;  // fraction
    std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> ecc;

    // Back to "nothing given" (count 1, mode RAMB9) without giving up the
    // name's storage.
    void reset();
};

// One column of the table. Exactly one member pointer is set for the kinds
// Width, ClockMhz/Fraction, WriteMode; Text, Count, Mode and Ecc have their
// own members of BramRow (name, count, mode, ecc).
struct FieldInfo {
    Field field;
    const char* name;  // CSV column, JSON key, option name with '-' for '_'
    FieldKind kind;
    bool batchOnly;  // a design's column, not an option of `estimate`
    // Help text; "{}" stands for the names the field accepts ("A, B or C"),
    // "{default}" for the name of the value that an omitted field keeps.
    const char* help;
    std::optional<std::int32_t> BramRow::*bits;
    std::optional<double> BramRow::*real;
    std::optional<Tessarel::BRAM_WRITE_MODE> BramRow::*writeMode;
};

// The column table, indexed by Field.
TESSAREL_DESIGN_API const FieldInfo& fieldInfo(Field field);
// The field named `name` (exact, as written in the table), or none.
TESSAREL_DESIGN_API std::optional<Field> findField(std::string_view name);
// "name, count, mode, ..." for messages.
TESSAREL_DESIGN_API const std::string& fieldNameList();
// The field's help text with its accepted names filled in, e.g. "Port A
// write mode: READ_FIRST, WRITE_FIRST, NO_CHANGE or NONE (default
// WRITE_FIRST)".
TESSAREL_DESIGN_API std::string fieldHelp(Field field);

// The thirteen modes, write modes and ECC configurations by name; the
// comparison ignores ASCII letter case. "NONE" names the none values.
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_MODE> parseModeName(std::string_view text);
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_WRITE_MODE> parseWriteModeName(
    std::string_view text);
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> parseEccName(
    std::string_view text);
TESSAREL_DESIGN_API const char* modeName(Tessarel::BRAM_MODE mode);  // "" outside the thirteen
TESSAREL_DESIGN_API const char* writeModeName(Tessarel::BRAM_WRITE_MODE mode);
TESSAREL_DESIGN_API const char* eccName(Tessarel::BRAM_ECC_CONFIG_MODE mode);

// Parses `text` as the value of `field` into `row`. On failure returns false
// and puts a message into `error` (out) such as
// "clock_a_mhz '200MHz' is not a number". Empty text is not a value: callers
// treat it as an omitted field and do not call this.
TESSAREL_DESIGN_API bool setFieldFromText(BramRow& row, Field field, std::string_view text,
                                          std::string& error);

// The same for numbers that arrive already typed (JSON, a script).
TESSAREL_DESIGN_API bool setFieldFromNumber(BramRow& row, Field field, double value, bool isInteger,
                                            std::string& error);

// By the field's name: "unknown field 'x' (fields: name, count, ...)" when
// no field has it.
TESSAREL_DESIGN_API bool setFieldByName(BramRow& row, std::string_view name, std::string_view text,
                                        std::string& error);

}  // namespace TessarelDesign
