// The BRAM model's state: construction, copies, binding to an environment and
// the parameter setters with their bounds, fallbacks and messages.

#include <cstdint>

#include "captable/BRAMCapTable.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "model/BoundEnvironment.h"
#include "tessarel/Tessarel.h"

namespace {

// Defaults of a new model, of a freshly bound one and of a refused rate.
constexpr double kDefaultToggleRate = 0.5;
constexpr double kDefaultEnableRate = 0.5;
constexpr double kDefaultWriteRate = 0.5;
constexpr double kDefaultClockMhz = 0.0;

// Warnings of the rate setters for a value that is not at most 1.0.
using tessarel::text::kEnableRateAboveOne;
using tessarel::text::kPortAWriteRateAboveOne;
using tessarel::text::kPortBWriteRateAboveOne;
using tessarel::text::kToggleRateAboveOne;

// Stores a rate of at most 1.0; anything else, NaN included, is replaced by
// the fallback.
bool storeRate(double& member, double rate, const char* warning, double fallback) {
    if (rate <= 1.0) {
        member = rate;
        return true;
    }
    tessarel::report("%s", warning);
    member = fallback;
    return false;
}

// Stores a width after the model's own check, which may replace it.
bool storeCheckedWidth(PowerBram_ModelImp& model, std::int32_t& member, int widthBits) {
    int width = widthBits;
    const bool accepted = model.setPortBitWidth(width);
    member = width;
    return accepted;
}

}  // namespace

PowerBram_ModelImp::PowerBram_ModelImp()
    : m_portAReadBitWidth(0),
      m_portAWriteBitWidth(0),
      m_portBReadBitWidth(0),
      m_portBWriteBitWidth(0),
      m_toggleRate(kDefaultToggleRate),
      m_portAClockFreq(kDefaultClockMhz),
      m_portBClockFreq(kDefaultClockMhz),
      m_portAEnableRate(kDefaultEnableRate),
      m_portBEnableRate(kDefaultEnableRate),
      m_portAWriteRate(kDefaultWriteRate),
      m_portBWriteRate(kDefaultWriteRate),
      m_powerEnv(nullptr),
      m_portAPower(0.0),
      m_portBPower(0.0),
      m_routingPower(0.0) {
    // Room for the one breakdown row, so that calculations allocate nothing.
    m_detailedPower.reserve(1);
}

PowerBram_ModelImp::PowerBram_ModelImp(const PowerBram_ModelImp& other)
    : PowerBram_ModelIntf(other),
      m_portAReadBitWidth(other.m_portAReadBitWidth),
      m_portAWriteBitWidth(other.m_portAWriteBitWidth),
      m_portBReadBitWidth(other.m_portBReadBitWidth),
      m_portBWriteBitWidth(other.m_portBWriteBitWidth),
      m_toggleRate(other.m_toggleRate),
      m_portAClockFreq(other.m_portAClockFreq),
      m_portBClockFreq(other.m_portBClockFreq),
      m_portAEnableRate(other.m_portAEnableRate),
      m_portBEnableRate(other.m_portBEnableRate),
      m_portAWriteRate(other.m_portAWriteRate),
      m_portBWriteRate(other.m_portBWriteRate),
      m_bramMode(other.m_bramMode),
      m_eccConfigMode(other.m_eccConfigMode),
      m_portAWriteMode(other.m_portAWriteMode),
      m_portBWriteMode(other.m_portBWriteMode),
      m_detailedPower(other.m_detailedPower),
      m_powerEnv(other.m_powerEnv),
      m_portAPower(other.m_portAPower),
      m_portBPower(other.m_portBPower),
      m_routingPower(other.m_routingPower),
      m_resolvedLookups(other.m_resolvedLookups) {
    m_detailedPower.reserve(1);
}

// Member by member; the names and rows are the model's own copies, the
// environment is shared. Assigning a model to itself changes nothing.
PowerBram_ModelImp& PowerBram_ModelImp::operator=(const PowerBram_ModelImp& other) = default;

PowerBram_ModelImp::~PowerBram_ModelImp() = default;

bool PowerBram_ModelImp::setPowerEnv(PowerEnvIntf* env) {
    if (env == nullptr) {
        tessarel::report(tessarel::text::kNullEnvironment);
        return false;
    }
    // The model reads the environment through PowerEnvImp's members, so an
    // environment of any other kind cannot be used.
    PowerEnvImp* const environment = dynamic_cast<PowerEnvImp*>(env);
    if (environment == nullptr) {
        tessarel::report(tessarel::text::kForeignEnvironment);
        return false;
    }
    m_powerEnv = environment;
    const BRAMCapTable* const table = environment->getBRAMCapTable();
    if (table == nullptr) {
        tessarel::report(tessarel::text::kTableOtInitialized);
        return false;
    }

    const int defaultWidth = table->getDefaultWidth(m_bramMode);
    m_portAReadBitWidth = defaultWidth;
    m_portAWriteBitWidth = defaultWidth;
    m_toggleRate = kDefaultToggleRate;
    m_portAClockFreq = kDefaultClockMhz;
    m_portAEnableRate = kDefaultEnableRate;
    m_portAWriteRate = kDefaultWriteRate;
    m_portAWriteMode = getWriteMode(Tessarel::WRITE_FIRST);
    m_portBReadBitWidth = defaultWidth;
    m_portBWriteBitWidth = defaultWidth;
    m_portBClockFreq = kDefaultClockMhz;
    m_portBEnableRate = kDefaultEnableRate;
    m_portBWriteRate = kDefaultWriteRate;
    m_portBWriteMode = getWriteMode(Tessarel::WRITE_FIRST);
    m_eccConfigMode = getEccConfigMode(Tessarel::BRAM_ECC_NONE);
    m_portAPower = 0.0;
    m_portBPower = 0.0;
    m_routingPower = 0.0;
    return true;
}

