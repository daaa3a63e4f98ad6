#pragma once

// What the module takes from the design library: the design fields with the
// command line's names and words, the estimator and the design readers. The
// binding reads them from there and keeps no copy of its own.

#include "tessarel/Design.h"

namespace TessarelImpl::python {

namespace design = TessarelDesign;

}  // namespace TessarelImpl::python
