// tessarel.estimate_design: a design file as `tessarel batch` reads it.

#include <optional>
#include <string>

#include "DevicePath.h"
#include "Environment.h"
#include "Errors.h"
#include "HostApi.h"
#include "Messages.h"
#include "Module.h"
#include "tessarel/design/Parallel.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

const char* const kVccintSources[] = {"default", "design", "option"};

// Collects the rows, estimated on the design library's estimator: on the
// run's part (part= or the design's), or, on a board, on the part that each
// row names; and adds them up, by part, with the design library's summary.
class DesignRun final : public design::DesignSink, public design::ResultSink {
public:
    DesignRun(std::string path, std::optional<std::string> part, std::optional<double> vccint)
        : m_path(std::move(path)), m_part(std::move(part)), m_vccint(vccint) {}

    bool onDesignInfo(const design::DesignInfo& info) override {
        py::gil_scoped_acquire gil;
        m_format = info.format;
        const std::optional<std::string>& part = m_part ? m_part : info.part;
        try {
            if (!part || part->empty())
                return openBoard(info);
            m_env = std::make_unique<Environment>(*part, py::none(), py::none());
            if (m_vccint) {
                m_env->setVccint(*m_vccint);
                m_runSource = VccintSource::Option;
            } else if (info.vccint) {
                // The design's own Vccint, when refused, is reported and the
                // default serves, as on the command line.
                try {
                    m_env->setVccint(*info.vccint);
                    m_runSource = VccintSource::Design;
                } catch (py::value_error& refused) {
                    for (std::string& line : messageLines(refused.what()))
                        m_designMessages.push_back(std::move(line));
                }
            }
        } catch (...) {
            m_pending = std::current_exception();
            return false;
        }
        m_estimator = &m_env->estimator();
        m_refusals = std::make_unique<Refusals>(*m_estimator);
        m_runPart = m_estimator->partName();
        partIndex(m_runPart, m_estimator->familyName(), m_estimator->vccint(),
                  m_estimator->bramSites());
        return true;
    }

    void onRow(std::int64_t position, const design::BramRow& row) override {
        if (row.part.empty() && m_runPart.empty()) {
            ++m_rowsWithoutPart;
            return;
        }
        design::RowResult& result = m_rows.emplace_back();
        if (!m_estimator->estimateRow(position, row, result)) {
            std::string refusal = m_refusals->of(result);
            m_rows.pop_back();
            onProblem(position, refusal);
            return;
        }
        add(result);
    }

    // Several threads: each thread's estimator on the run's part and its
    // Vccint, then the results in the design's order, as onRow gives them.
    void setUp(design::Estimator& estimator) override {
        if (m_runPart.empty())
            return;  // a board: every row names its part
        std::vector<std::string> reportedBefore;
        DiagnosticCapture quiet(reportedBefore);
        estimator.openPart(m_runPart);
        estimator.setVccint(m_estimator->vccint());
        estimator.clearMessages();
    }

    void onResult(const design::RowResult& result, std::string_view) override {
        if (!result.namedPart && m_runPart.empty()) {
            ++m_rowsWithoutPart;
            return;
        }
        if (!result.estimated) {
            onProblem(result.position, m_refusals->of(result));
            return;
        }
        m_rows.push_back(result);
        add(m_rows.back());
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
        if (!read.usable)
            throw py::value_error(m_path + ": " + read.error);
        if (m_rowsWithoutPart > 0) {
            throw py::value_error(m_noPartHint + "; " + std::to_string(m_rowsWithoutPart) +
                                  (m_rowsWithoutPart == 1 ? " row names" : " rows name") +
                                  " no part");
        }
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
            entry["part"] = row.part;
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
        py::dict result;
        // One part: the design's part, as for a design without a board.
        if (m_summary.parts.size() == 1) {
            const design::PartTotal& only = m_summary.parts.front();
            result["part"] = only.name;
            result["family"] = only.family;
            result["vccint"] = only.vccint;
        } else {
            for (const char* key : {"part", "family", "vccint"})
                result[key] = py::none();
        }
        result["rows"] = rows;
        result["errors"] = errors;
        result["by_mode"] = byMode(m_summary.byMode);
        result["by_part"] = byPart();
        result["total_w"] = m_summary.totalW;
        result["messages"] = m_designMessages;
        return result;
    }

private:
    enum class VccintSource { Default, Design, Option };