bool PowerBram_ModelImp::setPortBitWidth(int& widthBits) {
    PowerEnvImp* const env = tessarel::boundEnvironment(m_powerEnv);
    if (env == nullptr) {
        tessarel::report(tessarel::text::kEnvironmentNotInitialized);
        return false;
    }
    const BRAMCapTable* const table = env->getBRAMCapTable();
    if (table == nullptr) {
        tessarel::report(tessarel::text::kTableOtInitialized);
        return false;
    }
    if (table->isValidWidth(m_bramMode, widthBits)) {
        return true;
    }
    widthBits = table->getDefaultWidth(m_bramMode);
    tessarel::report(tessarel::text::kWidthSetToDefault, widthBits);
    return false;
}

bool PowerBram_ModelImp::setBramMode(Tessarel::BRAM_MODE mode) {
    PowerEnvImp* const env = tessarel::boundEnvironment(m_powerEnv);
    const BRAMCapTable* const table = env != nullptr ? env->getBRAMCapTable() : nullptr;
    if (table == nullptr) {
        tessarel::report(tessarel::text::kTableOtInitialized);
        return false;
    }
    // The name is stored before it is checked, also when it is refused.
    m_bramMode = getBramMode(mode);
    if (!m_bramMode.empty() && table->hasBramMode(m_bramMode)) {
        return true;
    }
    tessarel::report(tessarel::text::kInvalidModeNamed, m_bramMode.c_str());
    return false;
}

bool PowerBram_ModelImp::setToggleRate(double toggleRate) {
    return storeRate(m_toggleRate, toggleRate, kToggleRateAboveOne, kDefaultToggleRate);
}

bool PowerBram_ModelImp::setPortAEnableRate(double enableRate) {
    return storeRate(m_portAEnableRate, enableRate, kEnableRateAboveOne, kDefaultEnableRate);
}

bool PowerBram_ModelImp::setPortAWriteRate(double writeRate) {
    return storeRate(m_portAWriteRate, writeRate, kPortAWriteRateAboveOne, kDefaultWriteRate);
}

bool PowerBram_ModelImp::setPortBEnableRate(double enableRate) {
    return storeRate(m_portBEnableRate, enableRate, kEnableRateAboveOne, kDefaultEnableRate);
}

bool PowerBram_ModelImp::setPortBWriteRate(double writeRate) {
    return storeRate(m_portBWriteRate, writeRate, kPortBWriteRateAboveOne, kDefaultWriteRate);
}

bool PowerBram_ModelImp::setPortAClockFreq(double clockMhz) {
    m_portAClockFreq = clockMhz;
    return true;
}

bool PowerBram_ModelImp::setPortBClockFreq(double clockMhz) {
    m_portBClockFreq = clockMhz;
    return true;
}

bool PowerBram_ModelImp::setPortAReadBitWidth(int widthBits) {
    return storeCheckedWidth(*this, m_portAReadBitWidth, widthBits);
}

bool PowerBram_ModelImp::setPortAWriteBitWidth(int widthBits) {
    return storeCheckedWidth(*this, m_portAWriteBitWidth, widthBits);
}

bool PowerBram_ModelImp::setPortBReadBitWidth(int widthBits) {
    return storeCheckedWidth(*this, m_portBReadBitWidth, widthBits);
}

bool PowerBram_ModelImp::setPortBWriteBitWidth(int widthBits) {
    return storeCheckedWidth(*this, m_portBWriteBitWidth, widthBits);
}

bool PowerBram_ModelImp::setPortAWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) {
    m_portAWriteMode = getWriteMode(writeMode);
    return true;
}

bool PowerBram_ModelImp::setPortBWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) {
    m_portBWriteMode = getWriteMode(writeMode);
    return true;
}

bool PowerBram_ModelImp::setBramEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) {
    m_eccConfigMode = getEccConfigMode(eccMode);
    return true;
}

bool PowerBram_ModelImp::setBramParameters(Tessarel::BRAM_PARAMETERS params) {
    // Every setter runs whatever the earlier ones gave; the mode comes first
    // so that the widths are checked against it.
    bool allAccepted = setBramMode(params.bramMode);
    allAccepted = setToggleRate(params.toggleRate) && allAccepted;
    allAccepted = setPortAReadBitWidth(params.portAReadBitWidth) && allAccepted;
    allAccepted = setPortAWriteBitWidth(params.portAWriteBitWidth) && allAccepted;
    allAccepted = setPortAClockFreq(params.portAClockFreq) && allAccepted;
    allAccepted = setPortAEnableRate(params.portAEnableRate) && allAccepted;
    allAccepted = setPortAWriteRate(params.portAWriteRate) && allAccepted;
    allAccepted = setPortAWriteMode(params.portAWriteMode) && allAccepted;
    allAccepted = setPortBReadBitWidth(params.portBReadBitWidth) && allAccepted;
    allAccepted = setPortBWriteBitWidth(params.portBWriteBitWidth) && allAccepted;
    allAccepted = setPortBClockFreq(params.portBClockFreq) && allAccepted;
    allAccepted = setPortBEnableRate(params.portBEnableRate) && allAccepted;
    allAccepted = setPortBWriteRate(params.portBWriteRate) && allAccepted;
    allAccepted = setPortBWriteMode(params.portBWriteMode) && allAccepted;
    allAccepted = setBramEccConfigMode(params.eccConfigMode) && allAccepted;
    return allAccepted;
}
