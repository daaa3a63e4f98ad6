// Any bytes as a device file: added as an in-memory device, every part it
// declares opened by an environment, and a power calculation of every BRAM
// mode with a spread of widths, write modes and ECC configurations.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

using namespace Tessarel;

// Widths around and beyond every family's allowed widths, bits.
constexpr int kWidthsBits[] = {1, 4, 9, 18, 36, 72, 0, -1, 5, 73};
constexpr int kMaxPartsPerFile = 3;

struct Variant {
    int readWidthBits;
    int writeWidthBits;
    BRAM_WRITE_MODE writeModeA;
    BRAM_WRITE_MODE writeModeB;
    BRAM_ECC_CONFIG_MODE ecc;
};

void estimateEveryMode(PowerEnvImp& env) {
    PowerBram_ModelImp model;
    std::string totalText;
    std::vector<Power_Intf> rows;
    for (int mode = RAMB9; mode <= FIFO; ++mode) {
        model.setBramMode(static_cast<BRAM_MODE>(mode));
        model.setPowerEnv(&env);  // widths to the mode's default
        model.getTotalPower();
        for (std::size_t i = 0; i < sizeof kWidthsBits / sizeof kWidthsBits[0]; ++i) {
            const Variant variant{kWidthsBits[i], kWidthsBits[(i + 3) % 10],
                                  static_cast<BRAM_WRITE_MODE>(i % 4),
                                  static_cast<BRAM_WRITE_MODE>((i + 1) % 4),
                                  static_cast<BRAM_ECC_CONFIG_MODE>(i % 5)};
            BRAM_PARAMETERS params{};
            params.portAReadBitWidth = variant.readWidthBits;
            params.portAWriteBitWidth = variant.writeWidthBits;
            params.portBReadBitWidth = variant.writeWidthBits;
            params.portBWriteBitWidth = variant.readWidthBits;
            params.toggleRate = 0.1 * static_cast<double>(i);
            params.portAClockFreq = 50.0 * static_cast<double>(i + 1);
            params.portBClockFreq = 25.0 * static_cast<double>(i);
            params.portAEnableRate = 1.0;
            params.portBEnableRate = 0.25;
            params.portAWriteRate = 0.5;
            params.portBWriteRate = 1.0;
            params.bramMode = static_cast<BRAM_MODE>(mode);
            params.eccConfigMode = variant.ecc;
            params.portAWriteMode = variant.writeModeA;
            params.portBWriteMode = variant.writeModeB;
            model.setBramParameters(params);
            model.getTotalPower();
        }
        model.getTotalPower(totalText);
        model.getDetailedPower(rows);
    }
    model.print();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessarel::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TessarelDeviceDb::clearDeviceTexts();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!TessarelDeviceDb::addDeviceText(text, "fuzz-input", nullptr)) {
        // The loader and the checker must agree on what is valid.
        tessarel::fuzz::check(!TessarelDeviceDb::validateDeviceText(text).empty(), "a refused text fails validation");
        return 0;
    }
    const std::vector<TessarelDeviceDb::PartInfo> parts = TessarelDeviceDb::listParts();
    int opened = 0;
    for (const TessarelDeviceDb::PartInfo& part : parts) {
        if (++opened > kMaxPartsPerFile) break;
        PowerEnvImp env;
        if (!env.setPartName(part.name.c_str())) continue;
        env.setVccint(env.getDefaultVccint());
        estimateEveryMode(env);
        // A copy shares the part; the source letting go must not disturb it.
        PowerEnvImp copy(env);
        env.deleteAllPointers();
        estimateEveryMode(copy);
    }
    TessarelDeviceDb::clearDeviceTexts();
    return 0;
}
