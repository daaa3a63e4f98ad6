// The BRAM model's state: construction, copies, binding to an environment and
// the parameter setters with their bounds, fallbacks and messages.

#include <cstdint>
#include <string>

#include "captable/BRAMCapTable.h"
#include "env/EnvState.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "model/BoundEnvironment.h"
#include "model/ModelState.h"
#include "tessarel/Tessarel.h"
#include "tessarel/Vocabulary.h"
#include "vocab/Vocabulary.h"

namespace {

// Defaults of a new model, of a freshly bound one and of a refused rate.
constexpr double kDefaultToggleRate = Tessarel::kBramModelDefaults.toggleRate;
constexpr double kDefaultEnableRate = Tessarel::kBramModelDefaults.enableRate;
constexpr double kDefaultWriteRate = Tessarel::kBramModelDefaults.writeRate;
constexpr double kDefaultClockMhz = Tessarel::kBramModelDefaults.clockMhz;

// Warnings of the rate setters for a value that is not at most 1.0.
using TessarelImpl::text::kEnableRateAboveOne;
using TessarelImpl::text::kPortAWriteRateAboveOne;
using TessarelImpl::text::kPortBWriteRateAboveOne;
using TessarelImpl::text::kToggleRateAboveOne;

// Stores a rate of at most 1.0; anything else, NaN included, is replaced by
// the fallback.
bool storeRate(double& member, double rate, const char* warning, double fallback) {
    if (rate <= 1.0) {
        member = rate;
        return true;
    }
    TessarelImpl::report("%s", warning);
    member = fallback;
    return false;
}

// The vocabulary index of a write mode or ECC value; out-of-range values
// have the empty name, which is the none index's.
std::int32_t writeModeIndex(Tessarel::BRAM_WRITE_MODE writeMode) {
    return static_cast<std::int32_t>(TessarelImpl::writeModeInfo(writeMode) != nullptr
                                         ? writeMode
                                         : TessarelImpl::kWriteModeNone);
}
std::int32_t eccIndex(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) {
    return static_cast<std::int32_t>(
        TessarelImpl::eccInfo(eccMode) != nullptr ? eccMode : TessarelImpl::kEccNone);
}

// Stores a name (what getWriteMode or getEccConfigMode gives for the value)
// and its index; the name is rewritten only when the index changes, since
// the two always agree.
void storeName(std::string& name, std::int32_t& storedIndex, std::int32_t index,
               const std::string& vocabularyName) {
    if (storedIndex != index) {
        name = vocabularyName;  // copies into the name's own buffer
        storedIndex = index;
    }
}

// The vocabulary's names as strings, made once (each fits a string's own
// buffer, so making them allocates nothing), so that a setter copies a name
// without measuring it.
template <typename Row, std::size_t N>
struct NameTexts {
    explicit NameTexts(const Row (&rows)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            texts[i] = rows[i].name;
        }
    }
    std::string texts[N];
};

const std::string& modeNameText(int mode) {
    static const NameTexts<TessarelImpl::ModeInfo, TessarelImpl::kModeCount> names(
        TessarelImpl::kModes);
    return names.texts[mode];
}
const std::string& writeModeNameText(int writeMode) {
    static const NameTexts<TessarelImpl::WriteModeInfo, TessarelImpl::kWriteModeCount> names(
        TessarelImpl::kWriteModes);
    return names.texts[writeMode];
}
const std::string& eccNameText(int ecc) {
    static const NameTexts<TessarelImpl::EccInfo, TessarelImpl::kEccConfigCount> names(
        TessarelImpl::kEccConfigs);
    return names.texts[ecc];
}

// The table's rules for a mode by index, or null for the empty name or
// widths past what the index holds: those take the text-keyed queries.
const TessarelImpl::ResolvedMode* resolvedWidths(const BRAMCapTable& table, int mode) {
    if (mode == TessarelImpl::kNoMode) {
        return nullptr;
    }
    const TessarelImpl::ResolvedMode& resolved = table.resolved().modes[mode];
    return resolved.widthsFit ? &resolved : nullptr;
}

