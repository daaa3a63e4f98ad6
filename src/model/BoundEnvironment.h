#pragma once

// The model's view of the environment it is bound to.

#include "tessarel/Tessarel.h"

namespace TessarelImpl {

// setPowerEnv binds only environments that are PowerEnvImp objects, so the
// bound pointer (or null) may be used as one.
inline PowerEnvImp* boundEnvironment(PowerEnvIntf* env) { return static_cast<PowerEnvImp*>(env); }

}  // namespace TessarelImpl
