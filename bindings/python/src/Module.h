#pragma once

// The pieces of the extension module tessarel._tessarel, each bound by its
// own source file.

#include <pybind11/pybind11.h>

namespace TessarelImpl::python {

void bindVocabulary(pybind11::module_& module);
void bindEnvironment(pybind11::module_& module);
void bindDesign(pybind11::module_& module);
void bindPlan(pybind11::module_& module);
void bindActivity(pybind11::module_& module);

// A time of a simulation window: "10us" or a number of seconds.
double windowSeconds(const pybind11::handle& value);

}  // namespace TessarelImpl::python
