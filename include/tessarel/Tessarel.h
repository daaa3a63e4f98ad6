#pragma once

// libTessarel: power estimate of one block-RAM (BRAM) primitive of a
// programmable-logic part. A host creates a power environment, names the
// part, creates BRAM models, binds them to the environment, sets their
// parameters and asks for the power. This is the only header a host needs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tessarel/Export.h"
#include "tessarel/Version.h"

// Helpers of the library and of the device database; hosts only see names.
class BRAMCapTable;
class Power_DeviceKey;
class DevicePart;

namespace Tessarel {

// BRAM primitive and its configuration. The fixed underlying type makes
// out-of-range values (which the setters refuse) well defined.
enum BRAM_MODE : int {
    RAMB9 = 0,
    RAMB18 = 1,
    RAMB18_36 = 2,
    RAMB36 = 3,
    RAMB18SDP = 4,
    RAMB36SDP = 5,
    FIFO18 = 6,
    FIFO36 = 7,
    FIFO18_36 = 8,
    FIFO36_72 = 9,
    CASC = 10,
    BRAM = 11,
    FIFO = 12
};

// Write mode of one port.
enum BRAM_WRITE_MODE : int {
    READ_FIRST = 0,
    WRITE_FIRST = 1,
    NO_CHANGE = 2,
    WRITE_MODE_NONE = 3
};

// Error-correction configuration.
enum BRAM_ECC_CONFIG_MODE : int {
    BRAM_ECC = 0,
    BRAM_ECC_ENC = 1,
    BRAM_ECC_DEC = 2,
    BRAM_ECC_SCRUB = 3,
    BRAM_ECC_NONE = 4
};

// Every parameter of one BRAM instance, accepted whole by
// PowerBram_ModelIntf::setBramParameters. Hosts fill it field by field; the
// order and widths of the fields are part of the binary interface.
struct BRAM_PARAMETERS {
    std::int32_t portAReadBitWidth;   // bits
    std::int32_t portAWriteBitWidth;  // bits
    std::int32_t portBReadBitWidth;   // bits
    std::int32_t portBWriteBitWidth;  // bits
    double toggleRate;                // fraction, at most 1.0
    double portAClockFreq;            // MHz
    double portBClockFreq;            // MHz
    double portAEnableRate;           // fraction, at most 1.0
    double portBEnableRate;           // fraction, at most 1.0
    double portAWriteRate;            // fraction, at most 1.0
    double portBWriteRate;            // fraction, at most 1.0
    BRAM_MODE bramMode;
    BRAM_ECC_CONFIG_MODE eccConfigMode;
    BRAM_WRITE_MODE portAWriteMode;
    BRAM_WRITE_MODE portBWriteMode;
};

// Receives every message text the library prints, one call per message. A
// text usually ends in "\n"; one warning spans two lines and one error has no
// line end. The text is valid only during the call.
using MessageHandler = void (*)(const char* text, void* context);

// Sends the library's messages to `handler` instead of standard output; a
// null handler restores standard output. Process-wide: set it before models
// are used on other threads. Device-database diagnostics are not affected.
TESSAREL_API void setMessageHandler(MessageHandler handler, void* context) noexcept;

}  // namespace Tessarel

// One row of the power breakdown.
class TESSAREL_API Power_Intf {
public:
    Power_Intf() = default;
    Power_Intf(std::int32_t supplyRail, double staticPowerW, double dynamicPowerW)
        : supply(supplyRail), staticPower(staticPowerW), dynamicPower(dynamicPowerW) {}
    Power_Intf(const Power_Intf& other) = default;
    Power_Intf& operator=(const Power_Intf& other);

    std::int32_t supply = 0;   // supply rail; 0 is VCCINT, the only one reported
    double staticPower = 0.0;  // W; the BRAM model reports 0
    double dynamicPower = 0.0; // W; the BRAM model reports its total here
};

// The power environment of one part.
class TESSAREL_API PowerEnvIntf {
public:
    PowerEnvIntf();
    PowerEnvIntf(const PowerEnvIntf& other);
    PowerEnvIntf& operator=(const PowerEnvIntf& other);
    virtual ~PowerEnvIntf();

