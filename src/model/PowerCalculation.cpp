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
#include "env/EnvState.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "model/BoundEnvironment.h"
#include "model/ModelState.h"
#include "tessarel/PowerTerms.h"
#include "tessarel/Tessarel.h"
#include "vocab/Vocabulary.h"

namespace {

// Port code that the routing rule and the total both compare against. getNumPorts also gives it
// when the model has no mode name, so such a model is costed as single-port.
constexpr int kSinglePort = TessarelImpl::kSinglePortCode;

// Toggle factor k(t) = ln(t + 1) * kToggleLogScale + offset, capped.
constexpr double kToggleLogScale = 0.33;
// With this offset an idle input (t = 0) still gives k = 0.85, and the cap of 1.0 takes over once
// t passes about 0.575, where ln(t + 1) * 0.33 reaches 0.15.
constexpr double kToggleOffsetCorvane = 0.85;  // corvane5, corvane6
constexpr double kToggleCapCorvane = 1.0;
// Starts higher than the corvane curve and is capped lower: k runs from 0.88 at t = 0 to 0.95 at
// about t = 0.236 and stays there.
constexpr double kToggleOffsetPelmora = 0.88;
constexpr double kToggleCapPelmora = 0.95;
// Neutral factor: a family without a toggle rule gets currents that do not depend on the toggle
// rate.
constexpr double kToggleNoRule = 1.0;

// Routing power, mW: the routed bits of a port are its read width plus a
// fixed overhead.
constexpr std::int64_t kRoutingOverheadBits = 8;
constexpr double kRoutingScale = 0.00018;          // mW per bit MHz
constexpr double kRoutingScalePelmora = 0.000305;  // mW per bit MHz
constexpr double kClockTermPelmoraMw = 12.5;       // divided by (f + 1)
// The cap holds below 99 MHz, where 12.5 / (f + 1) would exceed 0.125. Above that the term shrinks
// as the clock rises: 199 MHz gives 12.5 / 200 = 0.0625.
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
    // Example: sums of 1000 (read) and 2000 (write), s = 1 and write rate 0.25 weigh to 0.75 *
    // 1000 + 0.25 * 2000 = 1250. At 1.0 V, k = 1, enable rate 1 and 100 MHz the second factor is
    // 0.0001, so the current is 0.125 mA. Both calculation paths call this one function, so
    // regrouping it can change the last bits of each.
    return ((1 - writeRate) * (readSum * s) + (writeSum * s) * writeRate) *
           ((((vccintV * k) * enableRate) * clockMhz) * kPerMhzScale);
}

// The toggle rule of the family, tested in this order; getToggleRateConst
// computes by it and explanations report it.
Tessarel::BRAM_TOGGLE_RULE toggleRuleOf(unsigned family) {
    using namespace TessarelImpl;
    // The family is a set of flag bits and the first match wins, so a value with several of these
    // bits set takes the earliest rule.
    if ((family & (kFamilyFlagCorvane5 | kFamilyFlagCorvane6)) != 0) {
        return Tessarel::TOGGLE_RULE_LOG_CAP_1_00;
    }
    if ((family & kFamilyFlagCorvane4) != 0) {
        return Tessarel::TOGGLE_RULE_LINEAR;
    }
    if ((family & kFamilyFlagPelmora) != 0) {
        return Tessarel::TOGGLE_RULE_LOG_CAP_0_95;
    }
    // No known flag is set; getToggleRateConst turns this into the factor 1.0.
    return Tessarel::TOGGLE_RULE_NONE;
}

// Clears the explanation target when the calculation ends, however it ends.
class ExplainScope {
public:
    // Holds the state by reference, so the model must outlive the scope. With null terms, as from
    // getTotalPower, both targets stay null and the calculation records no terms. The port target
    // starts null because calculate aims it at one port at a time.
    ExplainScope(TessarelImpl::ModelState& state, Tessarel::BramPowerTerms* terms)
        : m_state(state) {
        m_state.explain = terms;
        m_state.explainPort = nullptr;
    }
    // The targets point into a structure owned by the caller of explainTotalPower. Left set, a
    // later direct call of calculateRoutingPower or calculateCurrent would write through a pointer
    // that may no longer be valid.
    ~ExplainScope() {
        m_state.explain = nullptr;
        m_state.explainPort = nullptr;
    }
    // A copy would clear the targets when it was destroyed, while the calculation was still
    // running.
    ExplainScope(const ExplainScope&) = delete;
    ExplainScope& operator=(const ExplainScope&) = delete;

private:
    TessarelImpl::ModelState& m_state;
};

}  // namespace

