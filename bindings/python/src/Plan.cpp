// tessarel.plan: logical memories built from a part's blocks, by the design
// library's planner, as rows for a DataFrame.

#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "DevicePath.h"
#include "Errors.h"
#include "HostApi.h"
#include "Module.h"
#include "tessarel/design/Memories.h"
#include "tessarel/design/PlanOutput.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

// Both branches write the same eleven keys, so the rows of a plan share one set of columns whether
// or not an arrangement exists. A key added to one branch must be added to the other.
void putArrangement(py::dict& row, const char* prefix, const design::Arrangement* a,
                    double vccint) {
    const std::string p(prefix);
    if (a == nullptr) {
        for (const char* key : {"mode", "read_width", "write_width", "width_slices", "depth_slices",
                                "cascade", "blocks", "sites", "block_w", "total_w", "vccint_a"})
            row[py::str(p + key)] = py::none();
        return;
    }
    row[py::str(p + "mode")] = design::modeName(a->mode);
    row[py::str(p + "read_width")] = a->readWidthBits;
    row[py::str(p + "write_width")] = a->writeWidthBits;
    row[py::str(p + "width_slices")] = a->widthSlices;
    row[py::str(p + "depth_slices")] = a->depthSlices;
    row[py::str(p + "cascade")] = a->cascade;
    row[py::str(p + "blocks")] = a->blocks;
    row[py::str(p + "sites")] = a->sites();
    row[py::str(p + "block_w")] = a->blockPower.totalW;
    row[py::str(p + "total_w")] = a->totalW;
    // Supply current is power over voltage: 0.19 W at 0.95 V gives 0.2 A. A voltage of zero or
    // less gives 0.0 instead of a division.
    row[py::str(p + "vccint_a")] = vccint > 0.0 ? a->totalW / vccint : 0.0;
}

// The memories as JSON text (the Python side writes them so), planned; one
// dict per memory. Bad rows raise ValueError with every problem.
py::list planInput(const design::MemoriesInput& input, const std::optional<std::string>& part,
                   const std::string& objective, const std::optional<std::int64_t>& maxSites,
                   const std::string& spread, const py::object& devicePath) {
    // Options are checked before the input's own errors, so a call with both a bad objective and
    // bad memories reports the objective.
    design::PlanOptions options;
    if (objective != "power" && objective != "sites")
        throw py::value_error("objective must be 'power' or 'sites', not '" + objective + "'");
    if (spread != "even" && spread != "all")
        throw py::value_error("address_spread must be 'even' or 'all', not '" + spread + "'");
    if (maxSites && *maxSites < 0)
        throw py::value_error("max_sites must be 0 or more");
    // The checks above leave two possible words for each option, so whatever is not "sites" is
    // "power", and whatever is not "all" is "even".
    options.objective =
        objective == "sites" ? design::PlanObjective::Sites : design::PlanObjective::Power;
    options.spread = spread == "all" ? design::AddressSpread::All : design::AddressSpread::Even;
    options.maxSites = maxSites;

    // Unusable input raises its single error; the list of problems is looked at only when the
    // input could be used.
    if (!input.usable)
        throw py::value_error(input.error);
    if (!input.problems.empty()) {
        std::string all;
        // Problems are joined by "; " with none in front of the first, so two of them read "first;
        // second" in one exception.
        for (const std::string& problem : input.problems)
            all += (all.empty() ? "" : "; ") + problem;
        throw py::value_error(all);
    }
    // The caller's part wins over the one in the input. An empty string counts as given: it does
    // not fall back to the input's part, and every memory must then name its own.
    const std::string partName = part ? *part : input.part.value_or("");
    for (const design::LogicalMemory& memory : input.memories) {
        if (partName.empty() && memory.ports.part.empty())
            throw py::value_error("no part: give part=NAME, or a part for every memory");
    }
    design::Plan result;
    {
        // The order of these objects matters. The device path is set from a Python object while
        // the GIL is still held, and since destruction runs backwards, the GIL is taken again
        // before the path object goes, also when planning throws. Nothing between the release and
        // the closing brace may touch a Python object.
        const ScopedDevicePath path(devicePath);
        py::gil_scoped_release unlocked;
        design::Estimator estimator;
        result = design::planMemories(estimator, partName, input.memories, options);
    }
    py::list rows;
    for (const design::MemoryPlan& memory : result.memories) {
        // The first memory with an unknown part ends the whole call, and rows already built are
        // dropped. Any other problem stays in its row's "problem" column.
        if (memory.unknownPart)
            throwUnknownPart(memory.problem, memory.part, py::list());
        py::dict row;
        row["name"] = memory.memory.name;
        row["part"] = memory.part;
        row["depth"] = memory.memory.depthWords;
        row["width"] = memory.memory.widthBits;
        row["kind"] = design::memoryKindName(memory.memory.kind);
        // The chosen arrangement takes the plain column names and the one with the fewest sites
        // the prefixed ones, such as "total_w" beside "fewest_sites_total_w".
        putArrangement(row, "", memory.chosenArrangement(), memory.vccint);
        putArrangement(row, "fewest_sites_", memory.fewestSitesArrangement(), memory.vccint);
        if (memory.chosenArrangement() != nullptr)
            row["saving_pct"] = design::savingPct(memory.chosenArrangement()->totalW,
                                                  memory.fewestSitesArrangement()->totalW);
        else
            row["saving_pct"] = py::none();
        // Empty text becomes None. The cast to py::object gives both arms of the conditional a
        // common type.
        row["note"] = memory.note.empty() ? py::object(py::none()) : py::str(memory.note);
        row["problem"] = memory.problem.empty() ? py::object(py::none()) : py::str(memory.problem);
        rows.append(row);
    }
    return rows;
}

py::list plan(const std::string& memoriesJson, const std::optional<std::string>& part,
              const std::string& objective, const std::optional<std::int64_t>& maxSites,
              const std::string& spread, const py::object& devicePath) {
    // "memories" stands where planFile() passes the file's path, as there is no file here.
    return planInput(design::readMemoriesText(memoriesJson, design::DesignFormat::Json, "memories"),
                     part, objective, maxSites, spread, devicePath);
}

py::list planFile(const std::string& path, const std::string& text,
                  const std::optional<std::string>& part, const std::string& objective,
                  const std::optional<std::int64_t>& maxSites, const std::string& spread,
                  const py::object& devicePath) {
    // The path is not opened here: the caller has already read the text. Detection sees at most
    // the first 64 bytes, and substr() returns a shorter text whole.
    const design::DesignFormat format = design::detectDesignFormat(path, text.substr(0, 64));
    return planInput(design::readMemoriesText(text, format, path), part, objective, maxSites,
                     spread, devicePath);
}

}  // namespace

// No argument has a default, so the Python caller passes each one; None for part or max_sites
// arrives as an empty optional through pybind11/stl.h.
void bindPlan(py::module_& module) {
    module.def("_plan", &plan, py::arg("memories_json"), py::arg("part"), py::arg("objective"),
               py::arg("max_sites"), py::arg("address_spread"), py::arg("device_path"),
               "Plans logical memories given as JSON; one dict per memory.");
    module.def("_plan_file", &planFile, py::arg("path"), py::arg("text"), py::arg("part"),
               py::arg("objective"), py::arg("max_sites"), py::arg("address_spread"),
               py::arg("device_path"),
               "Plans the logical memories of a file's text; one dict per memory.");
}

}  // namespace TessarelImpl::python
