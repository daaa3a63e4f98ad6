// The exported factories and the empty bodies of the interface classes.

#include <new>

#include "tessarel/Tessarel.h"

Power_Intf& Power_Intf::operator=(const Power_Intf& other) {
    supply = other.supply;
    staticPower = other.staticPower;
    dynamicPower = other.dynamicPower;
    return *this;
}

PowerEnvIntf::PowerEnvIntf() = default;
PowerEnvIntf::PowerEnvIntf(const PowerEnvIntf&) = default;
PowerEnvIntf& PowerEnvIntf::operator=(const PowerEnvIntf&) = default;
PowerEnvIntf::~PowerEnvIntf() = default;

// A failed allocation gives null; `new (std::nothrow)` releases the memory
// itself if the constructor throws.
PowerEnvIntf* PowerEnvIntf::createPowerEnvIntf() { return new (std::nothrow) PowerEnvImp(); }

PowerBram_ModelIntf::PowerBram_ModelIntf() = default;
PowerBram_ModelIntf::PowerBram_ModelIntf(const PowerBram_ModelIntf&) = default;
PowerBram_ModelIntf& PowerBram_ModelIntf::operator=(const PowerBram_ModelIntf&) = default;
PowerBram_ModelIntf::~PowerBram_ModelIntf() = default;

PowerBram_ModelIntf* PowerBram_ModelIntf::createBramModel() {
    return new (std::nothrow) PowerBram_ModelImp();
}
