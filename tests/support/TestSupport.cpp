#include "support/TestSupport.h"

#include <stdexcept>

#include "tessarel/DeviceDatabase.h"

namespace tessarel::test {

CapturedMessages::CapturedMessages() { Tessarel::setMessageHandler(&CapturedMessages::receive, this); }

CapturedMessages::~CapturedMessages() { Tessarel::setMessageHandler(nullptr, nullptr); }

void CapturedMessages::receive(const char* text, void* context) {
    static_cast<CapturedMessages*>(context)->m_text += text;
}

CapturedDiagnostics::CapturedDiagnostics() {
    TessarelDeviceDb::setDiagnosticHandler(&CapturedDiagnostics::receive, this);
}

CapturedDiagnostics::~CapturedDiagnostics() { TessarelDeviceDb::setDiagnosticHandler(nullptr, nullptr); }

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

ScopedDeviceText::ScopedDeviceText(const std::string& jsonText, const std::string& origin) {
    std::string error;
    if (!TessarelDeviceDb::addDeviceText(jsonText, origin, &error)) {
        throw std::runtime_error("test device rejected: " + error);
    }
}

ScopedDeviceText::~ScopedDeviceText() { TessarelDeviceDb::clearDeviceTexts(); }

std::string deviceJson(const std::string& partName, const std::string& family,
                       const std::string& powerData, const std::string& powerManager,
                       const std::string& speedGrade) {
    return R"({"format": "tessarel-device-data", "version": 1, "device": "testdev", "family": ")" +
           family + R"(", "parts": [{"name": ")" + partName + R"(", "speedGrade": ")" + speedGrade +
           R"("}], "sections": {"Power_Data": )" + powerData + R"(, "Power_Manager": )" +
           powerManager + "}}";
}

}  // namespace tessarel::test
