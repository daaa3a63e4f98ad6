#pragma once

/// @file
/// libTessarel: power estimate of one block-RAM (BRAM) primitive of a
/// programmable-logic part. A host creates a power environment, names the
/// part, creates BRAM models, binds them to the environment, sets their
/// parameters and asks for the power. This is the only header a host needs.
///
/// Ownership: the host owns every object that a factory returns and deletes
/// it through the interface pointer. A model refers to the environment that
/// it is bound to and never deletes it; the environment must outlive the
/// models bound to it.
///
/// Threads: the library starts no threads. Independent environments and
/// models may be used from different threads at once; models on several
/// threads may share one environment read-only while no thread changes it;
/// one object is used by one thread at a time. Messages reach the handler on
/// the thread that raised them; Tessarel::ScopedMessageCapture keeps one
/// thread's messages apart. The full contract stands beside
/// ScopedMessageCapture in this header.
///
/// Messages: problems are reported as the setters' `false` results and as
/// message lines (each starting with a severity word such as "ERROR:" or
/// "Warning:"), written to standard output or to the handler given to
/// Tessarel::setMessageHandler. The library throws no exceptions of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tessarel/Export.h"
#include "tessarel/Version.h"

/// Helpers of the library and of the device database; hosts only see names.
class BRAMCapTable;
class Power_DeviceKey;
class DevicePart;

namespace TessarelImpl {

/// The state that the implementation classes keep besides the members of
/// their published layout (kept lookups, family flags, table serial, ...).
/// It lives in fixed storage inside the object, constructed, copied and
/// destroyed by the library alone, so that its contents can change without
/// changing any installed header or the size of a class. Hosts never touch it.
template <typename State, std::size_t SizeBytes>
class OpaqueState {
public:
    OpaqueState();
    OpaqueState(const OpaqueState& other);
    OpaqueState& operator=(const OpaqueState& other);
    ~OpaqueState();

    /// Defined inside the library only.
    State& get() noexcept;
    const State& get() const noexcept;

private:
    alignas(16) unsigned char m_bytes[SizeBytes];
};

struct EnvState;
struct ModelState;
class EnvAccess;
class ModelAccess;

}  // namespace TessarelImpl

