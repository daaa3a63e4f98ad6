// The BRAM model's arithmetic: port currents from the capacitance table,
// the routing power, and the total with its breakdown row. The expressions
// keep the grouping of the published formulas so results match them to the
// last bit.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "captable/BRAMCapTable.h"
#include "captable/FamilyRules.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "model/BoundEnvironment.h"
#include "tessarel/Tessarel.h"
#include "vocab/Vocabulary.h"

namespace {

constexpr int kSinglePort = tessarel::kSinglePortCode;

// Toggle factor k(t) = ln(t + 1) * kToggleLogScale + offset, capped.
constexpr double kToggleLogScale = 0.33;
constexpr double kToggleOffsetCorvane = 0.85;  // corvane5, corvane6
constexpr double kToggleCapCorvane = 1.0;
constexpr double kToggleOffsetPelmora = 0.88;
constexpr double kToggleCapPelmora = 0.95;
constexpr double kToggleNoRule = 1.0;

// Routing power, mW: the routed bits of a port are its read width plus a
// fixed overhead.
constexpr std::int64_t kRoutingOverheadBits = 8;
constexpr double kRoutingScale = 0.00018;         // mW per bit MHz
constexpr double kRoutingScalePelmora = 0.000305;  // mW per bit MHz
constexpr double kClockTermPelmoraMw = 12.5;      // divided by (f + 1)
constexpr double kClockTermCapPelmoraMw = 0.125;

constexpr double kPerMhzScale = 0.000001;  // capacitance x V x MHz to mA
constexpr double kMilliPerUnit = 1000.0;   // mA x V = mW; mW to W


// Widths and capacitances are 32-bit; their sums are taken wide so that no
// value of the device data or of an unchecked width overflows.
double wideSum(std::int32_t a, std::int64_t b) { return static_cast<double>(a + b); }

// One port's current, mA, from its read and write capacitance sums (with
// the ECC addends), scaling factor s, toggle factor k, Vccint, enable rate,
// clock and write rate. The write rate weighs writes against reads.
double portCurrentMa(double readSum, double writeSum, double s, double k, double vccintV,
                     double enableRate, double clockMhz, double writeRate) {
    return ((1 - writeRate) * (readSum * s) + (writeSum * s) * writeRate) *
           ((((vccintV * k) * enableRate) * clockMhz) * kPerMhzScale);
}

// True when the capacitance lookups for the mode and write mode find their
// rows, and so print nothing.
bool hasCapacitanceRows(const BRAMCapTable& table, std::string_view modeName,
                        std::string_view writeModeName) {
    return !table.capMap().empty() && table.findConfigRows(modeName, writeModeName) != nullptr;
}

}  // namespace

// The port code of the vocabulary's mode of that name; the empty name is
// single-port.
int PowerBram_ModelImp::getNumPorts() {
    const tessarel::ModeInfo* const mode = tessarel::modeInfo(tessarel::modeIndexOf(m_bramMode));
    return mode != nullptr ? mode->portCode : kSinglePort;
}

double PowerBram_ModelImp::getToggleRateConst(double toggleRate) {
    using namespace tessarel;
    const unsigned family = boundEnvironment(m_powerEnv)->getFamilyFlags();
    if ((family & (kFamilyFlagCorvane5 | kFamilyFlagCorvane6)) != 0) {
        double k = std::log(toggleRate + 1) * kToggleLogScale + kToggleOffsetCorvane;
        if (k > kToggleCapCorvane) {
            k = kToggleCapCorvane;
        }
        return k;
    }
    if ((family & kFamilyFlagCorvane4) != 0) {
        return (toggleRate + 2) / 3;
    }
    if ((family & kFamilyFlagPelmora) != 0) {
        double k = std::log(toggleRate + 1) * kToggleLogScale + kToggleOffsetPelmora;
        if (!(k < kToggleCapPelmora)) {
            k = kToggleCapPelmora;
        }
        return k;
    }
    return kToggleNoRule;
}