// getDefaultWidth by index.
int defaultWidth(const BRAMCapTable& table, const std::string& modeName, int mode) {
    const TessarelImpl::ResolvedMode* const resolved = resolvedWidths(table, mode);
    if (resolved == nullptr) {
        return table.getDefaultWidth(modeName);
    }
    return resolved->hasWidths && resolved->widthCount > 0 ? resolved->widths[0] : 0;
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
      m_state(other.m_state) {
    m_detailedPower.reserve(1);
}

// Member by member; the names and rows are the model's own copies, the
// environment is shared. Assigning a model to itself changes nothing.
PowerBram_ModelImp& PowerBram_ModelImp::operator=(const PowerBram_ModelImp& other) = default;

PowerBram_ModelImp::~PowerBram_ModelImp() = default;

bool PowerBram_ModelImp::setPowerEnv(PowerEnvIntf* env) {
    if (env == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kNullEnvironment);
        return false;
    }
    // The model reads the environment through PowerEnvImp's members, so an
    // environment of any other kind cannot be used.
    PowerEnvImp* const environment = dynamic_cast<PowerEnvImp*>(env);
    if (environment == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kForeignEnvironment);
        return false;
    }
    m_powerEnv = environment;
    const BRAMCapTable* const table = environment->getBRAMCapTable();
    if (table == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kTableOtInitialized);
        return false;
    }

    TessarelImpl::ModelState& state = m_state.get();
    const int widthBits = defaultWidth(*table, m_bramMode, state.mode);
    m_portAReadBitWidth = widthBits;
    m_portAWriteBitWidth = widthBits;
    m_toggleRate = kDefaultToggleRate;
    m_portAClockFreq = kDefaultClockMhz;
    m_portAEnableRate = kDefaultEnableRate;
    m_portAWriteRate = kDefaultWriteRate;
    // The defaults' names by index, as the setters store them: a model
    // rebound with its defaults in place copies no text.
    const std::int32_t writeFirst = writeModeIndex(Tessarel::kBramModelDefaults.writeMode);
    storeName(m_portAWriteMode, state.writeModeA, writeFirst, writeModeNameText(writeFirst));
    m_portBReadBitWidth = widthBits;
    m_portBWriteBitWidth = widthBits;
    m_portBClockFreq = kDefaultClockMhz;
    m_portBEnableRate = kDefaultEnableRate;
    m_portBWriteRate = kDefaultWriteRate;
    storeName(m_portBWriteMode, state.writeModeB, writeFirst, writeModeNameText(writeFirst));
    const std::int32_t noEcc = eccIndex(Tessarel::kBramModelDefaults.eccMode);
    storeName(m_eccConfigMode, state.ecc, noEcc, eccNameText(noEcc));
    m_portAPower = 0.0;
    m_portBPower = 0.0;
    m_routingPower = 0.0;
    return true;
}

bool PowerBram_ModelImp::setPortBitWidth(int& widthBits) {
    PowerEnvImp* const env = TessarelImpl::boundEnvironment(m_powerEnv);
    if (env == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kEnvironmentNotInitialized);
        return false;
    }
    const BRAMCapTable* const table = TessarelImpl::EnvAccess::table(*env);
    if (table == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kTableOtInitialized);
        return false;
    }
    const int mode = m_state.get().mode;
    const TessarelImpl::ResolvedMode* const resolved = resolvedWidths(*table, mode);
    if (resolved != nullptr) {
        // Valid without a message: an allowed width, or one at most the
        // largest (snapped when computed). Any other is refused by the
        // text-keyed check, which prints why.
        if (!resolved->hasWidths || resolved->widthCount == 0) {
            widthBits = 0;
            TessarelImpl::report(TessarelImpl::text::kWidthSetToDefault, widthBits);
            return false;
        }
        if (widthBits <= resolved->widths[resolved->widthCount - 1]) {
            return true;
        }
    }
    if (table->isValidWidth(m_bramMode, widthBits)) {
        return true;
    }
    widthBits = defaultWidth(*table, m_bramMode, mode);
    TessarelImpl::report(TessarelImpl::text::kWidthSetToDefault, widthBits);
    return false;
}

bool PowerBram_ModelImp::setBramMode(Tessarel::BRAM_MODE mode) {
    PowerEnvImp* const env = TessarelImpl::boundEnvironment(m_powerEnv);
    const BRAMCapTable* const table =
        env != nullptr ? TessarelImpl::EnvAccess::table(*env) : nullptr;
    if (table == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kTableOtInitialized);
        return false;
    }
    // The name is stored before it is checked, also when it is refused.
    // A value out of range prints its error and gives the empty name.
    const TessarelImpl::ModeInfo* const info = TessarelImpl::modeInfo(mode);
    const std::int32_t index =
        static_cast<std::int32_t>(info != nullptr ? mode : TessarelImpl::kNoMode);
    if (info != nullptr) {
        storeName(m_bramMode, m_state.get().mode, index, modeNameText(index));
    } else {
        m_bramMode = getBramMode(mode);
        m_state.get().mode = index;
    }
    if (index != TessarelImpl::kNoMode && table->resolved().modes[index].inTable) {
        return true;
    }
    TessarelImpl::report(TessarelImpl::text::kInvalidModeNamed, m_bramMode.c_str());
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
    storeName(m_portAWriteMode, m_state.get().writeModeA, writeModeIndex(writeMode),
              writeModeNameText(writeModeIndex(writeMode)));
    return true;
}

bool PowerBram_ModelImp::setPortBWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) {
    storeName(m_portBWriteMode, m_state.get().writeModeB, writeModeIndex(writeMode),
              writeModeNameText(writeModeIndex(writeMode)));
    return true;
}

bool PowerBram_ModelImp::setBramEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) {
    storeName(m_eccConfigMode, m_state.get().ecc, eccIndex(eccMode),
              eccNameText(eccIndex(eccMode)));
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
