/*
 * Gives tests scoped access to the library's global hooks, and builds the texts they compare with
 * or load. The Captured classes register themselves as handler on construction, collect what
 * arrives through a static receive function, and unregister on destruction. ScopedDeviceText does
 * the same for device data, which deviceJson can supply.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <stdexcept>

#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::test {

// The library is given this object's address, so the object must stay where it is while
// registered.
CapturedMessages::CapturedMessages() {
    Tessarel::setMessageHandler(&CapturedMessages::receive, this);
}

// Sets no handler instead of restoring an earlier one, so captures of the same kind should not be
// nested.
CapturedMessages::~CapturedMessages() { Tessarel::setMessageHandler(nullptr, nullptr); }

void CapturedMessages::receive(const char* text, void* context) {
    static_cast<CapturedMessages*>(context)->m_text += text;
}

CapturedDiagnostics::CapturedDiagnostics() {
    TessarelDeviceDb::setDiagnosticHandler(&CapturedDiagnostics::receive, this);
}

CapturedDiagnostics::~CapturedDiagnostics() {
    TessarelDeviceDb::setDiagnosticHandler(nullptr, nullptr);
}

void CapturedDiagnostics::receive(const char* line, void* context) {
    static_cast<CapturedDiagnostics*>(context)->m_lines.emplace_back(line);
}

std::string CapturedDiagnostics::text() const {
    std::string text;
    for (const std::string& line : m_lines) {
        text += line + "\n";
    }
    return text;
}

namespace {

template <typename Value>
std::string formatted(const char* format, Value value) {
    // Holds 511 characters and the terminator; snprintf cuts longer text. The value's type must
    // fit the format, which is why strings are passed as c_str().
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// The last line adds the two ports and leaves out routing: 0.5 and 0.25 print as 0.750000.
std::string expectedReport(const ReportValues& v) {
    std::string report =
        formatted("Bram Mode:   %s\n", v.mode.c_str()) + formatted("Vccint %f\n", v.vccintV) +
        formatted("Toggle Rate  %f\n", v.toggleRate) +
        formatted("Clock FreqA  %f MHz\n", v.clockAMhz) +
        formatted("Enable RateA %f\n", v.enableRateA) +
        formatted("Read Bit WidthA   %d\n", v.readWidthA) +
        formatted("Write Bit WidthA   %d\n", v.writeWidthA) +
        formatted("Write ModeA  %s\n", v.writeModeA.c_str()) +
        formatted("Write RateA  %f\n", v.writeRateA) +
        formatted("Clock FreqB  %f MHz\n", v.clockBMhz) +
        formatted("Enable RateB %f\n", v.enableRateB) +
        formatted("Read Bit WidthB   %d\n", v.readWidthB) +
        formatted("Write Bit WidthB   %d\n", v.writeWidthB) +
        formatted("Write ModeB  %s\n", v.writeModeB.c_str()) +
        formatted("Write RateB  %f\n", v.writeRateB) +
        formatted("Ecc Config Mode %s\n", v.eccMode.c_str()) +
        formatted("PortA current %f W\n", v.portAW) + formatted("PortB current %f W\n", v.portBW) +
        formatted("Routing Power %f W\n", v.routingW) +
        formatted("Total Port Current %f\n", v.portAW + v.portBW);
    if (v.hasBreakdownRow) {
        report += "VCCINT:  0.000000 W    " + formatted("%f W\n", v.totalW);
    }
    return report + "***************************\n";
}

ScopedDeviceText::ScopedDeviceText(const std::string& jsonText, const std::string& origin) {
    std::string error;
    // A rejected text throws, so a test cannot go on without its device.
    if (!TessarelDeviceDb::addDeviceText(jsonText, origin, &error)) {
        throw std::runtime_error("test device rejected: " + error);
    }
}

// The call names no particular text, so do not count on another ScopedDeviceText's data after
// this.
ScopedDeviceText::~ScopedDeviceText() { TessarelDeviceDb::clearDeviceTexts(); }

std::string deviceJson(const std::string& partName, const std::string& family,
                       const std::string& powerData, const std::string& powerManager,
                       const std::string& speedGrade) {
    // The two sections are inserted as they are and must be complete JSON values. The names go
    // between quotes without escaping, so they must not hold quotes or backslashes.
    return R"({"format": "tessarel-device-data", "version": 1, "device": "testdev", "family": ")" +
           family + R"(", "parts": [{"name": ")" + partName + R"(", "speedGrade": ")" + speedGrade +
           R"("}], "sections": {"Power_Data": )" + powerData + R"(, "Power_Manager": )" +
           powerManager + "}}";
}

}  // namespace TessarelImpl::test
