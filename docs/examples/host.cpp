// The smallest host of libTessarel: the power of one RAMB36 on cv5m40-2,
// port A at 200 MHz and always enabled (README, "Using the library").
#include <tessarel/Tessarel.h>

#include <cstdio>
#include <memory>

int main() {
    std::unique_ptr<PowerEnvIntf> env(PowerEnvIntf::createPowerEnvIntf());
    if (!env->setPartName("cv5m40-2"))
        return 1;  // unknown part: the library said why

    std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
    model->setPowerEnv(env.get());  // binds; the environment must outlive the model
    model->setBramMode(Tessarel::RAMB36);
    model->setPowerEnv(env.get());    // again: the widths take the mode's default
    model->setPortAClockFreq(200.0);  // MHz
    model->setPortAEnableRate(1.0);
    std::printf("%.3f mW\n", model->getTotalPower() * 1e3);
    return 0;
}
