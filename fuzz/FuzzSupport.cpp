/*
 * Gives fuzz targets a closed world of muted handlers, a device path of their own and device files
 * spliced from JSON fragments, and turns a broken property into a crash.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace TessarelImpl::fuzz {

namespace {

void ignoreMessage(const char*, void*) {}

}  // namespace

void quietStart() {
    Tessarel::setMessageHandler(&ignoreMessage, nullptr);
    TessarelDeviceDb::setDiagnosticHandler(&ignoreMessage, nullptr);
    // Taking an error_code keeps these calls from throwing; a folder left by an earlier run is no
    // error.
    std::error_code error;
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path(error) / "tessarel-fuzz-no-devices";
    std::filesystem::create_directories(empty, error);
    TessarelDeviceDb::setSearchPath(empty.string());
}

void propertyBroken(const char* what) {
    std::fprintf(stderr, "fuzz: property broken: %s\n", what);
    // libFuzzer reports the abort signal as a crash and saves the input.
    std::abort();
}

std::string deviceText(const std::string& family, const std::string& powerData,
                       const std::string& powerManager) {
    // Arguments go in unescaped, so `family` must bring its own quotes, as "\"corvane5\"" does.
    return R"({"format": "tessarel-device-data", "version": 1, "device": "fzdev", "family": )" +
           family +
           R"(, "parts": [{"name": "fz-part", "speedGrade": "2l"}], "sections": {"Power_Data": )" +
           powerData + R"(, "Power_Manager": )" + powerManager + "}}";
}

}  // namespace TessarelImpl::fuzz
