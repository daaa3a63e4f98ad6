#pragma once

// Every message text that the library prints, in one place. The texts are
// defined exactly as they stand, letter for letter, odd spacing and
// spellings included: hosts and their tests match them. Do not correct them.
// Texts with conversions are printf formats; report() checks their
// arguments at compile time.

namespace TessarelImpl::text {

// --- Environment -----------------------------------------------------------
inline constexpr char kNullPartName[] = "ERROR: NULL part name %s.\n";
inline constexpr char kIncorrectPartName[] =
    "ERROR: creating the device handler. Incorrect part name %s.\n";
// One message of two lines: the range, then the fallback.
inline constexpr char kVccintOutOfRange[] =
    "WARNING: Vccint value must be between %f - %f\nSetting it to the device default of %f V.\n";

// --- Capacitance table -----------------------------------------------------
inline constexpr char kLegacyCountsMissing[] =
    "Debug: BRAMCapTable: can't find acd values for m_numRows or m_numCols\n";
// The one message without a line end; defined so.
inline constexpr char kMissingCapMap[] = "ERROR: Missing BRAMCapMap!";
inline constexpr char kConfigModeNotFound[] =
    "ERROR: Config Mode %s is not found in the cap Table\n";
inline constexpr char kWidthAboveOnlyWidth[] =
    "ERROR: Invalid BRAM width %d for the mode %s. it should be less than or equal to %d.\n";
inline constexpr char kWidthNotConfigured[] =
    "ERROR: Invalid BRAM width %d for the mode %s. Configured Widths are %s.\n";

// --- BRAM model: binding and setters ---------------------------------------
inline constexpr char kNullEnvironment[] = "Error: Power environment is NULL\n";
inline constexpr char kForeignEnvironment[] = "Error: Power environment is not a PowerEnvImp\n";
// "ot initialized" (not "not") is the defined text, kept on purpose; the
// calculation's own check prints kTableNotInitialized with "not".
inline constexpr char kTableOtInitialized[] =
    "Internal:  Bram Capacitance Table is ot initialized!!!\n";
// "Environmen" is the defined text, kept on purpose.
inline constexpr char kEnvironmentNotInitialized[] =
    "Internal:  Power Environmen is not initialized!!!\n";
inline constexpr char kWidthSetToDefault[] = "Warning: Setting it to mode default of %d.\n";
inline constexpr char kInvalidModeNamed[] = "Error:  Invalid bram Mode %s\n";
// "eumerator" and the space before the line end are the defined text, kept
// on purpose.
inline constexpr char kInvalidModeEnumerator[] = "Error: Invalid BRAM mode eumerator \n";
// The rate warnings differ in their punctuation ("Warning." / "Warning:  ")
// and port A's write-rate text has "the" where port B's has not: defined so.
inline constexpr char kToggleRateAboveOne[] =
    "Warning. Can not set toggle rate to greater than 1.0\n";
inline constexpr char kEnableRateAboveOne[] =
    "Warning:  Can not set enable rate to greater than 1.0\n";
inline constexpr char kPortAWriteRateAboveOne[] =
    "Warning:  Can not set the write rate to greater than 1.0\n";
inline constexpr char kPortBWriteRateAboveOne[] =
    "Warning:  Can not set write rate to greater than 1.0\n";

// --- BRAM model: calculation -----------------------------------------------
inline constexpr char kNullPowerEnvPointer[] = "Internal: NULL power env pointer\n";
inline constexpr char kTableNotInitialized[] =
    "Internal:  Bram Capacitance Table is not initialized!!!\n";
inline constexpr char kInvalidMode[] = "Error:  Invalid bram Mode.\n";

// --- BRAM model: report (print) --------------------------------------------
inline constexpr char kReportBramMode[] = "Bram Mode:   %s\n";
inline constexpr char kReportVccint[] = "Vccint %f\n";
inline constexpr char kReportToggleRate[] = "Toggle Rate  %f\n";
inline constexpr char kReportClockA[] = "Clock FreqA  %f MHz\n";
inline constexpr char kReportEnableRateA[] = "Enable RateA %f\n";
inline constexpr char kReportReadWidthA[] = "Read Bit WidthA   %d\n";
inline constexpr char kReportWriteWidthA[] = "Write Bit WidthA   %d\n";
inline constexpr char kReportWriteModeA[] = "Write ModeA  %s\n";
inline constexpr char kReportWriteRateA[] = "Write RateA  %f\n";
inline constexpr char kReportClockB[] = "Clock FreqB  %f MHz\n";
inline constexpr char kReportEnableRateB[] = "Enable RateB %f\n";
inline constexpr char kReportReadWidthB[] = "Read Bit WidthB   %d\n";
inline constexpr char kReportWriteWidthB[] = "Write Bit WidthB   %d\n";
inline constexpr char kReportWriteModeB[] = "Write ModeB  %s\n";
inline constexpr char kReportWriteRateB[] = "Write RateB  %f\n";
inline constexpr char kReportEccMode[] = "Ecc Config Mode %s\n";
// Labelled "current", but these lines hold powers in watts: defined so.
inline constexpr char kReportPortAPower[] = "PortA current %f W\n";
inline constexpr char kReportPortBPower[] = "PortB current %f W\n";
inline constexpr char kReportRoutingPower[] = "Routing Power %f W\n";
inline constexpr char kReportPortPowerSum[] = "Total Port Current %f\n";
inline constexpr char kReportVccintRow[] = "VCCINT:  %f W    %f W\n";
inline constexpr char kReportEnd[] = "***************************\n";

}  // namespace TessarelImpl::text