// The port code of the mode; the empty name is single-port.
int PowerBram_ModelImp::getNumPorts() {
    // Goes by the stored index rather than the mode's text, so it relies on setBramMode keeping
    // the two in step. kNoMode has no row, which leads to the single-port code.
    const TessarelImpl::ModeInfo* const mode = TessarelImpl::modeInfo(m_state.get().mode);
    return mode != nullptr ? mode->portCode : kSinglePort;
}

// Gives the factor k by which a port's current scales with its toggle rate. An environment must be
// bound, since its family picks the rule; both callers in this file test for that first.
double PowerBram_ModelImp::getToggleRateConst(double toggleRate) {
    const unsigned family =
        TessarelImpl::EnvAccess::familyFlags(*TessarelImpl::boundEnvironment(m_powerEnv));
    switch (toggleRuleOf(family)) {
        case Tessarel::TOGGLE_RULE_LOG_CAP_1_00: {
            // Example: t = 0.125 gives ln(1.125) * 0.33 + 0.85, about 0.889, which is below the
            // cap.
            double k = std::log(toggleRate + 1) * kToggleLogScale + kToggleOffsetCorvane;
            if (k > kToggleCapCorvane) {
                k = kToggleCapCorvane;
            }
            return k;
        }
        case Tessarel::TOGGLE_RULE_LINEAR:
            // Straight line from 2/3 at t = 0 to 1 at t = 1. It needs no cap because the setter
            // refuses rates above 1.0.
            return (toggleRate + 2) / 3;
        case Tessarel::TOGGLE_RULE_LOG_CAP_0_95: {
            double k = std::log(toggleRate + 1) * kToggleLogScale + kToggleOffsetPelmora;
            // Written as a negated comparison so that NaN takes the cap as well. The logarithm
            // gives NaN for a toggle rate below -1, which the setter's upper bound does not
            // exclude.
            if (!(k < kToggleCapPelmora)) {
                k = kToggleCapPelmora;
            }
            return k;
        }
        case Tessarel::TOGGLE_RULE_NONE:
            break;
    }
    return kToggleNoRule;
}

