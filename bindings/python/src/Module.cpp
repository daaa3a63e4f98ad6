// tessarel._tessarel: the compiled part of the tessarel package.

#include "Module.h"
#include "Errors.h"
#include "Messages.h"

PYBIND11_MODULE(_tessarel, module) {
    module.doc() = "Compiled core of the tessarel package; import tessarel instead.";
    module.attr("__version__") = TESSAREL_VERSION;
    // Routing comes before the other steps, so a library message or diagnostic raised during the
    // rest of the import already goes to standard error.
    TessarelImpl::python::installMessageRouting();
    TessarelImpl::python::defineErrors(module);
    TessarelImpl::python::bindVocabulary(module);
    TessarelImpl::python::bindEnvironment(module);
    TessarelImpl::python::bindDesign(module);
    TessarelImpl::python::bindPlan(module);
    TessarelImpl::python::bindActivity(module);
}
