#include "tessarel/DeviceDatabase.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelDeviceDb {

void upperCaseInPlace(char* text) {
    if (text == nullptr) {
        return;
    }
    for (; *text != '\0'; ++text) {
        *text = TessarelText::upperAscii(*text);
    }
}

// Section and key names are compared exactly as written, so the normal form
// of a name is the name itself.
const char* normalizeName(const char* name) { return name; }

}  // namespace TessarelDeviceDb
