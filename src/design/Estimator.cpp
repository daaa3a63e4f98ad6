#include "tessarel/design/Estimator.h"

#include <cmath>

#include "tessarel/DeviceDatabase.h"
#include "tessarel/Vocabulary.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Suggest.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelDesign {

Estimator::Estimator() {
    m_parts.push_back(std::make_unique<PartSlot>());
    m_part = m_parts.back().get();
    m_messages.reserve(4096);
}

Estimator::~Estimator() = default;

void Estimator::receive(const char* text, void* context) {
    // Control characters other than line ends (a name from device data
    // with an escape sequence) are escaped; the lines are the library's.
    appendPrintable(static_cast<Estimator*>(context)->m_messages, text, LineEnds::Kept);
}

bool Estimator::openPart(const std::string& partName) {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    const std::string key = lowerCase(partName);
    for (const std::unique_ptr<PartSlot>& slot : m_parts) {
        if (slot->opened && slot->key == key) {
            m_part = slot.get();
            m_lastModel = nullptr;
            return true;
        }
    }
    // A slot of its own, or one that no part could be opened in.
    PartSlot* free = nullptr;
    for (const std::unique_ptr<PartSlot>& slot : m_parts) {
        if (!slot->opened)
            free = slot.get();
    }
    if (free == nullptr) {
        m_parts.push_back(std::make_unique<PartSlot>());
        free = m_parts.back().get();
    }
    m_part = free;
    PartSlot& part = *m_part;
    part.name = partName;
    part.key.clear();
    part.modes.clear();
    part.bramSites = -1;
    part.vccintSettled = false;
    m_lastModel = nullptr;
    for (std::unique_ptr<PowerBram_ModelImp>& model : part.models)
        model.reset();
    part.env = std::make_unique<PowerEnvImp>();
    // No part is named with control characters; the library is not asked,
    // so that its message cannot carry them (a line end in it would start a
    // line of its own).
    for (const char c : partName) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    if (!part.env->setPartName(partName.c_str()))
        return false;
    part.opened = true;
    part.key = key;
    part.family = familyName();
    // The part's name as its device file spells it, whatever case was typed,
    // and its BRAM sites.
    for (const TessarelDeviceDb::PartInfo& info : TessarelDeviceDb::listParts()) {
        if (lowerCase(info.name) == key) {
            part.name = info.name;
            part.bramSites = info.bramSites;
            break;
        }
    }
    // A model for each mode that the part offers, found the way every row
    // would be checked; the library's refusals here are not the design's.
    // A probe finds the modes first and only their models are made, one
    // after the other: no model freed between them leaves a gap that the
    // next estimator's allocations (another thread's, in parallel batches)
    // would fill beside these, which every row writes.
    const std::string before = m_messages;
    {
        PowerBram_ModelImp probe;
        probe.setPowerEnv(part.env.get());
        for (int value = 0; value < kModeCount; ++value) {
            const auto mode = static_cast<Tessarel::BRAM_MODE>(value);
            if (probe.setBramMode(mode))
                part.modes.push_back(mode);
        }
    }
    for (const Tessarel::BRAM_MODE mode : part.modes) {
        auto model = std::make_unique<PowerBram_ModelImp>();
        model->setPowerEnv(part.env.get());
        model->setBramMode(mode);
        part.models[static_cast<int>(mode)] = std::move(model);
    }
    m_messages = before;
    return true;
}

int Estimator::partIndex() const {
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (m_parts[i].get() == m_part)
            return static_cast<int>(i);
    }
    return 0;
}

bool Estimator::setVccint(double vccintV) {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    return m_part->env->setVccint(vccintV);
}

bool Estimator::setVccint(const VccintChoice& choice) {
    switch (choice.kind) {
        case VccintChoice::Kind::Min:
            return setVccint(minVccint());
        case VccintChoice::Kind::Max:
            return setVccint(maxVccint());
        case VccintChoice::Kind::Default:
            return setVccint(m_part->env->getDefaultVccint());
        case VccintChoice::Kind::Volts:
            break;
    }
    return setVccint(choice.volts);
}

