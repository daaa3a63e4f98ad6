#pragma once

// The module's exception and warning classes.

#include <string>

#include <pybind11/pybind11.h>

namespace TessarelImpl::python {

// Creates the classes in `module`; called once, at import.
void defineErrors(pybind11::module_& module);

pybind11::handle unknownPartError();  // a LookupError
pybind11::handle tessarelWarning();   // a UserWarning

// Raises UnknownPartError(message); `partName` and `nearNames` become its
// attributes part and near_names.
[[noreturn]] void throwUnknownPart(const std::string& message, const std::string& partName,
                                   const pybind11::list& nearNames);

// The names among `candidates` closest to `name` (difflib's choice), at
// most `limit` of them.
pybind11::list nearNames(const std::string& name, const pybind11::list& candidates, int limit = 3);

}  // namespace TessarelImpl::python
