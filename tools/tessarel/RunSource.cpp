// The "source" object of the program's JSON outputs.

#include "Commands.h"
#include "Fingerprint.h"
#include "tessarel/Version.h"

namespace TessarelImpl::host {

nlohmann::ordered_json runSource(const Estimator& estimator) {
    report::RunSource source;
    source.version = TESSAREL_VERSION_STRING;
    if (!estimator.partName().empty()) {
        source.parts.push_back(report::describePart(estimator.partName(), estimator.vccint()));
    }
    return report::sourceJson(source);
}

}  // namespace TessarelImpl::host
