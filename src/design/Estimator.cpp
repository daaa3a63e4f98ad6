#include "tessarel/design/Estimator.h"

#include "tessarel/design/Formatting.h"

namespace TessarelDesign {

Estimator::Estimator() : m_env(std::make_unique<PowerEnvImp>()) { m_messages.reserve(4096); }

Estimator::~Estimator() = default;

void Estimator::receive(const char* text, void* context) {
    // Control characters other than line ends (a name from device data
    // with an escape sequence) are escaped; the lines are the library's.
    appendPrintable(static_cast<Estimator*>(context)->m_messages, text, LineEnds::Kept);
}

bool Estimator::openPart(const std::string& partName) {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    m_partName = partName;
    m_availableModes.clear();
    m_lastModel = nullptr;
    for (std::unique_ptr<PowerBram_ModelImp>& model : m_models) model.reset();
    // No part is named with control characters; the library is not asked,
    // so that its message cannot carry them (a line end in it would start a
    // line of its own).
    for (const char c : partName) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    if (!m_env->setPartName(partName.c_str())) return false;
    // A model for each mode that the part offers, found the way every row
    // would be checked; the library's refusals here are not the design's.
    // A probe finds the modes first and only their models are made, one
    // after the other: no model freed between them leaves a gap that the
    // next estimator's allocations (another thread's, in parallel batches)
    // would fill beside these, which every row writes.
    const std::string before = m_messages;
    {
        PowerBram_ModelImp probe;
        probe.setPowerEnv(m_env.get());
        for (int value = 0; value < kModeCount; ++value) {
            const auto mode = static_cast<Tessarel::BRAM_MODE>(value);
            if (probe.setBramMode(mode)) m_availableModes.push_back(mode);
        }
    }
    for (const Tessarel::BRAM_MODE mode : m_availableModes) {
        auto model = std::make_unique<PowerBram_ModelImp>();
        model->setPowerEnv(m_env.get());
        model->setBramMode(mode);
        m_models[static_cast<int>(mode)] = std::move(model);
    }
    m_messages = before;
    return true;
}

bool Estimator::setVccint(double vccintV) {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    return m_env->setVccint(vccintV);
}

const char* Estimator::familyName() const {
    const char* family = m_env->getFamilyName();
    return family != nullptr ? family : "";
}

double Estimator::vccint() const { return m_env->getVccint(); }

bool Estimator::offersMode(Tessarel::BRAM_MODE mode) const {
    const int index = static_cast<int>(mode);
    return index >= 0 && index < kModeCount && m_models[index] != nullptr;
}

std::string Estimator::availableModeList() const {
    std::string list;
    for (const Tessarel::BRAM_MODE mode : m_availableModes) {
        if (!list.empty()) list += ", ";
        list += modeName(mode);
    }
    return list.empty() ? "none" : list;
}

bool Estimator::estimate(const BramRow& row, BramPower& power) {
    if (!offersMode(row.mode)) return false;
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    PowerBram_ModelImp& model = *m_models[static_cast<int>(row.mode)];
    m_lastModel = &model;
    model.setPowerEnv(m_env.get());

    const std::optional<std::int32_t>& widthARead = row.widthARead ? row.widthARead : row.width;
    const std::optional<std::int32_t>& widthAWrite = row.widthAWrite ? row.widthAWrite : row.width;
    const std::optional<std::int32_t>& widthBRead = row.widthBRead ? row.widthBRead : row.width;
    const std::optional<std::int32_t>& widthBWrite = row.widthBWrite ? row.widthBWrite : row.width;

    if (row.toggle) model.setToggleRate(*row.toggle);
    if (widthARead) model.setPortAReadBitWidth(*widthARead);
    if (widthAWrite) model.setPortAWriteBitWidth(*widthAWrite);
    if (row.clockAMhz) model.setPortAClockFreq(*row.clockAMhz);
    if (row.enableA) model.setPortAEnableRate(*row.enableA);
    if (row.writeRateA) model.setPortAWriteRate(*row.writeRateA);
    if (row.writeModeA) model.setPortAWriteMode(*row.writeModeA);
    if (widthBRead) model.setPortBReadBitWidth(*widthBRead);
    if (widthBWrite) model.setPortBWriteBitWidth(*widthBWrite);
    if (row.clockBMhz) model.setPortBClockFreq(*row.clockBMhz);
    if (row.enableB) model.setPortBEnableRate(*row.enableB);
    if (row.writeRateB) model.setPortBWriteRate(*row.writeRateB);
    if (row.writeModeB) model.setPortBWriteMode(*row.writeModeB);
    if (row.ecc) model.setBramEccConfigMode(*row.ecc);

    power.totalW = model.getTotalPower();
    power.portAW = model.getPortAPower();
    power.portBW = model.getPortBPower();
    power.routingW = model.getRoutingPower();
    return true;
}

bool Estimator::estimateRow(std::int64_t position, const BramRow& row, RowResult& result) {
    m_messages.clear();
    result.position = position;
    result.name = row.name;
    result.count = row.count;
    result.mode = row.mode;
    result.estimated = estimate(row, result.power);
    result.totalW = result.estimated ? result.power.totalW * static_cast<double>(row.count) : 0.0;
    // Most rows print nothing: then nothing is copied.
    if (m_messages.empty()) {
        result.messages.clear();
    } else {
        result.messages = m_messages;
        m_messages.clear();
    }
    return result.estimated;
}

std::string Estimator::unavailableModeMessage(Tessarel::BRAM_MODE mode) const {
    return std::string("mode ") + modeName(mode) + " is not available on part " + printable(m_partName) +
           " (its modes: " + availableModeList() + ")";
}

void Estimator::printReport() {
    // The library's messages of this call, on this thread only.
    const Tessarel::ScopedMessageCapture capture(&Estimator::receive, this);
    if (m_lastModel != nullptr) m_lastModel->print();
}

}  // namespace TessarelDesign
