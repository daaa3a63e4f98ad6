#pragma once

// The design library as the program's commands see it: its names without
// qualification inside the program's namespace.

#include "tessarel/Design.h"

namespace TessarelImpl::host {
using namespace TessarelDesign;
}  // namespace TessarelImpl::host
