/*
 * Creates the exception and the warning class of the module, hands them out and raises the
 * exception for a part that was not found. defineErrors has to run before the other functions,
 * because both pointers are null until then.
 */
#include "Errors.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

// Owned by the module for the life of the process.
PyObject* g_unknownPartError = nullptr;
PyObject* g_tessarelWarning = nullptr;

}  // namespace

void defineErrors(py::module_& module) {
    g_unknownPartError = PyErr_NewExceptionWithDoc(
        "tessarel.UnknownPartError",
        "No device file on the device path declares the part.\n\n"
        "A LookupError. The message holds the library's words and the nearest part\n"
        "names; the attributes ``part`` and ``near_names`` hold them too.",
        PyExc_LookupError, nullptr);
    g_tessarelWarning = PyErr_NewExceptionWithDoc(
        "tessarel.TessarelWarning",
        "A message of the library (a refused value, a fallback the library chose).\n\n"
        "The same lines are kept on the result in ``messages``.",
        PyExc_UserWarning, nullptr);
    // Both are checked before either is added; the Python error still pending is passed on.
    if (g_unknownPartError == nullptr || g_tessarelWarning == nullptr)
        throw py::error_already_set();
    // add_object takes a reference of its own, so the globals stay valid even if the module's
    // attribute is deleted.
    module.add_object("UnknownPartError", py::handle(g_unknownPartError));
    module.add_object("TessarelWarning", py::handle(g_tessarelWarning));
}

// A borrowed handle: the caller must not release it.
py::handle unknownPartError() { return g_unknownPartError; }

py::handle tessarelWarning() { return g_tessarelWarning; }

void throwUnknownPart(const std::string& message, const std::string& partName,
                      const py::list& near) {
    // The instance is built here, not by the raise, so that the attributes can be set on it first.
    py::object error = py::reinterpret_borrow<py::object>(g_unknownPartError)(message);
    error.attr("part") = partName;
    error.attr("near_names") = near;
    PyErr_SetObject(g_unknownPartError, error.ptr());
    throw py::error_already_set();
}

}  // namespace TessarelImpl::python