/// The enumerations, the parameter record and the functions of libTessarel.
namespace Tessarel {

/// BRAM primitive and its configuration. The fixed underlying type makes
/// out-of-range values (which the setters refuse) well defined.
enum BRAM_MODE : int {
    RAMB9 = 0,      ///< 9-kbit block RAM
    RAMB18 = 1,     ///< 18-kbit block RAM
    RAMB18_36 = 2,  ///< 18-kbit half of a 36-kbit block RAM
    RAMB36 = 3,     ///< 36-kbit block RAM
    RAMB18SDP = 4,  ///< 18-kbit block RAM, simple dual-port
    RAMB36SDP = 5,  ///< 36-kbit block RAM, simple dual-port
    FIFO18 = 6,     ///< 18-kbit FIFO
    FIFO36 = 7,     ///< 36-kbit FIFO
    FIFO18_36 = 8,  ///< 18-kbit FIFO, 36 bits wide
    FIFO36_72 = 9,  ///< 36-kbit FIFO, 72 bits wide
    CASC = 10,      ///< two block RAMs in cascade
    BRAM = 11,      ///< block RAM of a family without size variants
    FIFO = 12       ///< FIFO of a family without size variants
};

/// Write mode of one port.
enum BRAM_WRITE_MODE : int {
    READ_FIRST = 0,      ///< a write first reads the old data to the output
    WRITE_FIRST = 1,     ///< a write passes the new data to the output
    NO_CHANGE = 2,       ///< a write leaves the output as it was
    WRITE_MODE_NONE = 3  ///< no write mode (the port does not write)
};

/// Error-correction configuration.
enum BRAM_ECC_CONFIG_MODE : int {
    BRAM_ECC = 0,        ///< error correction, encoder and decoder
    BRAM_ECC_ENC = 1,    ///< encoder only
    BRAM_ECC_DEC = 2,    ///< decoder only
    BRAM_ECC_SCRUB = 3,  ///< error correction with scrubbing
    BRAM_ECC_NONE = 4    ///< no error correction
};

/// Every parameter of one BRAM instance, accepted whole by
/// PowerBram_ModelIntf::setBramParameters. Hosts fill it field by field; the
/// order and widths of the fields are part of the binary interface.
struct BRAM_PARAMETERS {
    std::int32_t portAReadBitWidth;      ///< bits
    std::int32_t portAWriteBitWidth;     ///< bits
    std::int32_t portBReadBitWidth;      ///< bits
    std::int32_t portBWriteBitWidth;     ///< bits
    double toggleRate;                   ///< fraction, at most 1.0
    double portAClockFreq;               ///< MHz
    double portBClockFreq;               ///< MHz
    double portAEnableRate;              ///< fraction, at most 1.0
    double portBEnableRate;              ///< fraction, at most 1.0
    double portAWriteRate;               ///< fraction, at most 1.0
    double portBWriteRate;               ///< fraction, at most 1.0
    BRAM_MODE bramMode;                  ///< applied first: the widths are checked against it
    BRAM_ECC_CONFIG_MODE eccConfigMode;  ///< ECC configuration
    BRAM_WRITE_MODE portAWriteMode;      ///< port A write mode
    BRAM_WRITE_MODE portBWriteMode;      ///< port B write mode
};

/// Receives every message text the library prints, one call per message. A
/// text usually ends in "\n"; one warning spans two lines and one error has no
/// line end. The text is valid only during the call. The handler is called on
/// the thread that raised the message, so it may be called from several
/// threads at once: a handler shared by threads does its own locking (or each
/// thread captures its own messages with ScopedMessageCapture).
using MessageHandler = void (*)(const char* text, void* context);

/// Every term of one BRAM power calculation (tessarel/PowerTerms.h).
struct BramPowerTerms;

/// Sends the library's messages to `handler` instead of standard output; a
/// null handler restores standard output. Process-wide, and safe to call while
/// other threads raise messages: the handler and its context are installed as
/// one, so no message ever reaches one handler with another's context. A
/// message raised while the handler changes may still reach the previous
/// pair; a context must stay valid until no thread can be raising messages
/// with it. Device-database diagnostics are not affected.
TESSAREL_API void setMessageHandler(MessageHandler handler, void* context) noexcept;

/// While it lives, the messages that the current thread raises go to `handler`
/// with `context` (and to nothing else), whatever setMessageHandler installed;
/// other threads are not affected. For hosts that estimate on several threads
/// and want each message with the row that raised it. Captures nest: the
/// innermost one of a thread serves, and its end restores the one around it.
/// A null handler sends the thread's messages the process-wide way while it
/// lives. Make and end it on the same thread (as a local variable does).
class TESSAREL_API ScopedMessageCapture {
public:
    /// Starts capturing the calling thread's messages into `handler` with `context`.
    ScopedMessageCapture(MessageHandler handler, void* context) noexcept;
    ~ScopedMessageCapture();  ///< restores the capture around this one
    ScopedMessageCapture(const ScopedMessageCapture&) = delete;
    ScopedMessageCapture& operator=(const ScopedMessageCapture&) = delete;

private:
    MessageHandler m_previousHandler;  ///< the capture around this one, if any
    void* m_previousContext;
};

// Threads. The library keeps no state shared between objects apart from the
// device registry (which locks itself) and the message route above, so:
// - independent environments and models may be used from different threads
//   at once;
// - an environment with models bound to it is shared read-only while they
//   calculate: each thread may use its own models bound to one environment,
//   as long as no thread changes that environment meanwhile (setPartName,
//   setVccint, assignment or deleteAllPointers replace what the models
//   read);
// - one object (an environment or a model) is used by one thread at a time;
//   anything else, and changing a shared environment, needs the host's own
//   locking, with the models bound to it idle.

}  // namespace Tessarel

/// One row of the power breakdown.
class TESSAREL_API Power_Intf {
public:
    Power_Intf() = default;  ///< rail 0, no power
    /// A row of the rail `supplyRail` with the given powers, W.
    Power_Intf(std::int32_t supplyRail, double staticPowerW, double dynamicPowerW)
        : supply(supplyRail), staticPower(staticPowerW), dynamicPower(dynamicPowerW) {}
    Power_Intf(const Power_Intf& other) = default;   ///< copies the three fields
    Power_Intf& operator=(const Power_Intf& other);  ///< copies the three fields

