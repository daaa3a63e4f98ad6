// tessarel._tessarel._activity: the rates of simulated BRAM instances, read
// from a VCD or SAIF file by the activity library.

#include <pybind11/stl.h>

#include "Activity.h"
#include "Module.h"

namespace TessarelImpl::python {

namespace {

namespace py = pybind11;
using namespace TessarelActivity;

// A list of dicts, one per instance: "instance", the seven fields (None where
// the simulation does not give them), "complete", "missing" and "notes".
py::dict activity(const std::string& path, const std::vector<std::string>& instances,
                  const std::optional<std::string>& ports, std::optional<double> fromSeconds,
                  std::optional<double> toSeconds) {
    // Without a ports text the map keeps its default-constructed state.
    PortMap map;
    std::string error;
    if (ports && !map.assign(*ports, error))
        throw py::value_error("ports: " + error);
    TimeWindow window{fromSeconds, toSeconds};
    ActivityRun run;
    {
        // Other Python threads can run while the file is read, so nothing in this block may touch
        // a Python object; path and instances are already C++ values. An ActivityError leaves the
        // block as text and is raised as ValueError once the interpreter is held again.
        py::gil_scoped_release release;
        try {
            run = readActivityFile(path, instances, map, window);
        } catch (const ActivityError& e) {
            error = e.what();
        }
    }
    if (!error.empty())
        throw py::value_error(error);
    py::list rows;
    for (const InstanceActivity& a : run.instances) {
        TessarelDesign::BramRow row;
        const std::vector<FieldFill> fills = fillRow(a, row);
        py::dict item;
        item["instance"] = a.path;
        // An instance whose scope was not found is never complete, whatever its fields say.
        bool complete = a.scopeFound;
        for (const FieldFill& fill : fills) {
            const auto& info = TessarelDesign::fieldInfo(fill.field);
            if (fill.filled) {
                // The row's member is an optional, so it is dereferenced only when fillRow reports
                // the field as filled.
                item[info.name] = *(row.*info.real);
            } else {
                item[info.name] = py::none();
            }
            // A field can be filled and still carry a reason. Its value is then returned, but the
            // instance counts as incomplete.
            complete = complete && fill.filled && fill.reason.empty();
        }
        // Lists the roles without a signal by name. It is built apart from "complete", which
        // follows the scope and the fills alone.
        py::list missing;
        for (int role = 0; role < kRoleCount; ++role) {
            if (!a.signals[static_cast<std::size_t>(role)].found)
                missing.append(roleName(static_cast<Role>(role)));
        }
        item["complete"] = complete;
        item["missing"] = missing;
        rows.append(item);
    }
    // The rows are wrapped together with what holds for the whole run: its notes, the file format
    // and the simulated length in seconds.
    py::dict result;
    result["rows"] = rows;
    result["notes"] = run.notes;
    result["format"] = run.format;
    result["length_s"] = run.lengthSeconds;
    return result;
}

}  // namespace

// "10us" or a number of seconds.
double windowSeconds(const py::handle& value) {
    // Only a str goes through parseTime, whose refusal becomes a ValueError. Anything else must
    // convert to a double and is taken as seconds, so an int works too.
    if (py::isinstance<py::str>(value)) {
        double s = 0.0;
        std::string error;
        if (!parseTime(value.cast<std::string>(), s, error))
            throw py::value_error("window: " + error);
        return s;
    }
    return value.cast<double>();
}

void bindActivity(py::module_& module) {
    module.def(
        "_activity",
        [](const std::string& path, const std::vector<std::string>& instances,
           const std::optional<std::string>& ports, const py::object& from, const py::object& to) {
            // None leaves this end of the window unset. Both ends are converted here, while the
            // interpreter is still held, because activity() releases it for the read.
            const std::optional<double> f =
                from.is_none() ? std::nullopt : std::optional<double>(windowSeconds(from));
            const std::optional<double> t =
                to.is_none() ? std::nullopt : std::optional<double>(windowSeconds(to));
            return activity(path, instances, ports, f, t);
        },
        py::arg("path"), py::arg("instances"), py::arg("ports") = py::none(),
        py::arg("from_") = py::none(), py::arg("to") = py::none());
}

}  // namespace TessarelImpl::python
