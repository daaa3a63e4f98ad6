// tessarel --version: the versions and the device data in force.

#include "VersionText.h"

#include <cstdlib>
#include <vector>

#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace TessarelImpl::host {

// Builds the --version text: one line each for the program, the loaded library and the device
// data, whose search path entries follow a label that tells where they come from.
std::string versionText() {
    std::string text = std::string("tessarel ") + TESSAREL_VERSION_STRING + "\n";
    text += std::string("libTessarel ") + Tessarel::version() + "\n";

    const char* variable = std::getenv("TESSAREL_DEVICE_PATH");
    // A variable that is set but empty counts as unset, so the label then names the bundled
    // devices.
    const bool fromVariable = variable != nullptr && variable[0] != '\0';
    const std::vector<std::string> entries = TessarelDeviceDb::searchPathEntries();
    text += fromVariable ? "device data (TESSAREL_DEVICE_PATH):"
                         : "device data (the bundled sample devices):";
    if (entries.empty())
        text += " none";
    for (const std::string& entry : entries)
        text += " " + entry;
    return text;
}

}  // namespace TessarelImpl::host