// Works from the model's stored members alone, and needs a bound environment. The widths are the
// stored ones, not the nearest configured widths that the port currents use. Besides returning the
// result it fills the routing part of an explanation when one is in progress.
double PowerBram_ModelImp::calculateRoutingPower() {
    using namespace TessarelImpl;
    PowerEnvImp* const env = boundEnvironment(m_powerEnv);
    const double vccintV = env->getVccint();
    // A read width of 36 counts as 44 routed bits; even a width of 0 leaves the 8 overhead bits.
    const double bitsA = wideSum(m_portAReadBitWidth, kRoutingOverheadBits);
    const double bitsB = wideSum(m_portBReadBitWidth, kRoutingOverheadBits);
    const double fA = m_portAClockFreq;
    const double fB = m_portBClockFreq;
    const double eA = m_portAEnableRate;
    const double eB = m_portBEnableRate;
    const double t = m_toggleRate;
    Tessarel::BramPowerTerms* const explain = m_state.get().explain;

    double routingMw;
    double routedA = bitsA;
    // Starts with the values of the first branch; the other branch replaces the routed bits, the
    // scale and the rule, and leaves the clock terms at zero.
    double scale = kRoutingScalePelmora;
    double clockTermsMw[2] = {0.0, 0.0};  // A, B
    Tessarel::BRAM_ROUTING_RULE rule = Tessarel::ROUTING_RULE_BOTH_PORTS_CLOCKED;
    // Example: read widths of 18 (26 routed bits each), 200 MHz, enable rate 1 and t = 0.5 on both
    // ports give 10400 * 0.5 * 0.000305 = 1.586. Each clock adds 12.5 / 201, about 0.062, for
    // roughly 1.71 in all.
    if ((EnvAccess::familyFlags(*env) & kFamilyFlagPelmora) != 0) {
        // Both ports always route; each clocked port adds a fixed term.
        routingMw = ((bitsB * fB) * eB + (bitsA * fA) * eA) * t * kRoutingScalePelmora;
        const double clocksMhz[2] = {fA, fB};
        for (int port = 0; port < 2; ++port) {
            // A stopped port must be skipped: at f = 0 the formula would otherwise give 12.5,
            // capped to 0.125, for a clock that is not running.
            if (clocksMhz[port] > 0) {
                double term = kClockTermPelmoraMw / (clocksMhz[port] + 1);
                if (term > kClockTermCapPelmoraMw) {
                    term = kClockTermCapPelmoraMw;
                }
                routingMw += term;
                clockTermsMw[port] = term;
            }
        }
    } else {
        // A single-port mode routes port B only.
        const bool singlePort = getNumPorts() == kSinglePort;
        // Port A is zeroed instead of left out, so one expression serves both cases and the
        // explanation shows 0 routed bits. Example for port B alone: width 36, 100 MHz, enable
        // rate 1 and t = 0.5 give 44 * 100 * 0.5 * 0.00018 = 0.396.
        routedA = singlePort ? 0.0 : bitsA;
        scale = kRoutingScale;
        rule = singlePort ? Tessarel::ROUTING_RULE_PORT_B_ONLY : Tessarel::ROUTING_RULE_BOTH_PORTS;
        routingMw = ((routedA * fA) * eA + (bitsB * fB) * eB) * t * kRoutingScale;
    }
    // Records the values just used, so the explanation cannot drift from the result. The routing
    // figure stored here is the one before the multiplication by Vccint below; recordPowers adds
    // the final power in watts.
    if (explain != nullptr) {
        Tessarel::BramRoutingTerms& terms = explain->routing;
        terms.rule = rule;
        terms.readWidthABits = m_portAReadBitWidth;
        terms.readWidthBBits = m_portBReadBitWidth;
        terms.routedBitsA = routedA;
        terms.routedBitsB = bitsB;
        terms.clockAMhz = fA;
        terms.clockBMhz = fB;
        terms.enableRateA = eA;
        terms.enableRateB = eB;
        terms.toggleRate = t;
        terms.scaleMwPerBitMhz = scale;
        terms.clockTermAMw = clockTermsMw[0];
        terms.clockTermBMw = clockTermsMw[1];
        terms.routingMw = routingMw;
        terms.vccintV = vccintV;
    }
    return routingMw * vccintV;
}

