#pragma once

// What the BRAM model keeps besides the members of its published layout, and
// the library's access to it: the mode, write modes and ECC configuration as
// vocabulary indices beside their names, and the lookups of the last
// calculation.

#include <cstdint>

#include "captable/ResolvedLookups.h"
#include "frame/OpaqueState.h"
#include "tessarel/PowerTerms.h"
#include "tessarel/Tessarel.h"
#include "vocab/Vocabulary.h"

namespace TessarelImpl {

// The table lookups of a calculation, reused while the table, the mode, the
// write modes, the ECC configuration and the widths stay the same. Kept only
// when the lookups print nothing, so that every message still comes with
// every calculation.
struct KeptLookups {
    std::uint64_t tableSerial = 0;  // 0: nothing kept
    std::int32_t mode = kNoMode;
    std::int32_t writeModeA = kWriteModeNone;
    std::int32_t writeModeB = kWriteModeNone;
    std::int32_t ecc = kEccNone;
    std::int32_t widthsBits[4] = {0, 0, 0, 0};  // A read, A write, B read, B write
    // What each width looked up, in the same order: the snapped width and
    // the capacitances there (the read one counts at a read width, the
    // write one at a write width), copied whole from the table's record.
    DirectEntry lookups[4] = {};
    CapPair eccCaps = {};
    const char* rowNames[2] = {nullptr, nullptr};  // configuration mode per port
};

struct ModelState {
    // Indices into the vocabulary of the names m_bramMode (kNoMode for the
    // empty name), m_portAWriteMode, m_portBWriteMode and m_eccConfigMode
    // (the none index for the empty name); the setters keep both in step.
    // Not of a character type, so that storing them does not make the
    // compiler reload everything else.
    std::int32_t mode = kNoMode;
    std::int32_t writeModeA = kWriteModeNone;
    std::int32_t writeModeB = kWriteModeNone;
    std::int32_t ecc = kEccNone;
    KeptLookups kept;
    // Set only while explainTotalPower calculates: where the terms go.
    Tessarel::BramPowerTerms* explain = nullptr;
    Tessarel::BramPortTerms* explainPort = nullptr;
};

class ModelAccess {
public:
    static ModelState& state(PowerBram_ModelImp& model) noexcept { return model.m_state.get(); }
    static const ModelState& state(const PowerBram_ModelImp& model) noexcept {
        return model.m_state.get();
    }

    // getTotalPower(); with `terms`, every term of the calculation too.
    static double calculate(PowerBram_ModelImp& model, Tessarel::BramPowerTerms* terms);

private:
    static bool keptLookupsMatch(const PowerBram_ModelImp& model, std::uint64_t tableSerial);
    static bool keepLookups(PowerBram_ModelImp& model, const BRAMCapTable& table,
                            std::uint64_t tableSerial);
    static double recordPowers(PowerBram_ModelImp& model, double currentAMa, double currentBMa,
                               double vccintV);
};

}  // namespace TessarelImpl
