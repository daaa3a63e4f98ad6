/*
 * Turns a Python path argument into the device database's search path while a ScopedDevicePath
 * lives. Entries are joined with colons in their order. The path is set on the database itself, so
 * lookups meant for it must run before the destructor.
 */
#include "DevicePath.h"

#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

std::string pathText(const py::handle& entry) {
    // os.fspath lets bytes through, so its result is checked as well.
    py::object text = py::module_::import("os").attr("fspath")(entry);
    if (!py::isinstance<py::str>(text)) {
        throw py::type_error("device_path entries must be str or os.PathLike, not bytes");
    }
    return text.cast<std::string>();
}

}  // namespace

ScopedDevicePath::ScopedDevicePath(const py::object& path) {
    if (path.is_none())
        return;
    std::string joined;
    // A str is a sequence too: tested later, "/a" would be joined letter by letter as "/:a".
    if (py::isinstance<py::str>(path) || py::hasattr(path, "__fspath__")) {
        joined = pathText(path);
    } else if (py::isinstance<py::sequence>(path)) {
        for (const py::handle entry : path) {
            if (!joined.empty())
                joined += ':';
            joined += pathText(entry);
        }
    } else {
        throw py::type_error("device_path must be a path or a sequence of paths, not " +
                             std::string(py::str(py::type::handle_of(path).attr("__name__"))));
    }
    if (joined.empty())
        return;
    TessarelDeviceDb::setSearchPath(joined);
    // Stays false for None or an empty result, and the destructor then leaves the path alone.
    m_set = true;
}

ScopedDevicePath::~ScopedDevicePath() {
    if (m_set)
        TessarelDeviceDb::setSearchPath("");
}

}  // namespace TessarelImpl::python