double Estimator::minVccint() const { return m_part->env->getMinVccint(); }

double Estimator::maxVccint() const { return m_part->env->getMaxVccint(); }

const char* Estimator::familyName() const {
    const char* family = m_part->env->getFamilyName();
    return family != nullptr ? family : "";
}

double Estimator::vccint() const { return m_part->env->getVccint(); }

bool Estimator::offersMode(Tessarel::BRAM_MODE mode) const {
    const int index = static_cast<int>(mode);
    return index >= 0 && index < kModeCount && m_part->models[index] != nullptr;
}

std::string Estimator::availableModeList() const {
    std::string list;
    for (const Tessarel::BRAM_MODE mode : m_part->modes) {
        if (!list.empty())
            list += ", ";
        list += modeName(mode);
    }
    return list.empty() ? "none" : list;
}

bool Estimator::estimate(const BramRow& row, BramPower& power) {
    return calculate(row, power, nullptr);
}

bool Estimator::explain(const BramRow& row, BramPower& power, Tessarel::BramPowerTerms& terms) {
    return calculate(row, power, &terms);
}

bool Estimator::calculate(const BramRow& row, BramPower& power, Tessarel::BramPowerTerms* terms) {
    m_notFinite = false;
    if (!offersMode(row.mode))
        return false;
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    PowerBram_ModelImp& model = *m_part->models[static_cast<int>(row.mode)];
    m_lastModel = &model;
    model.setPowerEnv(m_part->env.get());

    const std::optional<std::int32_t>& widthARead = row.widthARead ? row.widthARead : row.width;
    const std::optional<std::int32_t>& widthAWrite = row.widthAWrite ? row.widthAWrite : row.width;
    const std::optional<std::int32_t>& widthBRead = row.widthBRead ? row.widthBRead : row.width;
    const std::optional<std::int32_t>& widthBWrite = row.widthBWrite ? row.widthBWrite : row.width;

    // A setter that refuses a value stores a replacement: a rate's default,
    // or the width that the library's own width check gives.
    m_replacementCount = 0;
    const auto rate = [&](Field field, const std::optional<double>& value,
                          bool (PowerBram_ModelImp::*set)(double)) {
        if (value && !(model.*set)(*value))
            noteReplacement(field, *value, defaultReal(field));
    };
    const auto width = [&](Field field, const std::optional<std::int32_t>& value,
                           bool (PowerBram_ModelImp::*set)(int)) {
        if (!value || (model.*set)(*value))
            return;
        int used = *value;
        const std::size_t kept = m_messages.size();
        model.setPortBitWidth(used);
        m_messages.resize(kept);  // said once already, by the setter
        noteReplacement(field, *value, used);
    };
    rate(Field::Toggle, row.toggle, &PowerBram_ModelImp::setToggleRate);
    width(Field::WidthARead, widthARead, &PowerBram_ModelImp::setPortAReadBitWidth);
    width(Field::WidthAWrite, widthAWrite, &PowerBram_ModelImp::setPortAWriteBitWidth);
    if (row.clockAMhz)
        model.setPortAClockFreq(*row.clockAMhz);
    rate(Field::EnableA, row.enableA, &PowerBram_ModelImp::setPortAEnableRate);
    rate(Field::WriteRateA, row.writeRateA, &PowerBram_ModelImp::setPortAWriteRate);
    if (row.writeModeA)
        model.setPortAWriteMode(*row.writeModeA);
    width(Field::WidthBRead, widthBRead, &PowerBram_ModelImp::setPortBReadBitWidth);
    width(Field::WidthBWrite, widthBWrite, &PowerBram_ModelImp::setPortBWriteBitWidth);
    if (row.clockBMhz)
        model.setPortBClockFreq(*row.clockBMhz);
    rate(Field::EnableB, row.enableB, &PowerBram_ModelImp::setPortBEnableRate);
    rate(Field::WriteRateB, row.writeRateB, &PowerBram_ModelImp::setPortBWriteRate);
    if (row.writeModeB)
        model.setPortBWriteMode(*row.writeModeB);
    if (row.ecc)
        model.setBramEccConfigMode(*row.ecc);

    power.totalW = terms != nullptr ? model.explainTotalPower(*terms) : model.getTotalPower();
    power.portAW = model.getPortAPower();
    power.portBW = model.getPortBPower();
    power.routingW = model.getRoutingPower();
    // A result beyond the range of a double is no estimate: the row fails
    // with a message, rather than an infinite total passing as one.
    m_notFinite = !std::isfinite(power.totalW * static_cast<double>(row.count)) ||
                  !std::isfinite(power.portAW) || !std::isfinite(power.portBW) ||
                  !std::isfinite(power.routingW);
    return !m_notFinite;
}

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return TessarelText::equalsIgnoringCase(a, b);
}

}  // namespace

