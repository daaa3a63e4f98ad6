#pragma once

// What `tessarel --version` prints.

#include <string>

namespace TessarelImpl::host {

// The program's version, the version of the libTessarel it has loaded, and
// the device data that a sub-command without --device-path would use.
std::string versionText();

}  // namespace TessarelImpl::host
