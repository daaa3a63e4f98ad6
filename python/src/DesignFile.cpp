// tessarel.estimate_design: a design file as `tessarel batch` reads it.

#include <map>
#include <optional>
#include <string>

#include "Environment.h"
#include "Errors.h"
#include "HostApi.h"
#include "Messages.h"
#include "Module.h"

namespace tessarel::python {

namespace py = pybind11;

namespace {

struct RowResult {
    std::int64_t line;
    std::string name;
    std::int64_t count;
    std::string mode;
    // The estimate for a single unit of the row; the row's own totalW below is power.totalW times
    // count.
    design::BramPower power;
    double totalW;
    std::vector<std::string> messages;
};

struct ModeTotal {
    std::int64_t count = 0;
    double totalW = 0.0;
};

// Collects the rows, estimated on an environment that the design's header
// opens.
class DesignRun final : public design::DesignSink {
public:
    DesignRun(std::optional<std::string> part, std::optional<double> vccint, py::object devicePath)
        : m_part(std::move(part)), m_vccint(vccint), m_devicePath(std::move(devicePath)) {}

    // Opens the environment that onRow estimates on, so it has to succeed before the first row
    // arrives. It runs inside the reader, while estimateDesign has given up the interpreter lock,
    // and takes the lock back because it handles Python objects. A failure is stored and false
    // returned; result() raises it later.
    bool onDesignInfo(const design::DesignInfo& info) override {
        py::gil_scoped_acquire gil;
        // The caller's part wins over the design's. An empty string still counts as given: part=""
        // ends in the failure below even when the design names a part.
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
            const std::optional<double>& vccint = m_vccint ? m_vccint : info.vccint;
            if (m_vccint) {
                // A value passed by the caller is strict: its refusal reaches the outer catch and
                // fails the whole call.
                m_env->setVccint(*m_vccint);
            } else if (vccint) {
                // The design's own Vccint, when refused, is reported and the
                // default serves, as on the command line.
                try {
                    m_env->setVccint(*vccint);
                } catch (py::value_error& refused) {
                    m_designMessages.push_back(refused.what());
                }
            }
        } catch (...) {
            // Held here instead of unwinding through the reader; result() rethrows it with its
            // type intact.
            m_pending = std::current_exception();
            return false;
        }
        return true;
    }

    // Called without the interpreter lock, so Python objects must not be touched here; that is why
    // rows are kept as plain C++ values and turned into dicts only in result().
    void onRow(std::int64_t position, const design::BramRow& row) override {
        design::Estimator& estimator = m_env->estimator();
        design::BramPower power;
        std::string said;
        bool offered = false;
        {
            // The inner scope ends the capture right after the estimate, so the shared lock behind
            // it is not held during the bookkeeping.
            MessageCapture capture(said);
            offered = estimator.estimate(row, power);
        }
        // A row in a mode the estimator does not offer becomes an error entry: it adds to no
        // total, and text captured in `said` is dropped.
        if (!offered) {
            onProblem(position, estimator.unavailableModeMessage(row.mode));
            return;
        }
        const std::string mode = design::modeName(row.mode);
        // A row with count 4 at 0.5 W each gives 2.0 W, which is added both to its mode's total
        // and to the design's.
        const double totalW = power.totalW * static_cast<double>(row.count);
        ModeTotal& total = m_byMode[static_cast<int>(row.mode)];
        total.count += row.count;
        total.totalW += totalW;
        m_totalW += totalW;
        m_rows.push_back(
            RowResult{position, row.name, row.count, mode, power, totalW, messageLines(said)});
    }

    void onProblem(std::int64_t position, std::string_view message) override {
        m_errors.emplace_back(position, std::string(message));
    }