double PowerBram_ModelImp::calculateRoutingPower() {
    using namespace tessarel;
    PowerEnvImp* const env = boundEnvironment(m_powerEnv);
    const double vccintV = env->getVccint();
    const double bitsA = wideSum(m_portAReadBitWidth, kRoutingOverheadBits);
    const double bitsB = wideSum(m_portBReadBitWidth, kRoutingOverheadBits);
    const double fA = m_portAClockFreq;
    const double fB = m_portBClockFreq;
    const double eA = m_portAEnableRate;
    const double eB = m_portBEnableRate;
    const double t = m_toggleRate;

    if ((env->getFamilyFlags() & kFamilyFlagPelmora) != 0) {
        // Both ports always route; each clocked port adds a fixed term.
        double routingMw = ((bitsB * fB) * eB + (bitsA * fA) * eA) * t * kRoutingScalePelmora;
        for (const double clockMhz : {fA, fB}) {
            if (clockMhz > 0) {
                double term = kClockTermPelmoraMw / (clockMhz + 1);
                if (term > kClockTermCapPelmoraMw) {
                    term = kClockTermCapPelmoraMw;
                }
                routingMw += term;
            }
        }
        return routingMw * vccintV;
    }
    // A single-port mode routes port B only.
    const double routedA = getNumPorts() == kSinglePort ? 0.0 : bitsA;
    const double routingMw = ((routedA * fA) * eA + (bitsB * fB) * eB) * t * kRoutingScale;
    return routingMw * vccintV;
}

double PowerBram_ModelImp::calculateCurrent(std::string modeName, std::string writeModeName,
                                            int readWidthBits, int writeWidthBits,
                                            double toggleRate, double clockMhz, double enableRate,
                                            double writeRate, std::string eccModeName) {
    PowerEnvImp* const env = tessarel::boundEnvironment(m_powerEnv);
    if (env == nullptr) {
        tessarel::report(tessarel::text::kNullPowerEnvPointer);
        return 0;
    }
    const BRAMCapTable* const table = env->getBRAMCapTable();
    if (table == nullptr) {
        tessarel::report(tessarel::text::kTableNotInitialized);
        return 0;
    }
    if (modeName.empty() || !table->hasBramMode(modeName)) {
        tessarel::report(tessarel::text::kInvalidMode);
        return 0;
    }
    const int readCap = table->getCapacitance(readWidthBits, modeName, writeModeName, 0);
    const int writeCap = table->getCapacitance(writeWidthBits, modeName, writeModeName, 1);
    int eccReadCap = 0;
    int eccWriteCap = 0;
    if (!eccModeName.empty()) {
        table->getEccCapacitance(eccModeName, eccReadCap, eccWriteCap);
    }
    const double k = getToggleRateConst(toggleRate);
    const double s = table->scalingFactor();
    const double vccintV = env->getVccint();
    return portCurrentMa(wideSum(readCap, eccReadCap), wideSum(writeCap, eccWriteCap), s, k,
                         vccintV, enableRate, clockMhz, writeRate);
}

bool PowerBram_ModelImp::resolvedLookupsMatch(std::uint64_t tableSerial) const {
    const ResolvedLookups& kept = m_resolvedLookups;
    return kept.tableSerial != 0 && kept.tableSerial == tableSerial &&
           kept.widthsBits[0] == m_portAReadBitWidth && kept.widthsBits[1] == m_portAWriteBitWidth &&
           kept.widthsBits[2] == m_portBReadBitWidth && kept.widthsBits[3] == m_portBWriteBitWidth &&
           kept.bramMode == m_bramMode && kept.portAWriteMode == m_portAWriteMode &&
           kept.portBWriteMode == m_portBWriteMode && kept.eccConfigMode == m_eccConfigMode;
}

void PowerBram_ModelImp::keepResolvedLookups(const BRAMCapTable& table, std::uint64_t tableSerial,
                                             const int (&snappedBits)[4]) {
    ResolvedLookups& kept = m_resolvedLookups;
    kept.tableSerial = 0;
    // Lookups that print are not kept: their messages come every time.
    if (m_bramMode.empty() || !table.hasBramMode(m_bramMode) ||
        !hasCapacitanceRows(table, m_bramMode, m_portAWriteMode) ||
        !hasCapacitanceRows(table, m_bramMode, m_portBWriteMode)) {
        return;
    }
    int eccReadCap = 0;
    int eccWriteCap = 0;
    if (!m_eccConfigMode.empty()) {
        table.getEccCapacitance(m_eccConfigMode, eccReadCap, eccWriteCap);
    }
    kept.portAReadCap =
        std::int64_t{table.getCapacitance(snappedBits[0], m_bramMode, m_portAWriteMode, 0)} +
        eccReadCap;
    kept.portAWriteCap =
        std::int64_t{table.getCapacitance(snappedBits[1], m_bramMode, m_portAWriteMode, 1)} +
        eccWriteCap;
    kept.portBReadCap =
        std::int64_t{table.getCapacitance(snappedBits[2], m_bramMode, m_portBWriteMode, 0)} +
        eccReadCap;
    kept.portBWriteCap =
        std::int64_t{table.getCapacitance(snappedBits[3], m_bramMode, m_portBWriteMode, 1)} +
        eccWriteCap;
    // The names fit the strings' own buffers: no allocation.
    kept.bramMode = m_bramMode;
    kept.portAWriteMode = m_portAWriteMode;
    kept.portBWriteMode = m_portBWriteMode;
    kept.eccConfigMode = m_eccConfigMode;
    kept.widthsBits[0] = m_portAReadBitWidth;
    kept.widthsBits[1] = m_portAWriteBitWidth;
    kept.widthsBits[2] = m_portBReadBitWidth;
    kept.widthsBits[3] = m_portBWriteBitWidth;
    kept.tableSerial = tableSerial;
}

