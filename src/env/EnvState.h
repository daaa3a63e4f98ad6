#pragma once

// What the environment keeps besides the members of its published layout,
// and the library's access to it.

#include <cstdint>

#include "frame/OpaqueState.h"
#include "tessarel/Tessarel.h"

namespace TessarelImpl {

struct EnvState {
    // Family words found in the family name, as bits of the library's family
    // rules (captable/FamilyRules.h); recomputed whenever the part changes.
    unsigned familyFlags = 0;
    // Identifies the present capacitance table among all tables the process
    // has built (0: none), so that models can tell a new table from an old
    // one at the same address. Shared with copies, as the table is.
    std::uint64_t tableSerial = 0;
};

class EnvAccess {
public:
    static EnvState& state(PowerEnvImp& env) noexcept { return env.m_state.get(); }
    static const EnvState& state(const PowerEnvImp& env) noexcept { return env.m_state.get(); }
    static unsigned familyFlags(const PowerEnvImp& env) noexcept { return state(env).familyFlags; }
    static std::uint64_t tableSerial(const PowerEnvImp& env) noexcept {
        return state(env).tableSerial;
    }
    // The table without the exported getter's call, for the model's hot path.
    static const BRAMCapTable* table(const PowerEnvImp& env) noexcept {
        return env.m_bramCapTable.get();
    }
};

}  // namespace TessarelImpl
