// The BRAM model's results handed to the host: the total as text, the
// breakdown rows and the printed report.

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "frame/CLocale.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "model/BoundEnvironment.h"
#include "tessarel/Tessarel.h"

namespace {

constexpr int kVccintSupply = 0;

// Line 2 of the report when no environment is bound: there is no Vccint.
constexpr double kUnboundVccintV = 0.0;

}  // namespace

bool PowerBram_ModelImp::getTotalPower(std::string& totalText) {
    const double totalW = getTotalPower();
    // Sized by a first pass: a huge total has hundreds of digits.
    const TessarelImpl::ScopedCLocale numbersAsWritten;
    const int length = std::snprintf(nullptr, 0, "%.3f", totalW);
    if (length < 0) {
        totalText.clear();
        return true;
    }
    totalText.resize(static_cast<std::size_t>(length) + 1);
    std::snprintf(&totalText[0], totalText.size(), "%.3f", totalW);
    totalText.resize(static_cast<std::size_t>(length));
    return true;
}

bool PowerBram_ModelImp::getDetailedPower(std::vector<Power_Intf>& rows) {
    rows = m_detailedPower;
    return true;
}

void PowerBram_ModelImp::print() {
    const PowerEnvImp* const env = TessarelImpl::boundEnvironment(m_powerEnv);
    const double vccintV = env != nullptr ? env->getVccint() : kUnboundVccintV;
    using namespace TessarelImpl::text;
    // Labelled "current", but these are powers in watts.
    const double portPowerSumW = m_portAPower + m_portBPower;

    // Each format converts exactly one value of the kind its line holds.
    using Value = std::variant<const std::string*, const double*, const std::int32_t*>;
    struct ReportLine {
        const char* format;
        Value value;
    };
    const ReportLine lines[] = {
        {kReportBramMode, &m_bramMode},
        {kReportVccint, &vccintV},
        {kReportToggleRate, &m_toggleRate},
        {kReportClockA, &m_portAClockFreq},
        {kReportEnableRateA, &m_portAEnableRate},
        {kReportReadWidthA, &m_portAReadBitWidth},
        {kReportWriteWidthA, &m_portAWriteBitWidth},
        {kReportWriteModeA, &m_portAWriteMode},
        {kReportWriteRateA, &m_portAWriteRate},
        {kReportClockB, &m_portBClockFreq},
        {kReportEnableRateB, &m_portBEnableRate},
        {kReportReadWidthB, &m_portBReadBitWidth},
        {kReportWriteWidthB, &m_portBWriteBitWidth},
        {kReportWriteModeB, &m_portBWriteMode},
        {kReportWriteRateB, &m_portBWriteRate},
        {kReportEccMode, &m_eccConfigMode},
        {kReportPortAPower, &m_portAPower},
        {kReportPortBPower, &m_portBPower},
        {kReportRoutingPower, &m_routingPower},
        {kReportPortPowerSum, &portPowerSumW},
    };
    struct Printer {
        const char* format;
        void operator()(const std::string* text) const {
            TessarelImpl::report(format, text->c_str());
        }
        void operator()(const double* number) const { TessarelImpl::report(format, *number); }
        void operator()(const std::int32_t* number) const {
            TessarelImpl::report(format, static_cast<int>(*number));
        }
    };
    for (const ReportLine& line : lines) {
        std::visit(Printer{line.format}, line.value);
    }

    for (const Power_Intf& row : m_detailedPower) {
        if (row.supply == kVccintSupply) {
            TessarelImpl::report(kReportVccintRow, row.staticPower, row.dynamicPower);
        }
    }
    TessarelImpl::report(kReportEnd);
}
