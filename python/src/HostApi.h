#pragma once

// What the module takes from the design library: the design fields with the
// command line's names and words, the estimator and the design readers. The
// binding reads them from here and keeps no copy of its own.

#include "BramParams.h"
#include "DesignReader.h"
#include "Estimator.h"

namespace tessarel::python {

namespace design = tessarel::host;

}  // namespace tessarel::python