// The text-keyed calculation of one port's current, in mA. calculate uses it when the lookups
// cannot be kept, and passes widths already moved to the nearest configured ones. Each refusal
// prints its message and gives 0, leaving the port's explanation without its calculated mark.
double PowerBram_ModelImp::calculateCurrent(std::string modeName, std::string writeModeName,
                                            int readWidthBits, int writeWidthBits,
                                            double toggleRate, double clockMhz, double enableRate,
                                            double writeRate, std::string eccModeName) {
    Tessarel::BramPortTerms* const explain = m_state.get().explainPort;
    PowerEnvImp* const env = TessarelImpl::boundEnvironment(m_powerEnv);
    if (env == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kNullPowerEnvPointer);
        return 0;
    }
    const BRAMCapTable* const table = env->getBRAMCapTable();
    if (table == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kTableNotInitialized);
        return 0;
    }
    if (modeName.empty() || !table->hasBramMode(modeName)) {
        TessarelImpl::report(TessarelImpl::text::kInvalidMode);
        return 0;
    }
    const int readCap = table->getCapacitance(readWidthBits, modeName, writeModeName,
                                              BRAMCapTable::kReadCapacitance);
    const int writeCap = table->getCapacitance(writeWidthBits, modeName, writeModeName,
                                               BRAMCapTable::kWriteCapacitance);
    // An empty ECC name means no ECC, so both addends stay 0 and the table is not asked.
    int eccReadCap = 0;
    int eccWriteCap = 0;
    if (!eccModeName.empty()) {
        table->getEccCapacitance(eccModeName, eccReadCap, eccWriteCap);
    }
    const double k = getToggleRateConst(toggleRate);
    const double s = table->scalingFactor();
    const double vccintV = env->getVccint();
    const double currentMa =
        portCurrentMa(wideSum(readCap, eccReadCap), wideSum(writeCap, eccWriteCap), s, k, vccintV,
                      enableRate, clockMhz, writeRate);
    if (explain != nullptr) {
        // Where the lookups found their values; finding prints nothing.
        const BRAMCapTable::CapMap::value_type* const entry =
            table->capMap().empty() ? nullptr : table->findConfigEntry(modeName, writeModeName);
        // Points at the key text inside the table's map instead of copying it, so it is usable
        // only as long as that entry exists.
        explain->capacitanceRow = entry != nullptr ? entry->first.c_str() : nullptr;
        // Tells a capacitance that was found from one that was not, which the number alone may not
        // show.
        explain->readCapFound =
            entry != nullptr && TessarelImpl::capsInRows(entry->second, readWidthBits).found != 0;
        explain->writeCapFound =
            entry != nullptr && TessarelImpl::capsInRows(entry->second, writeWidthBits).found != 0;
        explain->readCap = readCap;
        explain->writeCap = writeCap;
        explain->eccReadCap = eccReadCap;
        explain->eccWriteCap = eccWriteCap;
        explain->scalingFactor = s;
        explain->toggleRate = toggleRate;
        explain->toggleFactor = k;
        // Derived from the same family flags that getToggleRateConst reads, so the reported rule
        // is the one that produced k.
        explain->toggleRule = toggleRuleOf(TessarelImpl::EnvAccess::familyFlags(*env));
        explain->vccintV = vccintV;
        explain->enableRate = enableRate;
        explain->clockMhz = clockMhz;
        explain->writeRate = writeRate;
        explain->currentMa = currentMa;
        explain->calculated = true;
    }
    return currentMa;
}

