#pragma once

/// @file
/// The design fields: one group of identical BRAMs as a design describes it
/// (the row's label and count, the mode, and the parameters that the row
/// gives), and the one column table that names, documents and parses them.
/// A parameter that the row omits keeps the value of a freshly bound model
/// (see Estimator).
///
/// The same names serve as CSV columns, JSON keys and, with '-' for '_', as
/// options of `tessarel estimate` ("clock_a_mhz" is --clock-a-mhz). Front
/// ends that take named parameters (a script, a sweep) look a field up with
/// findField() and give it text with setFieldFromText(): the messages are the
/// program's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/Tessarel.h"
#include "tessarel/design/Export.h"

namespace TessarelDesign {

/// Every named field of a row, in the order of the column table.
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
    Part,      ///< a board: the row's own part; empty for the run's part
    Vccint,    ///< the Vccint of the row's part; none: the run's rules
    Instance,  ///< the BRAM's hierarchical path in a simulation; empty for none
};
/// The number of named fields: Instance is the last.
inline constexpr int kFieldCount = 21;

/// What a field holds, and so how its text is parsed and checked.
enum class FieldKind {
    Text,
    Count,
    Mode,
    Width,
    ClockMhz,
    Fraction,
    WriteMode,
    Ecc,
    Part,
    Vccint,
    Instance
};

/// A Vccint: a value in V, or the part's minimum, maximum or default.
struct VccintChoice {
    /// What the choice is: `volts`, or the part's minimum, maximum or default.
    enum class Kind {
        Volts,
        Min,
        Max,
        Default
    } kind = Kind::Default;  ///< the choice; Default when none was made
    double volts = 0.0;      ///< V, for Kind::Volts
};

/// The number of BRAM modes: FIFO is the last enumerator.
inline constexpr int kModeCount = Tessarel::FIFO + 1;

/// A BRAM count may not exceed this: no design holds more of one kind, and it
/// keeps every sum of counts far from overflow.
inline constexpr std::int64_t kMaxCount = 1000000000;

/// One group of identical BRAMs: its label, count and mode, and the
/// parameters that the design gives (an empty optional: omitted).
struct TESSAREL_DESIGN_API BramRow {
    std::string name;                            ///< empty: the reader fills in its default
    std::int64_t count = 1;                      ///< identical BRAMs
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the mode
    /// Port widths in bits; `width` sets all four, the others override it.
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> widthARead;               ///< bits, port A's read width
    std::optional<std::int32_t> widthAWrite;              ///< bits, port A's write width
    std::optional<std::int32_t> widthBRead;               ///< bits, port B's read width
    std::optional<std::int32_t> widthBWrite;              ///< bits, port B's write width
    std::optional<double> clockAMhz;                      ///< MHz, port A's clock
    std::optional<double> clockBMhz;                      ///< MHz, port B's clock
    std::optional<double> enableA;                        ///< port A's enable rate, fraction
    std::optional<double> enableB;                        ///< port B's enable rate, fraction
    std::optional<double> writeRateA;                     ///< port A's write rate, fraction
    std::optional<double> writeRateB;                     ///< port B's write rate, fraction
    std::optional<Tessarel::BRAM_WRITE_MODE> writeModeA;  ///< port A's write mode
    std::optional<Tessarel::BRAM_WRITE_MODE> writeModeB;  ///< port B's write mode
    std::optional<double> toggle;                         ///< toggle rate, fraction
    std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> ecc;    ///< the ECC configuration
    std::string part;  ///< a board: the row's own part; empty: the run's part
    /// The Vccint of the row's part (every row of a part gives the same);
    /// none: the run's rules choose it.
    std::optional<VccintChoice> vccint;
    /// The BRAM's place in a simulation ("tb.dut.ram0", '.' or '/' between
    /// the scopes); empty: none. It takes no part in the estimate.
    std::string instance;

    /// Back to "nothing given" (count 1, mode RAMB9) without giving up the
    /// name's storage.
    void reset();
};

/// One column of the table. Exactly one member pointer is set for the kinds
/// Width, ClockMhz/Fraction, WriteMode; Text, Count, Mode and Ecc have their
/// own members of BramRow (name, count, mode, ecc).
struct FieldInfo {
    Field field;       ///< the field this column describes
    const char* name;  ///< CSV column, JSON key, option name with '-' for '_'
    FieldKind kind;    ///< how its text is parsed
    bool batchOnly;    ///< a design's column, not an option of `estimate`
    /// Help text; "{}" stands for the names the field accepts ("A, B or C"),
    /// "{default}" for the name of the value that an omitted field keeps.
    const char* help;
    std::optional<std::int32_t> BramRow::*bits;  ///< the member of a Width field
    std::optional<double> BramRow::*real;        ///< the member of a ClockMhz or Fraction field
    std::optional<Tessarel::BRAM_WRITE_MODE> BramRow::*
        writeMode;  ///< the member of a WriteMode field
};