bool Estimator::estimateRow(std::int64_t position, const BramRow& row, RowResult& result,
                            Tessarel::BramPowerTerms* terms) {
    m_messages.clear();
    result.position = position;
    result.name = row.name;
    result.count = row.count;
    result.mode = row.mode;
    result.namedPart = !row.part.empty();
    result.unknownPart = false;
    result.notes.clear();
    result.power = BramPower{};
    if (!row.part.empty() && !sameName(row.part, m_part->name)) {
        bool known = false;
        for (const std::unique_ptr<PartSlot>& slot : m_parts)
            known = known || (slot->opened && sameName(slot->name, row.part));
        if (!openPart(row.part)) {
            m_part = m_parts.front().get();
            result.unknownPart = true;
            result.part = row.part;
            result.family.clear();
            result.estimated = false;
            result.totalW = 0.0;
            m_messages.clear();
            result.messages = unknownPartMessage(row.part);
            result.quiet = false;
            return false;
        }
        if (!known && m_partSetUp)
            m_partSetUp(*this);
        m_messages.clear();
    } else if (row.part.empty() && m_part != m_parts.front().get()) {
        m_part = m_parts.front().get();  // the run's part
    }
    result.vccintFromRow = row.vccint.has_value();
    result.vccintUnsettled = false;
    if (m_rowVccint && (row.vccint || !m_part->vccintSettled)) {
        if (!m_rowVccint(*this, row)) {
            result.part = m_part->name;
            result.family = m_part->family;
            result.estimated = false;
            result.totalW = 0.0;
            result.messages = "part " + printable(m_part->name) + ": vccint: " + m_messages;
            while (!result.messages.empty() && result.messages.back() == '\n')
                result.messages.pop_back();
            m_messages.clear();
            result.quiet = false;
            return false;
        }
        m_messages.clear();
        result.vccintUnsettled = !row.vccint && !m_part->vccintSettled;
    }
    // The same part row after row: its texts are copied only when they change.
    if (result.part != m_part->name)
        result.part = m_part->name;
    if (result.family != m_part->family)
        result.family = m_part->family;
    result.vccint = vccint();
    result.bramSites = m_part->bramSites;
    result.estimated =
        terms != nullptr ? explain(row, result.power, *terms) : estimate(row, result.power);
    if (!result.estimated) {
        result.totalW = 0.0;
        m_messages.clear();
        result.messages = unavailableModeMessage(row.mode);
        result.quiet = false;
        return false;
    }
    result.totalW = result.power.totalW * static_cast<double>(row.count);
    if (replacedValues())
        appendReplacementNote(result.notes);
    // Most rows print nothing: then nothing is copied.
    if (m_messages.empty()) {
        result.messages.clear();
    } else {
        result.messages = m_messages;
        m_messages.clear();
    }
    result.quiet = result.messages.empty() && result.notes.empty();
    return true;
}

const char* vccintSourceName(VccintSource source) {
    switch (source) {
        case VccintSource::Design:
            return "design";
        case VccintSource::Option:
            return "option";
        case VccintSource::Default:
            break;
    }
    return "default";
}