    std::int32_t supply = 0;    ///< supply rail; 0 is VCCINT, the only one reported
    double staticPower = 0.0;   ///< W; the BRAM model reports 0
    double dynamicPower = 0.0;  ///< W; the BRAM model reports its total here
};

/// The power environment of one part: its core-voltage (Vccint) range,
/// default and present value, its family and its capacitance table. Made by
/// createPowerEnvIntf(); the host owns it and deletes it through this
/// interface, after the models bound to it.
class TESSAREL_API PowerEnvIntf {
public:
    PowerEnvIntf();                                      ///< holds nothing
    PowerEnvIntf(const PowerEnvIntf& other);             ///< the interface holds nothing to copy
    PowerEnvIntf& operator=(const PowerEnvIntf& other);  ///< the interface holds nothing to copy
    virtual ~PowerEnvIntf();  ///< releases everything the environment owns

    /// Chooses the present Vccint, V. True when `vccintV` lies within the
    /// part's range (bounds included); else prints "WARNING: Vccint value must
    /// be between MIN - MAX" and "Setting it to the device default of V V.",
    /// takes the part's default and returns false (NaN too). Bound models use
    /// the new value at their next calculation.
    virtual bool setVccint(double vccintV) = 0;
    /// Opens the part `partName` (ASCII letter case ignored) on the device
    /// path and loads its voltages and capacitance table; the present Vccint
    /// becomes the part's default. The name is copied. False, with an
    /// "ERROR:" message, for a null name (nothing changes) or a part that no
    /// device file declares (the environment then holds no part). Tables and
    /// names handed out earlier are released first.
    virtual bool setPartName(const char* partName) = 0;

    /// A new, empty environment that the caller owns and deletes; null when
    /// it cannot be allocated.
    static PowerEnvIntf* createPowerEnvIntf();
};

/// The one implementation of PowerEnvIntf. Copies share the part name, family
/// name, device key and capacitance table with their source.
class TESSAREL_API PowerEnvImp : public PowerEnvIntf {
public:
    PowerEnvImp();                                     ///< no part; what createPowerEnvIntf() makes
    PowerEnvImp(const PowerEnvImp& other);             ///< shares the part's data with `other`
    PowerEnvImp& operator=(const PowerEnvImp& other);  ///< shares the part's data with `other`
    ~PowerEnvImp() override;                           ///< releases this holder's share

    bool setVccint(double vccintV) override;
    bool setPartName(const char* partName) override;

    double getVccint() const;     ///< the present Vccint, V
    double getDefaultVccint();    ///< the part's default Vccint, V
    double getMinVccint() const;  ///< V, the lower bound of the part's range
    double getMaxVccint() const;  ///< V, the upper bound of the part's range
    /// The part's family name, owned by the environment and valid until the
    /// part changes; null before a part is set.
    const char* getFamilyName() const;
    /// The part's capacitance table, owned by the environment (and shared
    /// with its copies); null before a part is set.
    BRAMCapTable* getBRAMCapTable();
    /// Takes the minimum, maximum and default Vccint from `part`'s power
    /// manager data (values given for its speed grade first); `part` stays
    /// the caller's. Null changes nothing.
    void setVoltageDefaults(DevicePart* part);
    /// Replaces the capacitance table with one built from `key` (the
    /// library's own key on section "Power_Data"); `key` stays the caller's.
    void buildBRAMCapTable(Power_DeviceKey* key);
    /// Releases the part name, family name, device key and capacitance table;
    /// the Vccint values stay. Bound models then find no table.
    void deleteAllPointers();

private:
    friend class TessarelImpl::EnvAccess;

