// tessarel.estimate_design: a design file as `tessarel batch` reads it.

#include <optional>
#include <string>

#include "Environment.h"
#include "Errors.h"
#include "HostApi.h"
#include "Messages.h"
#include "Module.h"
#include "tessarel/design/Parallel.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

// Collects the rows, estimated on an environment that the design's header
// opens, and adds them up with the design library's summary.
class DesignRun final : public design::DesignSink, public design::ResultSink {
public:
    DesignRun(std::string path, std::optional<std::string> part, std::optional<double> vccint,
              py::object devicePath)
        : m_path(std::move(path)),
          m_part(std::move(part)),
          m_vccint(vccint),
          m_devicePath(std::move(devicePath)) {}

    bool onDesignInfo(const design::DesignInfo& info) override {
        py::gil_scoped_acquire gil;
        m_format = info.format;
        const std::optional<std::string>& part = m_part ? m_part : info.part;
        if (!part || part->empty()) {
            m_failure =
                "no part: give part=NAME" + std::string(info.format == design::DesignFormat::Json
                                                            ? " or \"part\" in the design"
                                                            : "");
            return false;
        }
        try {
            m_env = std::make_unique<Environment>(*part, py::none(), m_devicePath);
            if (m_vccint) {
                m_env->setVccint(*m_vccint);
            } else if (info.vccint) {
                // The design's own Vccint, when refused, is reported and the
                // default serves, as on the command line.
                try {
                    m_env->setVccint(*info.vccint);
                } catch (py::value_error& refused) {
                    for (std::string& line : messageLines(refused.what())) {
                        m_designMessages.push_back(std::move(line));
                    }
                }
            }
        } catch (...) {
            m_pending = std::current_exception();
            return false;
        }
        return true;
    }

    void onRow(std::int64_t position, const design::BramRow& row) override {
        design::Estimator& estimator = m_env->estimator();
        design::RowResult& result = m_rows.emplace_back();
        if (!estimator.estimateRow(position, row, result)) {
            m_rows.pop_back();
            onProblem(position, estimator.unavailableModeMessage(row.mode));
            return;
        }
        m_summary.add(design::rowReport(result));
        m_modesSeen[static_cast<int>(row.mode)] = true;
    }

    // Several threads: each thread's estimator on the same part and Vccint,
    // then the results in the design's order, as onRow gives them.
    void setUp(design::Estimator& estimator) override {
        std::vector<std::string> reportedBefore;
        DiagnosticCapture quiet(reportedBefore);
        estimator.openPart(m_env->part());
        estimator.setVccint(m_env->estimator().vccint());
        estimator.clearMessages();
    }

    void onResult(const design::RowResult& result, std::string_view) override {
        if (!result.estimated) {
            onProblem(result.position, m_env->estimator().unavailableModeMessage(result.mode));
            return;
        }
        m_rows.push_back(result);
        m_summary.add(design::rowReport(result));
        m_modesSeen[static_cast<int>(result.mode)] = true;
    }

    void onProblem(std::int64_t position, std::string_view message) override {
        ++m_summary.problems;
        m_errors.emplace_back(position, std::string(message));
    }

    // The result as a dict for the package's DesignResult; the rows'
    // messages in `warnings` (out), each after the row's place.
    py::dict result(const design::ReadResult& read, std::vector<std::string>& warnings) {
        if (m_pending)
            std::rethrow_exception(m_pending);
        if (!m_failure.empty())
            throw py::value_error(m_failure);
        if (!read.usable)
            throw py::value_error(m_path + ": " + read.error);
        warnings = m_designMessages;
        py::list rows;
        for (const design::RowResult& row : m_rows) {
            const std::vector<std::string> lines = messageLines(row.messages);
            for (const std::string& line : lines) {
                warnings.push_back(design::positionLabel(m_path, m_format, row.position) + " (" +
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
        for (const auto& [line, message] : m_errors) {
            py::dict entry;
            entry["line"] =
                line == design::kNoPosition ? py::object(py::none()) : py::object(py::int_(line));
            entry["message"] = message;
            errors.append(entry);
        }
        // The modes of the estimated rows, as the JSON output lists them.
        py::dict byMode;
        for (int mode = 0; mode < design::kModeCount; ++mode) {
            if (!m_modesSeen[mode])
                continue;
            py::dict entry;
            entry["count"] = m_summary.byMode[mode].count;
            entry["total_w"] = m_summary.byMode[mode].totalW;
            byMode[design::modeName(static_cast<Tessarel::BRAM_MODE>(mode))] = entry;
        }
        py::dict result;
        result["part"] = m_env->part();
        result["family"] = m_env->family();
        result["vccint"] = m_env->vccint();
        result["rows"] = rows;
        result["errors"] = errors;
        result["by_mode"] = byMode;
        result["total_w"] = m_summary.totalW;
        result["messages"] = m_designMessages;
        return result;
    }

private:
    std::string m_path;
    std::optional<std::string> m_part;
    std::optional<double> m_vccint;
    py::object m_devicePath;
    design::DesignFormat m_format = design::DesignFormat::Csv;
    std::unique_ptr<Environment> m_env;
    std::exception_ptr m_pending;
    std::string m_failure;
    std::vector<design::RowResult> m_rows;
    std::vector<std::pair<std::int64_t, std::string>> m_errors;
    design::BatchSummary m_summary;
    bool m_modesSeen[design::kModeCount] = {};
    std::vector<std::string> m_designMessages;
};

py::dict estimateDesign(const std::string& path, const std::optional<std::string>& part,
                        const std::optional<double>& vccint, const py::object& devicePath, int jobs,
                        const std::string& sheet) {
    const design::DesignReadOptions options{sheet};
    DesignRun run(path, part, vccint, devicePath);
    design::ReadResult read;
    {
        py::gil_scoped_release release;
        if (jobs <= 1) {
            read = design::readDesignFile(path, static_cast<design::DesignSink&>(run), {}, options);
        } else {
            design::ParallelEstimates parallel(jobs, run);
            read = design::readDesignFile(path, parallel, {}, options);
            parallel.finish();
        }
    }
    std::vector<std::string> warnings;
    py::dict result = run.result(read, warnings);
    warnLines(warnings, 2);  // called through the package: the warnings point at its caller
    return result;
}

}  // namespace

void bindDesign(py::module_& module) {
    module.def("_estimate_design", &estimateDesign, py::arg("path"), py::arg("part") = py::none(),
               py::arg("vccint") = py::none(), py::arg("device_path") = py::none(),
               py::arg("jobs") = 1, py::arg("sheet") = std::string(),
               "estimate_design's engine: the result as a dict.");
}

}  // namespace TessarelImpl::python
