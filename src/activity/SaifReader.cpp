#include "InputBuffer.h"

namespace TessarelActivity {

ActivityRun readSaif(Tokens& tokens, const std::vector<std::string>&, const PortMap&,
                     const TimeWindow&) {
    tokens.fail("SAIF files are not read yet: give a VCD", false);
}

}  // namespace TessarelActivity