    double m_minVccint;      ///< V
    double m_maxVccint;      ///< V
    double m_defaultVccint;  ///< V
    double m_vccint;         ///< V
    std::shared_ptr<const std::string> m_partName;
    std::shared_ptr<const std::string> m_familyName;
    std::shared_ptr<Power_DeviceKey> m_devKey;  ///< also keeps its part open
    std::shared_ptr<BRAMCapTable> m_bramCapTable;
    /// The family flags and the table's serial number (src/env/EnvState.h).
    TessarelImpl::OpaqueState<TessarelImpl::EnvState, 32> m_state;
};

/// The power model of one BRAM instance. Made by createBramModel(); the
/// host owns it and deletes it through this interface. Every setter returns
/// true when it took the value unchanged and false when it refused it or
/// stored a fallback, with a message line that says which.
class TESSAREL_API PowerBram_ModelIntf {
public:
    PowerBram_ModelIntf();                                  ///< holds nothing
    PowerBram_ModelIntf(const PowerBram_ModelIntf& other);  ///< the interface holds nothing to copy
    PowerBram_ModelIntf& operator=(
        const PowerBram_ModelIntf& other);  ///< the interface holds nothing to copy
    virtual ~PowerBram_ModelIntf();  ///< releases the model's own data, never its environment

    /// Binds the model to `env` (one that this library made; not owned: it
    /// must outlive the model's use) and resets the port parameters: widths
    /// to the present mode's default, clocks 0 MHz, rates 0.5, write modes
    /// WRITE_FIRST, no ECC. The mode stays. False for a null `env` ("Error:
    /// Power environment is NULL", nothing changes) or an environment without
    /// a part ("Internal: ..."; bound, nothing reset).
    virtual bool setPowerEnv(PowerEnvIntf* env) = 0;
    /// Toggle rate, a fraction; above 1.0 stores 0.5 with a warning and returns false.
    virtual bool setToggleRate(double toggleRate) = 0;
    /// Port A read width, bits.
    ///
    /// Accepted as given, without a message and with the result true: every
    /// width up to the largest that the present mode allows for the part's
    /// family, whatever its sign (0, negative widths and INT_MIN included),
    /// and every larger width that the family's rules allow. The width is
    /// stored as given. Its capacitances are those of the nearest allowed
    /// width (a tie goes to the narrower one); a width below the smallest
    /// allowed one finds no capacitance (0, unless the device data has a row
    /// for that very width). The routing power counts the stored width
    /// itself, so a width below 1 gives a routing power, and a total, below
    /// 0 (INT_MIN: about -9.7 kW).
    ///
    /// Replaced, with the library's messages and the result false: a larger
    /// width that the family's rules do not allow becomes the mode's default;
    /// for a mode without allowed widths the width becomes 0. Without an
    /// environment or table bound the result is false and the width is
    /// stored unchecked.
    ///
    /// Hosts that take widths from people check them before they call: a
    /// whole number of 1 or more. The design library (`tessarel batch`,
    /// `estimate`) and the Python module refuse any other width with a
    /// message; a host that calls the model directly does that itself.
    virtual bool setPortAReadBitWidth(int widthBits) = 0;
    /// Port A write width, bits; checked as setPortAReadBitWidth() checks.
    virtual bool setPortAWriteBitWidth(int widthBits) = 0;
    /// Port A clock frequency, MHz; stored as given, always true.
    virtual bool setPortAClockFreq(double clockMhz) = 0;
    /// Port A enable rate, a fraction; above 1.0 stores 0.5 with a warning and returns false.
    virtual bool setPortAEnableRate(double enableRate) = 0;
    /// Port A write rate, a fraction; above 1.0 stores 0.5 with a warning and returns false.
    virtual bool setPortAWriteRate(double writeRate) = 0;
    /// Port A write mode; WRITE_MODE_NONE and values outside the enumeration
    /// store no write mode. Always true.
    virtual bool setPortAWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) = 0;
    /// Port B read width, bits; checked as setPortAReadBitWidth() checks.
    virtual bool setPortBReadBitWidth(int widthBits) = 0;
    /// Port B write width, bits; checked as setPortAReadBitWidth() checks.
    virtual bool setPortBWriteBitWidth(int widthBits) = 0;
    /// Port B clock frequency, MHz; stored as given, always true.
    virtual bool setPortBClockFreq(double clockMhz) = 0;
    /// Port B enable rate, a fraction; above 1.0 stores 0.5 with a warning and returns false.
    virtual bool setPortBEnableRate(double enableRate) = 0;
    /// Port B write rate, a fraction; above 1.0 stores 0.5 with a warning and returns false.
    virtual bool setPortBWriteRate(double writeRate) = 0;
    /// The BRAM mode. Needs a bound environment with a part; false with an
    /// "Error:" message for a mode that the part's device data does not
    /// offer or a value outside the enumeration (the name is stored all the
    /// same). The widths are not checked again: set them after the mode.
    virtual bool setBramMode(Tessarel::BRAM_MODE mode) = 0;
    /// Port B write mode; as setPortAWriteMode(). Always true.
    virtual bool setPortBWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) = 0;
    /// ECC configuration; BRAM_ECC_NONE and values outside the enumeration
    /// store none. Always true.
    virtual bool setBramEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) = 0;
    /// Applies every field of `params` with the setters above, the mode
    /// first; true only when all of them returned true. Every field is
    /// applied whatever the others gave. Does not bind an environment.
    virtual bool setBramParameters(Tessarel::BRAM_PARAMETERS params) = 0;
    /// Calculates as getTotalPower() does and writes the total, W, with three
    /// decimals ("%.3f") into `totalText` (out). Always true.
    virtual bool getTotalPower(std::string& totalText) = 0;
    /// Calculates the total power of the BRAM, W, from the present parameters
    /// and the bound environment's table and Vccint, and records the
    /// breakdown row. 0 without a bound environment or table.
    virtual double getTotalPower() = 0;
    /// Copies the breakdown of the last calculation into `rows` (out;
    /// replaced): one row on rail 0 with the total as dynamic power, or none
    /// before the first calculation. Calculates nothing; always true.
    virtual bool getDetailedPower(std::vector<Power_Intf>& rows) = 0;
    /// Prints the model's parameters and the results of the last
    /// calculation, one line each, as messages. Calculates nothing.
    virtual void print() = 0;

    /// A new model that the caller owns and deletes; null when it cannot be
    /// allocated.
    static PowerBram_ModelIntf* createBramModel();
};

