// tessarel.estimate_design: a design file as `tessarel batch` reads it.

#include <optional>
#include <string>

#include "DevicePath.h"
#include "Environment.h"
#include "Errors.h"
#include "HostApi.h"
#include "Messages.h"
#include "Module.h"
#include "tessarel/design/Pipeline.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

// Collects the rows of the design library's run and its summary.
class DesignRows final : public design::RowSink {
public:
    void begin(const design::BatchHeader& header) override { format = header.designFormat; }
    void row(const design::RowResult& result, std::string_view) override {
        rows.push_back(result);
        modesSeen[static_cast<int>(result.mode)] = true;
    }
    void problem(std::int64_t position, std::string_view message) override {
        errors.emplace_back(position, std::string(message));
    }
    void end(const design::BatchSummary& total) override { summary = total; }

    design::DesignFormat format = design::DesignFormat::Csv;
    std::vector<design::RowResult> rows;
    std::vector<std::pair<std::int64_t, std::string>> errors;
    design::BatchSummary summary;
    bool modesSeen[design::kModeCount] = {};
};

py::dict estimateDesign(const std::string& path, const std::optional<std::string>& part,
                        const std::optional<double>& vccint, const py::object& devicePath,
                        int jobs) {
    design::RunOptions options;
    options.design = path;
    options.part = part;
    if (vccint) {
        design::VccintChoice choice;
        choice.kind = design::VccintChoice::Kind::Volts;
        choice.volts = *vccint;
        options.vccint.setBare(choice);
    }
    options.sayRowMessages = false;
    options.sayTotals = false;
    options.partHint = "part=NAME";
    options.jobs = jobs < 1 ? 1 : jobs;
    if (part) {
        // An unknown part and a refused Vccint that the caller gave are errors.
        Environment given(*part, py::none(), devicePath);
        if (vccint)
            given.setVccint(*vccint);
    }
    DesignRows collected;
    design::RunMessages said;
    design::BatchStatus status;
    {
        ScopedDevicePath scoped(devicePath);
        std::vector<std::string> reportedBefore;
        py::gil_scoped_release release;
        status = design::runDesignFile(options, collected, said);
    }
    if (status == design::BatchStatus::Failed && collected.rows.empty()) {
        std::string text;
        for (const std::string& line : said.lines())
            text += (text.empty() ? "" : "; ") + line;
        throw py::value_error(text.empty() ? path + ": the design could not be estimated" : text);
    }
    std::vector<std::string> warnings = said.lines();
    py::list rows;
    for (const design::RowResult& row : collected.rows) {
        const std::vector<std::string> lines = messageLines(row.messages);
        for (const std::string& line : lines) {
            warnings.push_back(design::positionLabel(path, collected.format, row.position) + " (" +
                               row.name + "): " + line);
        }
        py::dict entry;
        entry["line"] = row.position;
        entry["name"] = row.name;
        entry["count"] = row.count;
        entry["mode"] = design::modeName(row.mode);
        entry["power_w"] = row.power.totalW;
        entry["port_a_w"] = row.power.portAW;
        entry["port_b_w"] = row.power.portBW;
        entry["routing_w"] = row.power.routingW;
        entry["total_w"] = row.totalW;
        entry["messages"] = lines;
        rows.append(entry);
    }
    py::list errors;
    for (const auto& [line, message] : collected.errors) {
        py::dict entry;
        entry["line"] =
            line == design::kNoPosition ? py::object(py::none()) : py::object(py::int_(line));
        entry["message"] = message;
        errors.append(entry);
    }
    const design::BatchSummary& summary = collected.summary;
    // The modes of the estimated rows, as the JSON output lists them.
    py::dict byMode;
    for (int mode = 0; mode < design::kModeCount; ++mode) {
        if (!collected.modesSeen[mode])
            continue;
        py::dict entry;
        entry["count"] = summary.byMode[mode].count;
        entry["total_w"] = summary.byMode[mode].totalW;
        byMode[design::modeName(static_cast<Tessarel::BRAM_MODE>(mode))] = entry;
    }
    py::dict result;
    if (!summary.parts.empty()) {
        result["part"] = summary.parts.front().name;
        result["family"] = summary.parts.front().family;
        result["vccint"] = summary.parts.front().vccint;
    }
    result["rows"] = rows;
    result["errors"] = errors;
    result["by_mode"] = byMode;
    result["total_w"] = summary.totalW;
    result["messages"] = said.lines();
    warnLines(warnings, 2);  // called through the package: the warnings point at its caller
    return result;
}

}  // namespace

void bindDesign(py::module_& module) {
    module.def("_estimate_design", &estimateDesign, py::arg("path"), py::arg("part") = py::none(),
               py::arg("vccint") = py::none(), py::arg("device_path") = py::none(),
               py::arg("jobs") = 1, "estimate_design's engine: the result as a dict.");
}

}  // namespace TessarelImpl::python
