// The library's own version, fixed when it is built.

#include "tessarel/Version.h"

namespace Tessarel {

const char* version() noexcept { return TESSAREL_VERSION_STRING; }

}  // namespace Tessarel
