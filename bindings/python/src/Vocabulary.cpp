// modes(), write_modes(), ecc_configs() (the library's vocabulary) and parts().

#include <algorithm>
#include <string>

#include "DevicePath.h"
#include "Environment.h"
#include "HostApi.h"
#include "Messages.h"
#include "Module.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Vocabulary.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

// Builds a new list at each call, so a caller that changes its list does not affect the next one.
py::list namesOf(const Tessarel::NameList& list) {
    py::list names;
    for (std::size_t i = 0; i < list.count; ++i)
        names.append(list.names[i]);
    return names;
}

// (name, family, device, speed_grade, file) per part; the package makes
// them Part tuples.
py::list listParts(const py::object& family, const py::object& devicePath) {
    std::vector<std::string> diagnostics;
    // Stays unset for None, which keeps "no family given" distinct from an empty family name.
    std::optional<std::string> wanted;
    if (!family.is_none())
        wanted = utf8Text(family, "family");
    std::vector<TessarelDeviceDb::PartInfo> parts;
    {
        // The capture is made before the device path and destroyed after it, so diagnostics raised
        // on this thread while the path is set or restored are collected too.
        DiagnosticCapture capture(diagnostics);
        ScopedDevicePath path(devicePath);
        parts = design::listParts(wanted);
    }
    // Issued once the block has ended, because a warning can run Python code or throw: by then the
    // capture and the path are undone. This function has no Python frame of its own, so level 1
    // would name the package's wrapper and 2 names its caller. If a filter raises, no rows are
    // returned.
    warnLines(diagnostics, 2);  // called through the package
    py::list rows;
    for (const TessarelDeviceDb::PartInfo& part : parts) {
        rows.append(
            py::make_tuple(part.name, part.family, part.device, part.speedGrade, part.file));
    }
    return rows;
}

}  // namespace

void bindVocabulary(py::module_& module) {
    module.def(
        "modes", [] { return namesOf(Tessarel::bramModeNames()); },
        "The thirteen BRAM mode names (RAMB9 ... FIFO), in the library's order.");
    module.def(
        "write_modes", [] { return namesOf(Tessarel::writeModeNames()); },
        "The write-mode names: READ_FIRST, WRITE_FIRST, NO_CHANGE and NONE.");
    module.def(
        "ecc_configs", [] { return namesOf(Tessarel::eccConfigModeNames()); },
        "The error-correction configurations: BRAM_ECC, BRAM_ECC_ENC, BRAM_ECC_DEC,\n"
        "BRAM_ECC_SCRUB and NONE.");
    module.def(
        "_parts", &listParts, py::arg("family") = py::none(), py::arg("device_path") = py::none(),
        "Tuples (name, family, device, speed_grade, file) of the parts the device path serves.");
}

}  // namespace TessarelImpl::python
