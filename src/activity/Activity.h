#pragma once

/// @file
/// Activity from simulation: reads a waveform (VCD) or a switching-activity
/// summary (SAIF), finds each BRAM instance's port signals by a port map and
/// derives the clocks, enable, write and toggle rates of a design row
/// (docs/activity.md gives the rules). The VCD reader streams: it keeps one
/// value per tracked signal, whatever the file's length, and skips the
/// changes of every other signal without decoding them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ActivityExport.h"
#include "tessarel/design/Fields.h"

namespace TessarelActivity {

/// The signals of a BRAM's two ports, port A's five then port B's.
enum class Role : int {
    ClockA,
    EnableA,
    WriteEnableA,
    DataInA,
    DataOutA,
    ClockB,
    EnableB,
    WriteEnableB,
    DataInB,
    DataOutB
};
inline constexpr int kRoleCount = 10;
inline constexpr int kRolesPerPort = 5;

/// "clk_a", "en_a", "we_a", "din_a", "dout_a", then the same for B.
TESSAREL_ACTIVITY_API const char* roleName(Role role);
/// The role named `name` ("EN_A" too), or none.
TESSAREL_ACTIVITY_API std::optional<Role> findRole(std::string_view name);

/// Which signal under an instance plays which role. By default a role
/// matches the usual names of behavioural RAM models: for port A's clock
/// clk_a, clka, clock_a, clocka (and the same with b), en/ena/enable/ce,
/// we/wen/wea, din/di/wdata, dout/do/rdata/q, with or without '_' before the
/// port letter; letter case and a bit range are ignored.
class TESSAREL_ACTIVITY_API PortMap {
public:
    PortMap();
    /// "role=name,role=!name,...": the role's signal is `name` (in place of
    /// the defaults); '!' marks it active-low (a clock: its falling edge).
    bool assign(std::string_view list, std::string& error);
    /// A map file: one "role = name" a line, '#' starts a comment.
    bool readFile(const std::string& path, std::string& error);
    /// True when the signal `name` (as declared, bit range and letter case
    /// ignored) plays `role`.
    bool matches(Role role, std::string_view name) const;
    bool activeLow(Role role) const { return m_activeLow[static_cast<std::size_t>(role)]; }
    /// The names looked for, for messages: "clk_a" or "clk_a, clka, ...".
    std::string describe(Role role) const;

private:
    std::array<std::vector<std::string>, kRoleCount> m_names;  // lower case; empty: defaults
    std::array<bool, kRoleCount> m_activeLow{};
};

/// What one port saw over the window (VCD: counted at its clock's edges).
struct PortCounts {
    std::uint64_t risingEdges = 0;         ///< active edges of the clock in the window
    std::uint64_t enabledEdges = 0;        ///< ... with the enable active
    std::uint64_t disabledEdges = 0;       ///< ... with the enable inactive
    std::uint64_t enableUnknownEdges = 0;  ///< ... with the enable X or Z
    std::uint64_t writeEdges = 0;          ///< enabled edges with a write-enable bit active
    std::uint64_t readEdges = 0;           ///< enabled edges with every write-enable bit inactive
    std::uint64_t writeUnknownEdges = 0;   ///< enabled edges with no bit active and one X or Z
    std::uint64_t bitsCompared = 0;        ///< data bits compared between enabled edges
    std::uint64_t bitsChanged = 0;         ///< ... that differed
    std::uint64_t bitsUnknown = 0;         ///< data bits that were X or Z at either edge
};

/// The signal found for one role.
struct SignalMatch {
    bool found = false;
    std::string name;   ///< as declared
    int widthBits = 0;  ///< its declared width
};

/// The rates of one instance, none where they cannot be derived.
struct Rates {
    std::optional<double> clockAMhz, clockBMhz, enableA, enableB, writeRateA, writeRateB, toggle;
};

/// What the simulation holds for one instance of the design.
struct InstanceActivity {
    std::string path;         ///< as the design gave it
    bool scopeFound = false;  ///< the instance's scope is in the file
    std::array<SignalMatch, kRoleCount> signals;
    std::array<PortCounts, 2> ports;  ///< A, B (VCD)
    Rates rates;                      ///< derived (see deriveRates; SAIF fills them directly)
};

/// The time window to read; either end may be open.
struct TimeWindow {
    std::optional<double> fromSeconds;
    std::optional<double> toSeconds;
};
/// "10us", "1.5 ms", "200ns", "0": a time with its unit (s, ms, us, ns, ps,
/// fs); false with a message when it is not one.
TESSAREL_ACTIVITY_API bool parseTime(std::string_view text, double& seconds, std::string& error);

/// What a file gave.
struct ActivityRun {
    std::string format;            ///< "vcd" or "saif"
    std::string timeUnit;          ///< as the file gave it ("1ns"); empty: none
    double timeUnitSeconds = 0.0;  ///< 0 when the file gave none
    double fromSeconds = 0.0;      ///< the window read
    double toSeconds = 0.0;
    double lengthSeconds = 0.0;               ///< its length, less the stretches of $dumpoff
    std::vector<InstanceActivity> instances;  ///< in the order asked for
    std::vector<std::string> notes;           ///< what the reader approximated or could not use
};

/// A file that could not be read: its message names the file and line.
class TESSAREL_ACTIVITY_API ActivityError : public std::runtime_error {
public:
    ActivityError(const std::string& message, bool notWaveform)
        : std::runtime_error(message), m_notWaveform(notWaveform) {}
    /// True when the file is no waveform at all (rather than a bad one).
    bool notWaveform() const { return m_notWaveform; }

private:
    bool m_notWaveform;
};

/// Called now and then with the bytes read so far and the file's size.
using Progress = std::function<void(std::uint64_t bytesRead, std::uint64_t bytesTotal)>;

/// Reads `path` (VCD or SAIF, by its first keyword) for the `instances`
/// (hierarchical paths, '.' or '/' between scopes). Throws ActivityError.
/// A large VCD file (not a pipe) is scanned on up to `threads` threads (0:
/// every CPU this process may use; 1: one): the results, messages and
/// errors are those of one thread.
TESSAREL_ACTIVITY_API ActivityRun readActivityFile(const std::string& path,
                                                   const std::vector<std::string>& instances,
                                                   const PortMap& ports, const TimeWindow& window,
                                                   const Progress& progress = {}, int threads = 0);
/// The same for a file's text held in memory; `name` is used in messages.
TESSAREL_ACTIVITY_API ActivityRun readActivityText(std::string_view text, std::string_view name,
                                                   const std::vector<std::string>& instances,
                                                   const PortMap& ports, const TimeWindow& window);

/// The rates that the counts of `activity` give over `lengthSeconds`.
TESSAREL_ACTIVITY_API Rates deriveRates(const InstanceActivity& activity, double lengthSeconds);

/// One design field and whether the simulation gave it.
struct FieldFill {
    TessarelDesign::Field field;
    bool filled = false;
    std::string reason;  ///< why not, when not
};
/// Sets the fields of `row` that `activity` gives; the others keep their
/// value. The result lists the seven activity fields.
TESSAREL_ACTIVITY_API std::vector<FieldFill> fillRow(const InstanceActivity& activity,
                                                     TessarelDesign::BramRow& row);

}  // namespace TessarelActivity