namespace TessarelImpl {

// True when the lookups of an earlier calculation still apply. Rates, clocks and Vccint are not
// compared because the lookups do not depend on them; anything new that a lookup depends on must
// be added both here and to keepLookups.
bool ModelAccess::keptLookupsMatch(const PowerBram_ModelImp& model, std::uint64_t tableSerial) {
    const ModelState& state = model.m_state.get();
    const KeptLookups& kept = state.kept;
    return kept.tableSerial != 0 && kept.tableSerial == tableSerial && kept.mode == state.mode &&
           kept.writeModeA == state.writeModeA && kept.writeModeB == state.writeModeB &&
           kept.ecc == state.ecc && kept.widthsBits[0] == model.m_portAReadBitWidth &&
           kept.widthsBits[1] == model.m_portAWriteBitWidth &&
           kept.widthsBits[2] == model.m_portBReadBitWidth &&
           kept.widthsBits[3] == model.m_portBWriteBitWidth;
}

namespace {

// Looks up width `i` of the kept lookups again unless its port and the
// width are unchanged.
inline void keepWidth(KeptLookups& kept, int i, const ResolvedMode& mode,
                      const ResolvedConfig& config, bool portUnchanged, std::int32_t widthBits) {
    // portUnchanged already covers the table, the mode and the port's write mode, so the width is
    // all that is left to compare.
    if (portUnchanged && kept.widthsBits[i] == widthBits) {
        return;
    }
    kept.widthsBits[i] = widthBits;
    kept.lookups[i] = lookUpWidth(mode, config, widthBits);
}

}  // namespace

// Brings the kept lookups up to date with the model's current settings, redoing only what changed.
// False means that nothing is kept and the caller must take the text-keyed path.
bool ModelAccess::keepLookups(PowerBram_ModelImp& model, const BRAMCapTable& table,
                              std::uint64_t tableSerial) {
    ModelState& state = model.m_state.get();
    KeptLookups& kept = state.kept;
    // What was kept for this table and mode stays right for every port
    // whose write mode and width are unchanged: a change of one width, one
    // write mode or the ECC configuration redoes only what it touches.
    const bool sameTableAndMode = kept.tableSerial == tableSerial && kept.mode == state.mode;
    // Nothing counts as kept until the update is complete, so an early return below leaves the
    // entry empty. The comparison above has to come first because it needs the old serial.
    kept.tableSerial = 0;
    // Lookups that print are not kept: their messages come every time. The
    // empty mode name (no index) is one of them.
    if (state.mode == kNoMode) {
        return false;
    }
    const ResolvedTable& resolved = table.resolved();
    const ResolvedMode& mode = resolved.modes[state.mode];
    const ResolvedConfig& configA = mode.configs[state.writeModeA];
    const ResolvedConfig& configB = mode.configs[state.writeModeB];
    // One unresolvable port sends both ports down the text-keyed path, since the lookups are kept
    // for the model as a whole.
    if (!configA.resolvable || !configB.resolvable) {
        return false;
    }
    // The stored widths stay as they are; the lookups use the nearest
    // configured ones.
    const bool portUnchanged[2] = {sameTableAndMode && kept.writeModeA == state.writeModeA,
                                   sameTableAndMode && kept.writeModeB == state.writeModeB};
    // Slots 0 and 1 belong to port A and slots 2 and 3 to port B, read before write. calculate
    // relies on this order when it indexes by 2 * port.
    keepWidth(kept, 0, mode, configA, portUnchanged[0], model.m_portAReadBitWidth);
    keepWidth(kept, 1, mode, configA, portUnchanged[0], model.m_portAWriteBitWidth);
    keepWidth(kept, 2, mode, configB, portUnchanged[1], model.m_portBReadBitWidth);
    keepWidth(kept, 3, mode, configB, portUnchanged[1], model.m_portBWriteBitWidth);
    // The ECC addends and the row names depend only on what they follow.
    if (!sameTableAndMode || kept.ecc != state.ecc) {
        kept.eccCaps = resolved.ecc[state.ecc];
    }
    if (!portUnchanged[0]) {
        kept.rowNames[0] = configA.rowName;
    }
    if (!portUnchanged[1]) {
        kept.rowNames[1] = configB.rowName;
    }
    // The keys are stored only after the comparisons above have used their old values; moving
    // these lines up would make changed settings look unchanged.
    kept.mode = state.mode;
    kept.writeModeA = state.writeModeA;
    kept.writeModeB = state.writeModeB;
    kept.ecc = state.ecc;
    // Set last: a nonzero serial is what makes the entry usable to keptLookupsMatch.
    kept.tableSerial = tableSerial;
    return true;
}

// The one path behind getTotalPower and explainTotalPower. It finds the capacitances, from the
// kept lookups or through the text-keyed queries, computes both port currents, and leaves powers,
// breakdown row and total to recordPowers.
double ModelAccess::calculate(PowerBram_ModelImp& model, Tessarel::BramPowerTerms* terms) {
    // Cleared before any early return, so a failed calculation does not leave the terms of a
    // previous one in the caller's structure.
    if (terms != nullptr) {
        *terms = Tessarel::BramPowerTerms();
    }
    PowerEnvImp* const env = boundEnvironment(model.m_powerEnv);
    if (env == nullptr) {
        // Returns without a message. Here and in the next check the stored port and routing powers
        // keep their earlier values, because recordPowers is not reached.
        return 0.0;
    }
    const BRAMCapTable* const table = EnvAccess::table(*env);
    if (table == nullptr) {
        report(text::kTableOtInitialized);
        return 0.0;
    }
    const double vccintV = env->getVccint();
    ModelState& state = model.m_state.get();
    // Must live until the function returns, since calculateRoutingPower and recordPowers find the
    // terms through the state.
    const ExplainScope scope(state, terms);
    if (terms != nullptr) {
        terms->calculated = true;
        // Borrowed from the model's own string, as is the ECC name below: the pointers can go
        // stale once the model's names change or the model is destroyed.
        terms->bramMode = model.m_bramMode.c_str();
        terms->familyName = env->getFamilyName();
        terms->eccConfigMode = model.m_eccConfigMode.c_str();
        const std::int32_t widths[4] = {model.m_portAReadBitWidth, model.m_portAWriteBitWidth,
                                        model.m_portBReadBitWidth, model.m_portBWriteBitWidth};
        Tessarel::BramPortTerms* const ports[2] = {&terms->portA, &terms->portB};
        for (int port = 0; port < 2; ++port) {
            ports[port]->readWidthBits = widths[2 * port];
            ports[port]->writeWidthBits = widths[2 * port + 1];
        }
    }

    const std::uint64_t tableSerial = EnvAccess::tableSerial(*env);
    // The order matters: keepLookups runs only when the kept entry does not match, so repeated
    // calculations with unchanged settings skip the lookups entirely.
    if (!keptLookupsMatch(model, tableSerial) && !keepLookups(model, *table, tableSerial)) {
        // Lookups that print: the per-port calculation with its messages,
        // at the nearest configured widths.
        const int snappedBits[4] = {
            table->getNearestWidth(model.m_bramMode, model.m_portAReadBitWidth),
            table->getNearestWidth(model.m_bramMode, model.m_portAWriteBitWidth),
            table->getNearestWidth(model.m_bramMode, model.m_portBReadBitWidth),
            table->getNearestWidth(model.m_bramMode, model.m_portBWriteBitWidth),
        };
        if (terms != nullptr) {
            terms->portA.snappedReadWidthBits = snappedBits[0];
            terms->portA.snappedWriteWidthBits = snappedBits[1];
            terms->portB.snappedReadWidthBits = snappedBits[2];
            terms->portB.snappedWriteWidthBits = snappedBits[3];
            // calculateCurrent takes no explanation argument; it writes to whichever port this
            // points at, so it has to be switched before each call.
            state.explainPort = &terms->portA;
        }
        // Port A is calculated before port B, which also fixes the order in which their messages
        // appear.
        const double currentA =  // mA
            model.calculateCurrent(model.m_bramMode, model.m_portAWriteMode, snappedBits[0],
                                   snappedBits[1], model.m_toggleRate, model.m_portAClockFreq,
                                   model.m_portAEnableRate, model.m_portAWriteRate,
                                   model.m_eccConfigMode);
        if (terms != nullptr) {
            state.explainPort = &terms->portB;
        }
        const double currentB =  // mA
            model.calculateCurrent(model.m_bramMode, model.m_portBWriteMode, snappedBits[2],
                                   snappedBits[3], model.m_toggleRate, model.m_portBClockFreq,
                                   model.m_portBEnableRate, model.m_portBWriteRate,
                                   model.m_eccConfigMode);
        state.explainPort = nullptr;
        return recordPowers(model, currentA, currentB, vccintV);
    }

    // The capacitances are resolved: only the arithmetic remains, the same
    // as calculateCurrent's.
    const double k = model.getToggleRateConst(model.m_toggleRate);
    const double s = table->scalingFactor();
    const KeptLookups& kept = state.kept;
    const double clocksMhz[2] = {model.m_portAClockFreq, model.m_portBClockFreq};
    const double enableRates[2] = {model.m_portAEnableRate, model.m_portBEnableRate};
    const double writeRates[2] = {model.m_portAWriteRate, model.m_portBWriteRate};
    double currentsMa[2];
    for (int port = 0; port < 2; ++port) {
        // The read capacitance comes from the entry of the read width and the write capacitance
        // from that of the write width: slots 0 and 1 for port A, 2 and 3 for port B. The same ECC
        // addends go to both ports.
        currentsMa[port] =
            portCurrentMa(wideSum(kept.lookups[2 * port].readCap, kept.eccCaps.readCap),
                          wideSum(kept.lookups[2 * port + 1].writeCap, kept.eccCaps.writeCap), s, k,
                          vccintV, enableRates[port], clocksMhz[port], writeRates[port]);
    }
    if (terms != nullptr) {
        const Tessarel::BRAM_TOGGLE_RULE rule = toggleRuleOf(EnvAccess::familyFlags(*env));
        Tessarel::BramPortTerms* const ports[2] = {&terms->portA, &terms->portB};
        for (int port = 0; port < 2; ++port) {
            Tessarel::BramPortTerms& p = *ports[port];
            const DirectEntry& read = kept.lookups[2 * port];
            const DirectEntry& write = kept.lookups[2 * port + 1];
            // The widths the lookups really used, which can differ from the stored widths recorded
            // earlier.
            p.snappedReadWidthBits = read.snappedBits;
            p.snappedWriteWidthBits = write.snappedBits;
            p.capacitanceRow = kept.rowNames[port];
            p.readCapFound = read.found != 0;
            p.writeCapFound = write.found != 0;
            p.readCap = read.readCap;
            p.writeCap = write.writeCap;
            p.eccReadCap = kept.eccCaps.readCap;
            p.eccWriteCap = kept.eccCaps.writeCap;
            p.scalingFactor = s;
            p.toggleRate = model.m_toggleRate;
            p.toggleFactor = k;
            p.toggleRule = rule;
            p.vccintV = vccintV;
            p.enableRate = enableRates[port];
            p.clockMhz = clocksMhz[port];
            p.writeRate = writeRates[port];
            p.currentMa = currentsMa[port];
            p.calculated = true;
        }
    }
    return recordPowers(model, currentsMa[0], currentsMa[1], vccintV);
}

// Final step of both paths: turns the currents into watts, adds the routing power, and stores the
// parts where the getters and the breakdown row find them.
double ModelAccess::recordPowers(PowerBram_ModelImp& model, double currentAMa, double currentBMa,
                                 double vccintV) {
    // Example: 50 mA at 1.0 V is 50 mW, stored as 0.05 W. The current already contains Vccint as a
    // factor, so the voltage enters the port power twice.
    model.m_portAPower = (currentAMa * vccintV) / kMilliPerUnit;
    model.m_portBPower = (currentBMa * vccintV) / kMilliPerUnit;
    model.m_routingPower = model.calculateRoutingPower() / kMilliPerUnit;

    double total;
    const bool singlePort = model.getNumPorts() == kSinglePort;
    // Example: port A at 0.05 W, port B at 0.03 W and routing at 0.01 W total 0.06 W for a
    // single-port mode and 0.09 W otherwise. Both port powers are stored either way, so for a
    // single-port mode the stored parts can add up to more than the total.
    if (singlePort) {
        // One port works at a time: the busier one counts.
        total = model.m_routingPower +
                (model.m_portBPower > model.m_portAPower ? model.m_portBPower : model.m_portAPower);
    } else {
        total = (model.m_portBPower + model.m_portAPower) + model.m_routingPower;
    }

    // Exactly one row is left after each calculation. Clearing keeps the vector's capacity, so the
    // room reserved by the constructors is reused.
    model.m_detailedPower.clear();
    model.m_detailedPower.emplace_back(0, 0.0, total);  // VCCINT: static 0, dynamic the total

    Tessarel::BramPowerTerms* const terms = model.m_state.get().explain;
    if (terms != nullptr) {
        terms->singlePort = singlePort;
        terms->portA.powerW = model.m_portAPower;
        terms->portB.powerW = model.m_portBPower;
        terms->routing.powerW = model.m_routingPower;
        terms->totalW = total;
    }
    return total;
}

}  // namespace TessarelImpl

// Not a plain getter: it recalculates, may print messages, and replaces the stored powers and the
// breakdown row.
double PowerBram_ModelImp::getTotalPower() {
    return TessarelImpl::ModelAccess::calculate(*this, nullptr);
}

// Runs the same calculation as getTotalPower, with the same messages and stored results, and fills
// the terms along the way.
double PowerBram_ModelImp::explainTotalPower(Tessarel::BramPowerTerms& terms) {
    return TessarelImpl::ModelAccess::calculate(*this, &terms);
}

// These three return what the last completed calculation stored, in watts. Parameter setters do
// not refresh them; they are 0 in a new model and after a successful setPowerEnv.
double PowerBram_ModelImp::getPortAPower() const { return m_portAPower; }
double PowerBram_ModelImp::getPortBPower() const { return m_portBPower; }
double PowerBram_ModelImp::getRoutingPower() const { return m_routingPower; }