    // No part of its own: rows name theirs. One Vccint for parts on
    // different rails is no choice to make for the caller.
    bool openBoard(const design::DesignInfo& info) {
        if (m_vccint) {
            throw py::value_error(
                "vccint= is the Vccint of the design's part, and this design names none: give "
                "part=NAME too (the parts that rows name keep their own default Vccint)");
        }
        m_board = std::make_unique<design::Estimator>();
        m_estimator = m_board.get();
        m_refusals = std::make_unique<Refusals>(*m_estimator);
        m_noPartHint =
            "no part: give part=NAME" +
            std::string(info.format == design::DesignFormat::Json ? " or \"part\" in the design"
                                                                  : "") +
            ", or a part for each row ('part' column or key)";
        return true;
    }

    // The summary's index of part `name`, made known the first time.
    int partIndex(const std::string& name, const std::string& family, double vccint,
                  std::int64_t sites) {
        for (std::size_t i = 0; i < m_summary.parts.size(); ++i) {
            if (m_summary.parts[i].name == name)
                return static_cast<int>(i);
        }
        const auto index = static_cast<int>(m_summary.parts.size());
        m_summary.setPart(index, name, family, vccint, sites);
        m_sources.push_back(name == m_runPart ? m_runSource : VccintSource::Default);
        return index;
    }

    void add(const design::RowResult& result) {
        design::RowReport report = design::rowReport(result);
        report.part = partIndex(result.part, result.family, result.vccint, result.bramSites);
        m_summary.add(report);
    }

    // The modes of the estimated rows, as the JSON output lists them.
    static py::dict byMode(const design::ModeTotal (&totals)[design::kModeCount]) {
        py::dict modes;
        for (int mode = 0; mode < design::kModeCount; ++mode) {
            if (totals[mode].count == 0)
                continue;
            py::dict entry;
            entry["count"] = totals[mode].count;
            entry["total_w"] = totals[mode].totalW;
            modes[design::modeName(static_cast<Tessarel::BRAM_MODE>(mode))] = entry;
        }
        return modes;
    }

    // Per part (a rail): its Vccint and where it came from, its totals and
    // its current, its sites.
    py::dict byPart() const {
        py::dict parts;
        for (std::size_t i = 0; i < m_summary.parts.size(); ++i) {
            const design::PartTotal& part = m_summary.parts[i];
            py::dict entry;
            entry["family"] = part.family;
            entry["vccint"] = part.vccint;
            entry["vccint_source"] = kVccintSources[static_cast<int>(m_sources[i])];
            entry["count"] = part.total.count;
            entry["total_w"] = part.total.totalW;
            entry["vccint_a"] = part.total.vccintA;
            entry["sites"] = part.total.sites;
            entry["sites_available"] = part.sitesAvailable < 0
                                           ? py::object(py::none())
                                           : py::object(py::int_(part.sitesAvailable));
            entry["by_mode"] = byMode(part.byMode);
            parts[py::str(part.name)] = entry;
        }
        return parts;
    }

    std::string m_path;
    std::optional<std::string> m_part;
    std::optional<double> m_vccint;
    design::DesignFormat m_format = design::DesignFormat::Csv;
    std::unique_ptr<Environment> m_env;          // the run's part
    std::unique_ptr<design::Estimator> m_board;  // a board's parts, without one
    design::Estimator* m_estimator = nullptr;    // one of the two
    std::unique_ptr<Refusals> m_refusals;
    std::string m_runPart;  // as its device file spells it; empty on a board
    VccintSource m_runSource = VccintSource::Default;
    std::vector<VccintSource> m_sources;  // by the summary's part index
    std::string m_noPartHint;
    std::int64_t m_rowsWithoutPart = 0;
    std::exception_ptr m_pending;
    std::vector<design::RowResult> m_rows;
    std::vector<std::pair<std::int64_t, std::string>> m_errors;
    design::BatchSummary m_summary;
    std::vector<std::string> m_designMessages;
};

py::dict estimateDesign(const std::string& path, const std::optional<std::string>& part,
                        const std::optional<double>& vccint, const py::object& devicePath,
                        int jobs) {
    // The parts that the design and its rows name are found there.
    const ScopedDevicePath where(devicePath);
    DesignRun run(path, part, vccint);
    design::ReadResult read;
    std::vector<std::string> skipped;  // the device database's, as the rows' parts are opened
    {
        const DiagnosticCapture capture(skipped);
        py::gil_scoped_release release;
        if (jobs <= 1) {
            read = design::readDesignFile(path, static_cast<design::DesignSink&>(run));
        } else {
            design::ParallelEstimates parallel(jobs, run);
            read = design::readDesignFile(path, parallel);
            parallel.finish();
        }
    }
    warnLines(skipped, 2);
    std::vector<std::string> warnings;
    py::dict result = run.result(read, warnings);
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