void Estimator::noteReplacement(Field field, double given, double used) {
    if (m_replacementCount < kMaxReplacements)
        m_replacements[m_replacementCount++] = {field, given, used};
}

void Estimator::usedInputs(const BramRow& row, BramRow& used) {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    used = row;
    used.part = m_part->name;
    used.vccint = VccintChoice{VccintChoice::Kind::Volts, vccint()};
    used.width.reset();
    const Field widths[] = {Field::WidthARead, Field::WidthAWrite, Field::WidthBRead,
                            Field::WidthBWrite};
    bool widthMissing = false;
    for (const Field field : widths) {
        std::optional<std::int32_t>& bits = used.*fieldInfo(field).bits;
        if (!bits)
            bits = row.width;
        widthMissing = widthMissing || !bits;
    }
    if (widthMissing && m_lastModel != nullptr) {
        // A width the row does not give is the one the calculation looked up:
        // the same calculation again, with its terms (and without its
        // messages, which the row has already).
        const std::size_t kept = m_messages.size();
        BramPower power;
        Tessarel::BramPowerTerms terms{};
        if (calculate(row, power, &terms)) {
            const std::int32_t snapped[] = {
                terms.portA.snappedReadWidthBits, terms.portA.snappedWriteWidthBits,
                terms.portB.snappedReadWidthBits, terms.portB.snappedWriteWidthBits};
            for (int i = 0; i < 4; ++i) {
                std::optional<std::int32_t>& bits = used.*fieldInfo(widths[i]).bits;
                if (!bits)
                    bits = snapped[i];
            }
        }
        m_messages.resize(kept);
    }
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldInfo& info = fieldInfo(static_cast<Field>(i));
        if (info.real != nullptr && !(used.*info.real))
            used.*info.real = defaultReal(info.field);
        if (info.writeMode != nullptr && !(used.*info.writeMode))
            used.*info.writeMode = Tessarel::kBramModelDefaults.writeMode;
    }
    if (!used.ecc)
        used.ecc = Tessarel::kBramModelDefaults.eccMode;
    for (int i = 0; i < m_replacementCount; ++i) {
        const Replacement& replacement = m_replacements[i];
        const FieldInfo& info = fieldInfo(replacement.field);
        if (info.bits != nullptr)
            used.*info.bits = static_cast<std::int32_t>(replacement.used);
        if (info.real != nullptr)
            used.*info.real = replacement.used;
    }
}

void Estimator::appendReplacementNote(std::string& out) const {
    for (int i = 0; i < m_replacementCount; ++i) {
        const Replacement& replacement = m_replacements[i];
        out += i == 0 ? "the library used " : "; ";
        out += fieldInfo(replacement.field).name;
        out += ' ';
        appendNumber(out, replacement.used);
        out += " instead of ";
        appendNumber(out, replacement.given);
    }
}

std::string unknownPartMessage(std::string_view partName) {
    const std::vector<TessarelDeviceDb::PartInfo> parts = TessarelDeviceDb::listParts();
    std::vector<std::string_view> names;
    for (const TessarelDeviceDb::PartInfo& part : parts)
        names.emplace_back(part.name);
    const std::vector<std::string> near = nearNames(partName, names);
    std::string message = "part '" + printable(partName) + "' is not on the device path";
    for (std::size_t i = 0; i < near.size(); ++i) {
        message += i == 0 ? " (near: " : ", ";
        message += printable(near[i]);
    }
    if (!near.empty())
        message += ")";
    return message + "; 'tessarel parts' lists the parts";
}

std::string Estimator::unavailableModeMessage(Tessarel::BRAM_MODE mode) const {
    if (m_notFinite)
        return std::string("the power of this ") + modeName(mode) +
               " is not a finite number (an input is far beyond any real BRAM's: a clock, a "
               "rate or the count)";
    return std::string("mode ") + modeName(mode) + " is not available on part " +
           printable(m_part->name) + " (its modes: " + availableModeList() + ")";
}

void Estimator::printReport() {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    if (m_lastModel != nullptr)
        m_lastModel->print();
}

}  // namespace TessarelDesign
