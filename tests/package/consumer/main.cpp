// A minimal host: opens a part of the installed sample data, estimates one
// BRAM in the first mode the part offers and prints the result.
// Usage: consumer PART

#include <tessarel/Tessarel.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the library's messages until the end, so that failed mode probes
// stay quiet.
std::string g_messages;
void keepMessage(const char* text, void*) { g_messages += text; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer PART\n");
        return 2;
    }
    // The library that runs is the one whose headers this was built with.
    if (std::strcmp(Tessarel::version(), TESSAREL_VERSION_STRING) != 0) {
        std::fprintf(stderr, "consumer: built against %s, runs with libTessarel %s\n",
                     TESSAREL_VERSION_STRING, Tessarel::version());
        return 1;
    }
    Tessarel::setMessageHandler(&keepMessage, nullptr);

    std::unique_ptr<PowerEnvIntf> env(PowerEnvIntf::createPowerEnvIntf());
    if (!env || !env->setPartName(argv[1])) {
        std::fprintf(stderr, "consumer: cannot open part %s\n%s", argv[1], g_messages.c_str());
        return 1;
    }
    std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
    if (!model)
        return 1;

    int mode = Tessarel::RAMB9;
    for (; mode <= Tessarel::FIFO; ++mode) {
        model->setPowerEnv(env.get());
        if (model->setBramMode(static_cast<Tessarel::BRAM_MODE>(mode)))
            break;
    }
    if (mode > Tessarel::FIFO) {
        std::fprintf(stderr, "consumer: part %s offers no BRAM mode\n%s", argv[1],
                     g_messages.c_str());
        return 1;
    }
    model->setPowerEnv(env.get());  // widths to the mode's default
    model->setPortAClockFreq(200.0);
    model->setPortBClockFreq(200.0);
    model->setPortAEnableRate(1.0);
    model->setPortBEnableRate(1.0);

    const double totalW = model->getTotalPower();
    std::string totalText;
    std::vector<Power_Intf> rows;
    if (!model->getTotalPower(totalText) || !model->getDetailedPower(rows) || rows.size() != 1 ||
        !(totalW > 0.0) || !std::isfinite(totalW)) {
        std::fprintf(stderr, "consumer: no estimate (%g W)\n%s", totalW, g_messages.c_str());
        return 1;
    }
    std::printf("consumer: libTessarel %s, part %s mode %d total %.9g W (%s)\n",
                Tessarel::version(), argv[1], mode, totalW, totalText.c_str());
    return 0;
}
