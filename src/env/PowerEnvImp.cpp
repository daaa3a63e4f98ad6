// The power environment of one part: its Vccint range, default and present
// value, its family name, the key on its "Power_Data" section and its BRAM
// capacitance table.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "captable/BRAMCapTable.h"
#include "captable/FamilyRules.h"
#include "captable/NumberText.h"
#include "captable/PowerDeviceKey.h"
#include "env/EnvState.h"
#include "env/PartDataHolder.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"
#include "vocab/Vocabulary.h"

namespace {

// A new environment, and one whose part could not be opened, accepts only
// 0.0 V and presents the default.
constexpr double kInitialMinVccintV = 0.0;
constexpr double kInitialMaxVccintV = 0.0;
constexpr double kInitialDefaultVccintV = 1.0;
constexpr double kInitialVccintV = 1.0;

using TessarelImpl::devkeys::kPowerDataSection;
using TessarelImpl::devkeys::kPowerManagerSection;

// The serial number of the last table built by any environment. Environments
// may live on different threads, hence atomic.
std::atomic<std::uint64_t> g_lastTableSerial{0};

}  // namespace

PowerEnvImp::PowerEnvImp()
    : m_minVccint(kInitialMinVccintV),
      m_maxVccint(kInitialMaxVccintV),
      m_defaultVccint(kInitialDefaultVccintV),
      m_vccint(kInitialVccintV) {}

// Copies share the texts, the key (with its part) and the table; each goes
// when its last holder lets it go.
PowerEnvImp::PowerEnvImp(const PowerEnvImp& other) = default;

PowerEnvImp& PowerEnvImp::operator=(const PowerEnvImp& other) {
    PowerEnvIntf::operator=(other);
    m_minVccint = other.m_minVccint;
    m_maxVccint = other.m_maxVccint;
    m_defaultVccint = other.m_defaultVccint;
    m_vccint = other.m_vccint;
    // What the target held is let go in the environment's usual order:
    // key, part name, family name, table.
    m_devKey = other.m_devKey;
    m_partName = other.m_partName;
    m_familyName = other.m_familyName;
    m_bramCapTable = other.m_bramCapTable;
    m_state = other.m_state;  // family flags and the table's serial
    return *this;
}

PowerEnvImp::~PowerEnvImp() { deleteAllPointers(); }

bool PowerEnvImp::setPartName(const char* partName) {
    if (partName == nullptr) {
        // The text that a C library shows for a null string, never the null
        // pointer itself.
        TessarelImpl::report(TessarelImpl::text::kNullPartName, "(null)");
        return false;
    }

    deleteAllPointers();
    m_defaultVccint = kInitialDefaultVccintV;
    m_minVccint = kInitialMinVccintV;
    m_maxVccint = kInitialMaxVccintV;
    m_partName = std::make_shared<const std::string>(partName);

    std::unique_ptr<DevicePart> part = DevicePart::open(partName);  // flag 1, binding 0
    if (!part) {
        TessarelImpl::report(TessarelImpl::text::kIncorrectPartName, partName);
        return false;
    }
    m_familyName = std::make_shared<const std::string>(part->familyName());
    TessarelImpl::EnvAccess::state(*this).familyFlags =
        TessarelImpl::familyFlagsOf(m_familyName->c_str());

    // The holder keeps the part open exactly as long as the key made on it.
    // When it cannot be allocated the part stays with us for the voltages.
    std::shared_ptr<TessarelImpl::PartDataHolder> holder(
        new (std::nothrow) TessarelImpl::PartDataHolder(std::move(part), kPowerDataSection));
    if (holder) {
        m_devKey = std::shared_ptr<Power_DeviceKey>(holder, &holder->key);
        // The defined opening sequence asks the key for its location once;
        // device databases may rely on the call, the answer is not needed.
        static_cast<void>(m_devKey->location());
        buildBRAMCapTable(m_devKey.get());
    }
    setVoltageDefaults(holder ? holder->part.get() : part.get());
    m_vccint = m_defaultVccint;

    if (m_bramCapTable) {
        m_bramCapTable->buildModeWidths(m_familyName->c_str());
    }
    return true;
}

void PowerEnvImp::setVoltageDefaults(DevicePart* part) {
    if (part == nullptr) {
        return;
    }
    // One qualifier slot, for the speed grade; the key's three flags are
    // accepted for compatibility and change nothing.
    constexpr int kSpeedGradeSlots = 1;
    constexpr unsigned char kManagerKeyFlags[3] = {0, 1, 1};
    Power_DeviceKey managerKey(kPowerManagerSection, *part, kSpeedGradeSlots, kManagerKeyFlags[0],
                               kManagerKeyFlags[1], kManagerKeyFlags[2]);
    // Values given for one speed grade ("1L_DEFAULT_VCCINT") take precedence
    // over the general ones; device data spells the grade in upper case.
    char* const speedGrade = part->speedGrade();
    TessarelDeviceDb::upperCaseInPlace(speedGrade);
    managerKey.setQualifier(0, speedGrade);

    struct VoltageKey {
        const char* keyName;
        double PowerEnvImp::*member;  // V
    };
    static const VoltageKey kVoltageKeys[] = {
        {TessarelImpl::devkeys::kMinVccint, &PowerEnvImp::m_minVccint},
        {TessarelImpl::devkeys::kMaxVccint, &PowerEnvImp::m_maxVccint},
        {TessarelImpl::devkeys::kDefaultVccint, &PowerEnvImp::m_defaultVccint},
    };
    for (const VoltageKey& voltage : kVoltageKeys) {
        const std::string text = managerKey.getKeyValue(voltage.keyName);
        if (!text.empty()) {
            this->*voltage.member = TessarelImpl::textToDouble(text);
        }
    }
}

bool PowerEnvImp::setVccint(double vccintV) {
    // Written so that NaN fails the test.
    if (m_minVccint <= vccintV && vccintV <= m_maxVccint) {
        m_vccint = vccintV;
        return true;
    }
    TessarelImpl::report(TessarelImpl::text::kVccintOutOfRange, m_minVccint, m_maxVccint,
                         m_defaultVccint);
    m_vccint = m_defaultVccint;
    return false;
}

void PowerEnvImp::buildBRAMCapTable(Power_DeviceKey* key) {
    std::uint64_t& serial = TessarelImpl::EnvAccess::state(*this).tableSerial;
    m_bramCapTable.reset();
    serial = 0;
    if (key == nullptr) {
        return;
    }
    BRAMCapTable* const table = new (std::nothrow) BRAMCapTable(*key);
    if (table != nullptr) {
        m_bramCapTable.reset(table);
        serial = ++g_lastTableSerial;
    }
}

void PowerEnvImp::deleteAllPointers() {
    m_devKey.reset();
    m_partName.reset();
    m_familyName.reset();
    m_bramCapTable.reset();
    TessarelImpl::EnvAccess::state(*this) = TessarelImpl::EnvState();
}

double PowerEnvImp::getVccint() const { return m_vccint; }

double PowerEnvImp::getDefaultVccint() { return m_defaultVccint; }

double PowerEnvImp::getMinVccint() const { return m_minVccint; }

double PowerEnvImp::getMaxVccint() const { return m_maxVccint; }

const char* PowerEnvImp::getFamilyName() const {
    return m_familyName ? m_familyName->c_str() : nullptr;
}

BRAMCapTable* PowerEnvImp::getBRAMCapTable() { return m_bramCapTable.get(); }