double PowerBram_ModelImp::getTotalPower() {
    PowerEnvImp* const env = tessarel::boundEnvironment(m_powerEnv);
    if (env == nullptr) {
        return 0.0;
    }
    const BRAMCapTable* const table = env->getBRAMCapTable();
    if (table == nullptr) {
        tessarel::report(tessarel::text::kTableOtInitialized);
        return 0.0;
    }
    const double vccintV = env->getVccint();

    const std::uint64_t tableSerial = env->getBRAMCapTableSerial();
    if (!resolvedLookupsMatch(tableSerial)) {
        // The stored widths stay as they are; the lookups use the nearest
        // configured ones. They are made once here and kept for later
        // calculations unless they print.
        const int snappedBits[4] = {
            table->getNearestWidth(m_bramMode, m_portAReadBitWidth),
            table->getNearestWidth(m_bramMode, m_portAWriteBitWidth),
            table->getNearestWidth(m_bramMode, m_portBReadBitWidth),
            table->getNearestWidth(m_bramMode, m_portBWriteBitWidth),
        };
        keepResolvedLookups(*table, tableSerial, snappedBits);
        if (!resolvedLookupsMatch(tableSerial)) {
            // Lookups that print: the per-port calculation with its messages.
            const double currentA =  // mA
                calculateCurrent(m_bramMode, m_portAWriteMode, snappedBits[0], snappedBits[1],
                                 m_toggleRate, m_portAClockFreq, m_portAEnableRate,
                                 m_portAWriteRate, m_eccConfigMode);
            const double currentB =  // mA
                calculateCurrent(m_bramMode, m_portBWriteMode, snappedBits[2], snappedBits[3],
                                 m_toggleRate, m_portBClockFreq, m_portBEnableRate,
                                 m_portBWriteRate, m_eccConfigMode);
            return recordPowers(currentA, currentB, vccintV);
        }
    }
    // The capacitance sums are resolved: only the arithmetic remains, the
    // same as calculateCurrent's.
    const double k = getToggleRateConst(m_toggleRate);
    const double s = table->scalingFactor();
    const ResolvedLookups& kept = m_resolvedLookups;
    const double currentA =  // mA
        portCurrentMa(static_cast<double>(kept.portAReadCap), static_cast<double>(kept.portAWriteCap),
                      s, k, vccintV, m_portAEnableRate, m_portAClockFreq, m_portAWriteRate);
    const double currentB =  // mA
        portCurrentMa(static_cast<double>(kept.portBReadCap), static_cast<double>(kept.portBWriteCap),
                      s, k, vccintV, m_portBEnableRate, m_portBClockFreq, m_portBWriteRate);
    return recordPowers(currentA, currentB, vccintV);
}

double PowerBram_ModelImp::recordPowers(double currentAMa, double currentBMa, double vccintV) {
    m_portAPower = (currentAMa * vccintV) / kMilliPerUnit;
    m_portBPower = (currentBMa * vccintV) / kMilliPerUnit;
    m_routingPower = calculateRoutingPower() / kMilliPerUnit;

    double total;
    if (getNumPorts() == kSinglePort) {
        // One port works at a time: the busier one counts.
        total = m_routingPower + (m_portBPower > m_portAPower ? m_portBPower : m_portAPower);
    } else {
        total = (m_portBPower + m_portAPower) + m_routingPower;
    }

    m_detailedPower.clear();
    m_detailedPower.emplace_back(0, 0.0, total);  // VCCINT: static 0, dynamic the total
    return total;
}
