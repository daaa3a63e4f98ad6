#pragma once

// A small in-memory part for the model tests, an environment set to it, and
// readers of the model's printed report.

#include <string>

#include "support/TestSupport.h"
#include "tessarel/Tessarel.h"

namespace TessarelImpl::test {

// Capacitances of the test part at widths 0, 18 and 36 (read, write). A
// family without width rules snaps every width to 0, so width 0 carries the
// same numbers as width 18 and the toggle factor of every family shows in
// the current.
//   RAMB18_WRITE_FIRST  100/200, 100/200, 110/210
//   RAMB18_READ_FIRST   120/220, 120/220, 130/230
//   RAMB36              140/240, 140/240, 150/250
//   RAMB9               100/200, 100/200, 105/205
//   FIFO36              300/400, 300/400, 310/410
// ECC: BRAM_ECC 5/7, BRAM_ECC_ENC 11/13 (no DEC, no SCRUB).
// Vccint 0.9 - 1.1 V, default 1.0 V.
std::string modelPowerData(const std::string& scalingFactor = "");

// The test part "model-part" of `family`, registered while the object lives,
// with an environment set to it.
struct ModelPart {
    explicit ModelPart(const std::string& family, const std::string& scalingFactor = "");

    ScopedDeviceText device;
    PowerEnvImp env;
};

// What print() writes. It captures the messages itself, so call it while no
// other CapturedMessages lives (the capture ends with it).
std::string reportOf(PowerBram_ModelImp& model);

// The rest of the report line that starts with `label`, without the line
// end; "<missing>" when no line does.
std::string reportField(PowerBram_ModelImp& model, const std::string& label);

}  // namespace TessarelImpl::test