    virtual bool setVccint(double vccintV) = 0;
    virtual bool setPartName(const char* partName) = 0;

    // A new, empty environment that the caller owns and deletes; null when
    // it cannot be allocated.
    static PowerEnvIntf* createPowerEnvIntf();
};

// The one implementation of PowerEnvIntf. Copies share the part name, family
// name, device key and capacitance table with their source.
class TESSAREL_API PowerEnvImp : public PowerEnvIntf {
public:
    PowerEnvImp();
    PowerEnvImp(const PowerEnvImp& other);
    PowerEnvImp& operator=(const PowerEnvImp& other);
    ~PowerEnvImp() override;

    bool setVccint(double vccintV) override;
    bool setPartName(const char* partName) override;

    double getVccint() const;         // V
    double getDefaultVccint();        // V
    const char* getFamilyName() const;  // null before a part is set
    BRAMCapTable* getBRAMCapTable();    // null before a part is set
    void setVoltageDefaults(DevicePart* part);
    void buildBRAMCapTable(Power_DeviceKey* key);
    void deleteAllPointers();

    // Family words found in the family name, as bits of the library's
    // family rules; recomputed whenever the part changes.
    unsigned getFamilyFlags() const { return m_familyFlags; }
    // Identifies the present capacitance table among all tables the process
    // has built (0: none), so that models can tell a new table from an old
    // one at the same address.
    std::uint64_t getBRAMCapTableSerial() const { return m_bramCapTableSerial; }

private:
    double m_minVccint;      // V
    double m_maxVccint;      // V
    double m_defaultVccint;  // V
    double m_vccint;         // V
    std::shared_ptr<const std::string> m_partName;
    std::shared_ptr<const std::string> m_familyName;
    std::shared_ptr<Power_DeviceKey> m_devKey;  // also keeps its part open
    std::shared_ptr<BRAMCapTable> m_bramCapTable;
    unsigned m_familyFlags;
    std::uint64_t m_bramCapTableSerial;  // of m_bramCapTable, shared with copies
};

// The power model of one BRAM instance.
class TESSAREL_API PowerBram_ModelIntf {
public:
    PowerBram_ModelIntf();
    PowerBram_ModelIntf(const PowerBram_ModelIntf& other);
    PowerBram_ModelIntf& operator=(const PowerBram_ModelIntf& other);
    virtual ~PowerBram_ModelIntf();

    virtual bool setPowerEnv(PowerEnvIntf* env) = 0;
    virtual bool setToggleRate(double toggleRate) = 0;
    virtual bool setPortAReadBitWidth(int widthBits) = 0;
    virtual bool setPortAWriteBitWidth(int widthBits) = 0;
    virtual bool setPortAClockFreq(double clockMhz) = 0;
    virtual bool setPortAEnableRate(double enableRate) = 0;
    virtual bool setPortAWriteRate(double writeRate) = 0;
    virtual bool setPortAWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) = 0;
    virtual bool setPortBReadBitWidth(int widthBits) = 0;
    virtual bool setPortBWriteBitWidth(int widthBits) = 0;
    virtual bool setPortBClockFreq(double clockMhz) = 0;
    virtual bool setPortBEnableRate(double enableRate) = 0;
    virtual bool setPortBWriteRate(double writeRate) = 0;
    virtual bool setBramMode(Tessarel::BRAM_MODE mode) = 0;
    virtual bool setPortBWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) = 0;
    virtual bool setBramEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) = 0;
    virtual bool setBramParameters(Tessarel::BRAM_PARAMETERS params) = 0;
    virtual bool getTotalPower(std::string& totalText) = 0;  // out: "%.3f" W
    virtual double getTotalPower() = 0;                      // W
    virtual bool getDetailedPower(std::vector<Power_Intf>& rows) = 0;  // out
    virtual void print() = 0;

    // A new model that the caller owns and deletes; null when it cannot be
    // allocated.
    static PowerBram_ModelIntf* createBramModel();
};

