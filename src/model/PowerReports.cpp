// The BRAM model's results handed to the host: the total as text, the
// breakdown rows and the printed report.

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "frame/CLocale.h"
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
    const tessarel::ScopedCLocale numbersAsWritten;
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
    const PowerEnvImp* const env = tessarel::boundEnvironment(m_powerEnv);
    const double vccintV = env != nullptr ? env->getVccint() : kUnboundVccintV;
    // Labelled "current", but these are powers in watts.
    const double portPowerSumW = m_portAPower + m_portBPower;

    // Each format converts exactly one value of the kind its line holds.
    using Value = std::variant<const std::string*, const double*, const std::int32_t*>;
    struct ReportLine {
        const char* format;
        Value value;
    };
    const ReportLine lines[] = {
        {"Bram Mode:   %s\n", &m_bramMode},
        {"Vccint %f\n", &vccintV},
        {"Toggle Rate  %f\n", &m_toggleRate},
        {"Clock FreqA  %f MHz\n", &m_portAClockFreq},
        {"Enable RateA %f\n", &m_portAEnableRate},
        {"Read Bit WidthA   %d\n", &m_portAReadBitWidth},
        {"Write Bit WidthA   %d\n", &m_portAWriteBitWidth},
        {"Write ModeA  %s\n", &m_portAWriteMode},
        {"Write RateA  %f\n", &m_portAWriteRate},
        {"Clock FreqB  %f MHz\n", &m_portBClockFreq},
        {"Enable RateB %f\n", &m_portBEnableRate},
        {"Read Bit WidthB   %d\n", &m_portBReadBitWidth},
        {"Write Bit WidthB   %d\n", &m_portBWriteBitWidth},
        {"Write ModeB  %s\n", &m_portBWriteMode},
        {"Write RateB  %f\n", &m_portBWriteRate},
        {"Ecc Config Mode %s\n", &m_eccConfigMode},
        {"PortA current %f W\n", &m_portAPower},
        {"PortB current %f W\n", &m_portBPower},
        {"Routing Power %f W\n", &m_routingPower},
        {"Total Port Current %f\n", &portPowerSumW},
    };
    struct Printer {
        const char* format;
        void operator()(const std::string* text) const { tessarel::report(format, text->c_str()); }
        void operator()(const double* number) const { tessarel::report(format, *number); }
        void operator()(const std::int32_t* number) const {
            tessarel::report(format, static_cast<int>(*number));
        }
    };
    for (const ReportLine& line : lines) {
        std::visit(Printer{line.format}, line.value);
    }

    for (const Power_Intf& row : m_detailedPower) {
        if (row.supply == kVccintSupply) {
            tessarel::report("VCCINT:  %f W    %f W\n", row.staticPower, row.dynamicPower);
        }
    }
    tessarel::report("***************************\n");
}
