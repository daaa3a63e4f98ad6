#pragma once

// Helpers shared by the unit tests.

#include <string>
#include <vector>

#include "tessarel/Tessarel.h"

namespace TessarelImpl::test {

// Captures what the library reports while it lives (the message handler is
// restored afterwards).
class CapturedMessages {
public:
    CapturedMessages();
    ~CapturedMessages();
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    const std::string& text() const { return m_text; }
    void clear() { m_text.clear(); }

private:
    static void receive(const char* text, void* context);
    std::string m_text;
};

// Captures the device database's diagnostics while it lives (they go to
// standard error again afterwards): each line as given, and all of them as
// one text with a line end after each.
class CapturedDiagnostics {
public:
    CapturedDiagnostics();
    ~CapturedDiagnostics();
    CapturedDiagnostics(const CapturedDiagnostics&) = delete;
    CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }
    std::string text() const;
    void clear() { m_lines.clear(); }

private:
    static void receive(const char* line, void* context);
    std::vector<std::string> m_lines;
};

// What a model's print() shows, and the one golden text of that report. The
// defaults are those of a new, unbound model.
struct ReportValues {
    std::string mode;
    double vccintV = 0.0;
    double toggleRate = 0.5;
    double clockAMhz = 0.0;
    double enableRateA = 0.5;
    int readWidthA = 0;
    int writeWidthA = 0;
    std::string writeModeA;
    double writeRateA = 0.5;
    double clockBMhz = 0.0;
    double enableRateB = 0.5;
    int readWidthB = 0;
    int writeWidthB = 0;
    std::string writeModeB;
    double writeRateB = 0.5;
    std::string eccMode;
    double portAW = 0.0;
    double portBW = 0.0;
    double routingW = 0.0;
    bool hasBreakdownRow = false;  // the VCCINT row, once a total was computed
    double totalW = 0.0;
};
std::string expectedReport(const ReportValues& values);

// Registers an in-memory device from JSON text for the test's lifetime.
class ScopedDeviceText {
public:
    ScopedDeviceText(const std::string& jsonText, const std::string& origin = "test-device");
    ~ScopedDeviceText();
    ScopedDeviceText(const ScopedDeviceText&) = delete;
    ScopedDeviceText& operator=(const ScopedDeviceText&) = delete;
};

// A device-data document with one part: `family`, part `partName` with speed
// grade `speedGrade`, and the given JSON objects as sections "Power_Data" and
// "Power_Manager" (texts such as R"({"NUM_BRAM_DATA_ROWS": "1"})").
std::string deviceJson(const std::string& partName, const std::string& family,
                       const std::string& powerData, const std::string& powerManager = "{}",
                       const std::string& speedGrade = "1");

}  // namespace TessarelImpl::test