// The one implementation of PowerBram_ModelIntf.
class TESSAREL_API PowerBram_ModelImp : public PowerBram_ModelIntf {
public:
    PowerBram_ModelImp();
    PowerBram_ModelImp(const PowerBram_ModelImp& other);
    PowerBram_ModelImp& operator=(const PowerBram_ModelImp& other);
    ~PowerBram_ModelImp() override;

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
    bool getTotalPower(std::string& totalText) override;  // out
    double getTotalPower() override;
    bool getDetailedPower(std::vector<Power_Intf>& rows) override;  // out
    void print() override;

    // Validates `widthBits` for the present mode; may replace it (in/out).
    virtual bool setPortBitWidth(int& widthBits);

    // The parts of the total as the last calculation left them, W.
    double getPortAPower() const { return m_portAPower; }
    double getPortBPower() const { return m_portBPower; }
    double getRoutingPower() const { return m_routingPower; }

private:
    std::string getBramMode(Tessarel::BRAM_MODE mode);
    std::string getWriteMode(Tessarel::BRAM_WRITE_MODE writeMode);
    std::string getEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode);
    int getNumPorts();
    double getToggleRateConst(double toggleRate);
    double calculateRoutingPower();  // mW
    double calculateCurrent(std::string modeName, std::string writeModeName, int readWidthBits,
                            int writeWidthBits, double toggleRate, double clockMhz,
                            double enableRate, double writeRate,
                            std::string eccModeName);  // mA
    // The lookups kept from an earlier calculation still hold for the
    // table with serial `tableSerial` and the present parameters.
    bool resolvedLookupsMatch(std::uint64_t tableSerial) const;
    // Keeps the lookups for the present parameters when they print nothing;
    // `snappedBits` are the widths as looked up, in the order of widthsBits.
    void keepResolvedLookups(const BRAMCapTable& table, std::uint64_t tableSerial,
                             const int (&snappedBits)[4]);
    // Port powers, routing power and the breakdown row from the two port
    // currents; returns the total, W.
    double recordPowers(double currentAMa, double currentBMa, double vccintV);

    std::int32_t m_portAReadBitWidth;   // bits
    std::int32_t m_portAWriteBitWidth;  // bits
    std::int32_t m_portBReadBitWidth;   // bits
    std::int32_t m_portBWriteBitWidth;  // bits
    double m_toggleRate;       // fraction
    double m_portAClockFreq;   // MHz
    double m_portBClockFreq;   // MHz
    double m_portAEnableRate;  // fraction
    double m_portBEnableRate;  // fraction
    double m_portAWriteRate;   // fraction
    double m_portBWriteRate;   // fraction
    std::string m_bramMode;
    std::string m_eccConfigMode;
    std::string m_portAWriteMode;
    std::string m_portBWriteMode;
    std::vector<Power_Intf> m_detailedPower;
    PowerEnvIntf* m_powerEnv;  // bound environment, not owned
    double m_portAPower;    // W
    double m_portBPower;    // W
    double m_routingPower;  // W

    // The table lookups of the last calculation, reused while the table, the
    // mode, the write modes, the ECC configuration and the widths stay the
    // same. Kept only when the lookups printed nothing, so that every message
    // still comes with every calculation.
    struct ResolvedLookups {
        std::uint64_t tableSerial = 0;  // 0: nothing kept
        std::string bramMode;
        std::string portAWriteMode;
        std::string portBWriteMode;
        std::string eccConfigMode;
        std::int32_t widthsBits[4] = {0, 0, 0, 0};  // A read, A write, B read, B write
        // Capacitance plus ECC addend, in the units of the device data.
        std::int64_t portAReadCap = 0;
        std::int64_t portAWriteCap = 0;
        std::int64_t portBReadCap = 0;
        std::int64_t portBWriteCap = 0;
    };
    ResolvedLookups m_resolvedLookups;
};

// The record and the enumerations cross the binary boundary: keep their shape.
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
