// The library called straight from C++: the figures that the Python module
// must reproduce bit for bit.
//
//   tessarel_python_reference PART < configurations
//
// Each input line is one BRAM: mode, toggle, the four widths (A read, A
// write, B read, B write), clock A and B (MHz), enable A and B, write rate A
// and B, write mode A and B and the ECC configuration, enumerators as
// integers. Each output line is the total, port A, port B and routing power
// in hexadecimal floating point, so that nothing is lost in printing.

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "tessarel/Tessarel.h"

namespace {

void dropMessage(const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PART < configurations\n", argv[0]);
        return 2;
    }
    Tessarel::setMessageHandler(&dropMessage, nullptr);
    PowerEnvImp env;
    if (!env.setPartName(argv[1])) {
        std::fprintf(stderr, "unknown part %s\n", argv[1]);
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        int mode = 0, widthARead = 0, widthAWrite = 0, widthBRead = 0, widthBWrite = 0;
        int writeModeA = 0, writeModeB = 0, ecc = 0;
        double toggle = 0, clockA = 0, clockB = 0, enableA = 0, enableB = 0, writeA = 0, writeB = 0;
        if (!(fields >> mode >> toggle >> widthARead >> widthAWrite >> widthBRead >> widthBWrite >>
              clockA >> clockB >> enableA >> enableB >> writeA >> writeB >> writeModeA >>
              writeModeB >> ecc)) {
            std::fprintf(stderr, "bad line: %s\n", line.c_str());
            return 2;
        }
        // Bound, given its mode, bound again (the widths take the mode's
        // default), then the parameters in the order of setBramParameters.
        PowerBram_ModelImp model;
        model.setPowerEnv(&env);
        model.setBramMode(static_cast<Tessarel::BRAM_MODE>(mode));
        model.setPowerEnv(&env);
        model.setToggleRate(toggle);
        model.setPortAReadBitWidth(widthARead);
        model.setPortAWriteBitWidth(widthAWrite);
        model.setPortAClockFreq(clockA);
        model.setPortAEnableRate(enableA);
        model.setPortAWriteRate(writeA);
        model.setPortAWriteMode(static_cast<Tessarel::BRAM_WRITE_MODE>(writeModeA));
        model.setPortBReadBitWidth(widthBRead);
        model.setPortBWriteBitWidth(widthBWrite);
        model.setPortBClockFreq(clockB);
        model.setPortBEnableRate(enableB);
        model.setPortBWriteRate(writeB);
        model.setPortBWriteMode(static_cast<Tessarel::BRAM_WRITE_MODE>(writeModeB));
        model.setBramEccConfigMode(static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(ecc));
        const double total = model.getTotalPower();
        std::printf("%a %a %a %a\n", total, model.getPortAPower(), model.getPortBPower(),
                    model.getRoutingPower());
    }
    return 0;
}