/// The one implementation of PowerBram_ModelIntf.
class TESSAREL_API PowerBram_ModelImp : public PowerBram_ModelIntf {
public:
    PowerBram_ModelImp();  ///< unbound; no mode; widths and clocks 0; rates 0.5
    /// A copy with its own parameters and results, bound to the same environment.
    PowerBram_ModelImp(const PowerBram_ModelImp& other);
    /// Copies the parameters, results and binding of `other`.
    PowerBram_ModelImp& operator=(const PowerBram_ModelImp& other);
    ~PowerBram_ModelImp() override;  ///< leaves the environment alone

    bool setPowerEnv(PowerEnvIntf* env) override;
    bool setToggleRate(double toggleRate) override;
    bool setPortAReadBitWidth(int widthBits) override;
    bool setPortAWriteBitWidth(int widthBits) override;
    bool setPortAClockFreq(double clockMhz) override;
    bool setPortAEnableRate(double enableRate) override;
    bool setPortAWriteRate(double writeRate) override;
    bool setPortAWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) override;
    bool setPortBReadBitWidth(int widthBits) override;
    bool setPortBWriteBitWidth(int widthBits) override;
    bool setPortBClockFreq(double clockMhz) override;
    bool setPortBEnableRate(double enableRate) override;
    bool setPortBWriteRate(double writeRate) override;
    bool setBramMode(Tessarel::BRAM_MODE mode) override;
    bool setPortBWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) override;
    bool setBramEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) override;
    bool setBramParameters(Tessarel::BRAM_PARAMETERS params) override;
    bool getTotalPower(std::string& totalText) override;  ///< out
    double getTotalPower() override;
    bool getDetailedPower(std::vector<Power_Intf>& rows) override;  ///< out
    void print() override;

    /// Validates `widthBits` for the present mode; may replace it (in/out).
    virtual bool setPortBitWidth(int& widthBits);

    /// Port A's part of the total as the last calculation left it, W.
    double getPortAPower() const;
    /// Port B's part of the total as the last calculation left it, W.
    double getPortBPower() const;
    /// The routing part of the total as the last calculation left it, W.
    double getRoutingPower() const;

    /// Calculates exactly as getTotalPower() does (the same messages, the
    /// same recorded powers and breakdown) and fills `terms` with every term
    /// of that calculation; returns the same total, W.
    double explainTotalPower(Tessarel::BramPowerTerms& terms /* out */);