    // The result as a dict for the package's DesignResult.
    py::dict result(const design::ReadResult& read, const std::string& path) {
        // The stored failures come before read.error, so the caller sees why onDesignInfo stopped
        // the read and not what the reader made of the stop.
        if (m_pending)
            std::rethrow_exception(m_pending);
        if (!m_failure.empty())
            throw py::value_error(m_failure);
        if (!read.usable)
            throw py::value_error(path + ": " + read.error);
        py::list rows;
        for (const RowResult& row : m_rows) {
            py::dict entry;
            entry["line"] = row.line;
            entry["name"] = row.name;
            entry["count"] = row.count;
            entry["mode"] = row.mode;
            entry["power_w"] = row.power.totalW;
            entry["port_a_w"] = row.power.portAW;
            entry["port_b_w"] = row.power.portBW;
            entry["routing_w"] = row.power.routingW;
            entry["total_w"] = row.totalW;
            entry["messages"] = row.messages;
            rows.append(entry);
        }
        py::list errors;
        for (const auto& [line, message] : m_errors) {
            py::dict entry;
            // A problem tied to no position in the file gets None as its line.
            entry["line"] =
                line == design::kNoPosition ? py::object(py::none()) : py::object(py::int_(line));
            entry["message"] = message;
            errors.append(entry);
        }
        py::dict byMode;
        for (const auto& [mode, total] : m_byMode) {
            py::dict entry;
            entry["count"] = total.count;
            entry["total_w"] = total.totalW;
            byMode[design::modeName(static_cast<Tessarel::BRAM_MODE>(mode))] = entry;
        }
        py::dict result;
        // Without an environment the part and family are empty and vccint is 0.0.
        result["part"] = m_env ? m_env->part() : std::string();
        result["family"] = m_env ? m_env->family() : std::string();
        result["vccint"] = m_env ? m_env->vccint() : 0.0;
        result["rows"] = rows;
        result["errors"] = errors;
        result["by_mode"] = byMode;
        result["total_w"] = m_totalW;
        result["messages"] = m_designMessages;
        return result;
    }

private:
    std::optional<std::string> m_part;
    std::optional<double> m_vccint;
    py::object m_devicePath;
    // Null until onDesignInfo builds it; onRow dereferences it unchecked.
    std::unique_ptr<Environment> m_env;
    std::exception_ptr m_pending;
    std::string m_failure;
    std::vector<RowResult> m_rows;
    std::vector<std::pair<std::int64_t, std::string>> m_errors;
    // Keyed by the mode's enum value, which also sets the order of by_mode.
    std::map<int, ModeTotal> m_byMode;
    double m_totalW = 0.0;
    std::vector<std::string> m_designMessages;
};

py::dict estimateDesign(const std::string& path, const std::optional<std::string>& part,
                        const std::optional<double>& vccint, const py::object& devicePath) {
    // Declared outside the release scope below: it owns a Python reference, so it must be
    // destroyed with the interpreter lock held.
    DesignRun run(part, vccint, devicePath);
    design::ReadResult read;
    {
        // Lets other Python threads run during the read; the lock is back before result() builds
        // its dicts.
        py::gil_scoped_release release;
        read = design::readDesignFile(path, run);
    }
    py::dict result = run.result(read, path);
    std::vector<std::string> lines;
    // Each message is prefixed with its row's name: "low rate" on row "fifo" is issued as "fifo:
    // low rate".
    for (const py::handle row : result["rows"]) {
        for (const py::handle line : row["messages"]) {
            lines.push_back(py::str(row["name"]).cast<std::string>() + ": " +
                            line.cast<std::string>());
        }
    }
    // Called through the package: the warnings point at its caller.
    warnLines(result["messages"].cast<std::vector<std::string>>(), 2);
    // When a warning filter raises, warnLines throws: the remaining lines are not issued and the
    // result is not returned.
    warnLines(lines, 2);
    return result;
}

}  // namespace

void bindDesign(py::module_& module) {
    module.def("_estimate_design", &estimateDesign, py::arg("path"), py::arg("part") = py::none(),
               py::arg("vccint") = py::none(), py::arg("device_path") = py::none(),
               "estimate_design's engine: the result as a dict.");
}

}  // namespace tessarel::python
