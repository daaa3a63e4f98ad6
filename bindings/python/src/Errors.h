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

}  // namespace TessarelImpl::python