private:
    friend class TessarelImpl::ModelAccess;

    std::string getBramMode(Tessarel::BRAM_MODE mode);
    std::string getWriteMode(Tessarel::BRAM_WRITE_MODE writeMode);
    std::string getEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode);
    int getNumPorts();
    double getToggleRateConst(double toggleRate);
    double calculateRoutingPower();  ///< mW
    double calculateCurrent(std::string modeName, std::string writeModeName, int readWidthBits,
                            int writeWidthBits, double toggleRate, double clockMhz,
                            double enableRate, double writeRate,
                            std::string eccModeName);  ///< mA

    std::int32_t m_portAReadBitWidth;   ///< bits
    std::int32_t m_portAWriteBitWidth;  ///< bits
    std::int32_t m_portBReadBitWidth;   ///< bits
    std::int32_t m_portBWriteBitWidth;  ///< bits
    double m_toggleRate;                ///< fraction
    double m_portAClockFreq;            ///< MHz
    double m_portBClockFreq;            ///< MHz
    double m_portAEnableRate;           ///< fraction
    double m_portBEnableRate;           ///< fraction
    double m_portAWriteRate;            ///< fraction
    double m_portBWriteRate;            ///< fraction
    std::string m_bramMode;
    std::string m_eccConfigMode;
    std::string m_portAWriteMode;
    std::string m_portBWriteMode;
    std::vector<Power_Intf> m_detailedPower;
    PowerEnvIntf* m_powerEnv;  ///< bound environment, not owned
    double m_portAPower;       ///< W
    double m_portBPower;       ///< W
    double m_routingPower;     ///< W

    /// The mode and write modes as indices, the lookups kept from the last
    /// calculation, ... (src/model/ModelState.h).
    TessarelImpl::OpaqueState<TessarelImpl::ModelState, 256> m_state;
};

/// The record and the enumerations cross the binary boundary: keep their shape.
static_assert(sizeof(Tessarel::BRAM_MODE) == 4 && sizeof(Tessarel::BRAM_WRITE_MODE) == 4 &&
                  sizeof(Tessarel::BRAM_ECC_CONFIG_MODE) == 4,
              "the enumerations are 32-bit ints");
static_assert(std::is_same<std::underlying_type<Tessarel::BRAM_MODE>::type, int>::value,
              "BRAM_MODE has the representation of int");
static_assert(Tessarel::RAMB18_36 == 2 && Tessarel::RAMB36 == 3 && Tessarel::FIFO == 12,
              "BRAM_MODE values");
static_assert(Tessarel::WRITE_MODE_NONE == 3 && Tessarel::BRAM_ECC_NONE == 4,
              "none values of the write and ECC modes");
static_assert(std::is_standard_layout<Tessarel::BRAM_PARAMETERS>::value &&
                  std::is_trivially_copyable<Tessarel::BRAM_PARAMETERS>::value,
              "BRAM_PARAMETERS is a plain record");
static_assert(offsetof(Tessarel::BRAM_PARAMETERS, portBWriteBitWidth) == 12 &&
                  offsetof(Tessarel::BRAM_PARAMETERS, toggleRate) == 16 &&
                  offsetof(Tessarel::BRAM_PARAMETERS, portBWriteRate) == 64 &&
                  offsetof(Tessarel::BRAM_PARAMETERS, bramMode) == 72 &&
                  offsetof(Tessarel::BRAM_PARAMETERS, eccConfigMode) == 76 &&
                  offsetof(Tessarel::BRAM_PARAMETERS, portAWriteMode) == 80 &&
                  offsetof(Tessarel::BRAM_PARAMETERS, portBWriteMode) == 84 &&
                  sizeof(Tessarel::BRAM_PARAMETERS) == 88,
              "BRAM_PARAMETERS layout");