/// The column table, indexed by Field.
TESSAREL_DESIGN_API const FieldInfo& fieldInfo(Field field);
/// The field named `name`, ASCII letter case and surrounding blanks ignored
/// (" Clock_A_MHz " is clock_a_mhz), or none.
TESSAREL_DESIGN_API std::optional<Field> findField(std::string_view name);
/// The field of a workbook's column header: findField(),
/// or else the header as people write it, blanks and '-' between words
/// standing for '_' and a unit in brackets at the end part of the name when
/// the field's name ends with it ("Clock A (MHz)" is clock_a_mhz) and left
/// out otherwise ("Width (bits)" is width).
TESSAREL_DESIGN_API std::optional<Field> findColumn(std::string_view name);
/// "unknown column 'clk_a_mhz' (did you mean 'clock_a_mhz'?)", or with the
/// list of fields when no name is near; `what` is "column", "key", "field".
TESSAREL_DESIGN_API std::string unknownFieldMessage(std::string_view what, std::string_view name);
/// True for the names of the result columns and keys that the outputs write
/// beside the inputs ("line", "powerW", "totalW", ...): a design that is an
/// earlier output reads back without them.
TESSAREL_DESIGN_API bool isResultName(std::string_view name);
/// The value the model takes for a clock or rate that a row omits (0 MHz,
/// rates 0.5); 0 for other fields.
TESSAREL_DESIGN_API double defaultReal(Field field);
/// Copies one field's value (given or not) from `from` to `to`.
TESSAREL_DESIGN_API void copyField(const BramRow& from, BramRow& to, Field field);
/// "name, count, mode, ..." for messages.
TESSAREL_DESIGN_API const std::string& fieldNameList();
/// The field's help text with its accepted names filled in, e.g. "Port A
/// write mode: READ_FIRST, WRITE_FIRST, NO_CHANGE or NONE (default
/// WRITE_FIRST)".
TESSAREL_DESIGN_API std::string fieldHelp(Field field);

/// The thirteen modes, write modes and ECC configurations by name; the
/// comparison ignores ASCII letter case. "NONE" names the none values.
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_MODE> parseModeName(std::string_view text);
/// A write mode by name (READ_FIRST, WRITE_FIRST, NO_CHANGE or NONE), or none.
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_WRITE_MODE> parseWriteModeName(
    std::string_view text);
/// An ECC configuration by name (BRAM_ECC, ..., or NONE), or none.
TESSAREL_DESIGN_API std::optional<Tessarel::BRAM_ECC_CONFIG_MODE> parseEccName(
    std::string_view text);
TESSAREL_DESIGN_API const char* modeName(Tessarel::BRAM_MODE mode);  ///< "" outside the thirteen
/// The 36-kbit BRAM sites one BRAM of `mode` occupies: 0.5 for the 18-kbit
/// modes, 0.25 for RAMB9, 2 for the 72-bit cascade, 1 for the others
/// (FIFO36_72 is one 36-kbit block at 72 bits).
TESSAREL_DESIGN_API double bramSitesOf(Tessarel::BRAM_MODE mode);
/// "READ_FIRST", "WRITE_FIRST", "NO_CHANGE", "NONE" for the none value, ""
/// outside the enumeration.
TESSAREL_DESIGN_API const char* writeModeName(Tessarel::BRAM_WRITE_MODE mode);
/// "BRAM_ECC", ..., "BRAM_ECC_SCRUB", "NONE" for the none value, "" outside the enumeration.
TESSAREL_DESIGN_API const char* eccName(Tessarel::BRAM_ECC_CONFIG_MODE mode);

/// Parses `text` as the value of `field` into `row`. On failure returns false
/// and puts a message into `error` (out) such as
/// "clock_a_mhz 'fast' is not a number". Clocks may carry a unit (Hz, kHz,
/// MHz, GHz: "200MHz", "1.2 GHz"), rates may be percentages ("50%"). Empty text is not a value:
/// callers treat it as an omitted field and do not call this.
TESSAREL_DESIGN_API bool setFieldFromText(BramRow& row, Field field, std::string_view text,
                                          std::string& error);

/// The same for numbers that arrive already typed (JSON, a script).
TESSAREL_DESIGN_API bool setFieldFromNumber(BramRow& row, Field field, double value, bool isInteger,
                                            std::string& error);

/// By the field's name: "unknown field 'x' (fields: name, count, ...)" when
/// no field has it.
TESSAREL_DESIGN_API bool setFieldByName(BramRow& row, std::string_view name, std::string_view text,
                                        std::string& error);

}  // namespace TessarelDesign
