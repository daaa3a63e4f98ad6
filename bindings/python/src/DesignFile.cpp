// tessarel.estimate_design: a design file as `tessarel batch` reads it, on
// the design library's run, which chooses each row's part and Vccint.

#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "ActivityFill.h"
#include "DevicePath.h"
#include "Environment.h"
#include "Errors.h"
#include "HostApi.h"
#include "Messages.h"
#include "Module.h"
#include "PythonKeys.h"
#include "tessarel/design/Pipeline.h"

namespace TessarelImpl::python {

namespace py = pybind11;
namespace keys = TessarelDesign::keys;

namespace {

// The run's rows, problems and summary, kept for the result.
class DesignRows final : public design::RowSink {
public:
    void begin(const design::BatchHeader& header) override {
        format = header.designFormat;
        begun = true;
    }
    void row(const design::RowResult& result, std::string_view) override {
        rows.push_back(result);
        modesSeen[static_cast<int>(result.mode)] = true;
    }
    void problem(std::int64_t position, std::string_view message) override {
        errors.emplace_back(position, std::string(message));
    }
    void end(const design::BatchSummary& total) override { summary = total; }

    design::DesignFormat format = design::DesignFormat::Csv;
    bool begun = false;
    std::vector<design::RowResult> rows;
    std::vector<std::pair<std::int64_t, std::string>> errors;
    design::BatchSummary summary;
    bool modesSeen[design::kModeCount] = {};
};

// Hands a design to the run as it is read, keeping the part that the design
// names.
class PartTap final : public design::DesignSink {
public:
    PartTap(design::DesignSink& run, std::optional<std::string>& part) : m_run(run), m_part(part) {}
    bool onDesignInfo(const design::DesignInfo& info) override {
        m_part = info.part;
        return m_run.onDesignInfo(info);
    }
    void onRow(std::int64_t position, const design::BramRow& row) override {
        m_run.onRow(position, row);
    }
    void onProblem(std::int64_t position, std::string_view message) override {
        m_run.onProblem(position, message);
    }
    bool keepReading() override { return m_run.keepReading(); }
    bool wantsPlainLines() const override { return m_run.wantsPlainLines(); }
    void onPlainLine(std::int64_t line, std::string_view text,
                     const design::CsvColumns& columns) override {
        m_run.onPlainLine(line, text, columns);
    }
    void onPlainLines(std::int64_t firstLine, std::int64_t lineCount, std::string_view text,
                      const design::CsvColumns& columns) override {
        m_run.onPlainLines(firstLine, lineCount, text, columns);
    }

private:
    design::DesignSink& m_run;
    std::optional<std::string>& m_part;
};

// The modes that rows were estimated in, as the JSON output lists them.
py::dict byMode(const design::ModeTotal (&totals)[design::kModeCount], const bool* seen) {
    py::dict modes;
    for (int mode = 0; mode < design::kModeCount; ++mode) {
        if (seen != nullptr ? !seen[mode] : totals[mode].count == 0)
            continue;
        py::dict entry;
        entry[pythonKey(keys::kCount)] = totals[mode].count;
        entry[pythonKey(keys::kTotalW)] = totals[mode].totalW;
        modes[design::modeName(static_cast<Tessarel::BRAM_MODE>(mode))] = entry;
    }
    return modes;
}

// Per part (a rail of its own): its Vccint and where it came from, its
// totals, its current and its sites.
py::dict byPart(const design::BatchSummary& summary) {
    py::dict parts;
    for (const design::PartTotal& part : summary.parts) {
        py::dict entry;
        entry[pythonKey(keys::kFamily)] = part.family;
        entry[pythonKey(keys::kVccint)] = part.vccint;
        entry[pythonKey(keys::kVccintSource)] = design::vccintSourceName(part.vccintSource);
        entry[pythonKey(keys::kCount)] = part.total.count;
        entry[pythonKey(keys::kTotalW)] = part.total.totalW;
        entry[pythonKey(keys::kVccintA)] = part.total.vccintA;
        entry[pythonKey(keys::kSites)] = part.total.sites;
        entry[pythonKey(keys::kSitesAvailable)] = part.sitesAvailable < 0
                                                      ? py::object(py::none())
                                                      : py::object(py::int_(part.sitesAvailable));
        entry[pythonKey(keys::kByMode)] = byMode(part.byMode, nullptr);
        parts[py::str(part.name)] = entry;
    }
    return parts;
}

py::dict resultOf(const std::string& path, const DesignRows& collected,
                  const std::vector<std::string>& designMessages,
                  std::vector<std::string>& warnings) {
    warnings = designMessages;
    py::list rows;
    for (const design::RowResult& row : collected.rows) {
        const std::vector<std::string> lines = messageLines(row.messages);
        for (const std::string& line : lines) {
            warnings.push_back(design::positionLabel(path, collected.format, row.position) + " (" +
                               row.name + "): " + line);
        }
        py::dict entry;
        entry[pythonKey(keys::kLine)] = row.position;
        entry[pythonKey(keys::kName)] = row.name;
        entry[pythonKey(keys::kPart)] = row.part;
        entry[pythonKey(keys::kCount)] = row.count;
        entry[pythonKey(keys::kMode)] = design::modeName(row.mode);
        entry[pythonKey(keys::kPowerW)] = row.power.totalW;
        entry[pythonKey(keys::kPortAW)] = row.power.portAW;
        entry[pythonKey(keys::kPortBW)] = row.power.portBW;
        entry[pythonKey(keys::kRoutingW)] = row.power.routingW;
        entry[pythonKey(keys::kTotalW)] = row.totalW;
        entry[pythonKey(keys::kMessages)] = lines;
        rows.append(entry);
    }
    py::list errors;
    for (const auto& [line, message] : collected.errors) {
        py::dict entry;
        entry[pythonKey(keys::kLine)] =
            line == design::kNoPosition ? py::object(py::none()) : py::object(py::int_(line));
        entry[pythonKey(keys::kMessage)] = message;
        errors.append(entry);
    }
    const design::BatchSummary& summary = collected.summary;
    py::dict result;
    // One part: the design's part, as for a design without a board.
    if (summary.parts.size() == 1) {
        result[pythonKey(keys::kPart)] = summary.parts.front().name;
        result[pythonKey(keys::kFamily)] = summary.parts.front().family;
        result[pythonKey(keys::kVccint)] = summary.parts.front().vccint;
    } else {
        for (const std::string_view key : {keys::kPart, keys::kFamily, keys::kVccint})
            result[pythonKey(key)] = py::none();
    }
    result[pythonKey(keys::kRows)] = rows;
    result[pythonKey(keys::kErrors)] = errors;
    result[pythonKey(keys::kByMode)] = byMode(summary.byMode, collected.modesSeen);
    result[pythonKey(keys::kByPart)] = byPart(summary);
    result[pythonKey(keys::kTotalW)] = summary.totalW;
    result[pythonKey(keys::kMessages)] = designMessages;
    return result;
}

// One Vccint as --vccint takes it: a number of volts, or "min", "max" or
// "default" (a text that the design library reads).
std::string vccintText(const py::handle& value) {
    if (py::isinstance<py::str>(value))
        return utf8Text(value, "vccint");
    if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr())) {
        throw py::type_error(
            "vccint must be a number of volts, 'min', 'max', 'default' or a dict "
            "of parts to those, not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    }
    std::string text;
    design::appendNumber(text, value.cast<double>());
    return text;
}

// `vccint`: None, one Vccint (for a design of one part), or a mapping of
// part names (or "all") to Vccints, as --vccint PART=V takes them.
void addVccintRequests(const py::object& vccint, design::VccintRequests& requests) {
    if (vccint.is_none())
        return;
    std::string error;
    if (!py::isinstance<py::dict>(vccint)) {
        if (!requests.add(vccintText(vccint), error))
            throw py::value_error("vccint: " + error);
        return;
    }
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(vccint)) {
        if (!py::isinstance<py::str>(key)) {
            throw py::type_error("vccint: the parts are named by texts, not " +
                                 py::repr(key).cast<std::string>());
        }
        if (!requests.add(utf8Text(key, "vccint's part") + "=" + vccintText(value), error))
            throw py::value_error("vccint: " + error);
    }
}

// `batch --activity`'s first step: the design filled from the simulation
// into `copy`, which the run then reads. The coverage report goes to standard
// error, as the program gives it.
void fillFromSimulation(const std::string& path, const std::string& sheet, int jobs,
                        const std::string& simulation, const std::optional<std::string>& ports,
                        const py::object& from, const py::object& to,
                        host::FilledDesignCopy& copy) {
    host::ActivityFillOptions fill;
    fill.simulation = simulation;
    fill.design = path;
    fill.sheet = sheet;
    fill.threads = jobs < 1 ? 1 : jobs;
    std::string error;
    if (ports && !fill.ports.assign(*ports, error))
        throw py::value_error("ports: " + error);
    if (!from.is_none())
        fill.window.fromSeconds = windowSeconds(from);
    if (!to.is_none())
        fill.window.toSeconds = windowSeconds(to);
    int status = 0;
    {
        py::gil_scoped_release release;
        status = copy.make(fill);
    }
    if (status == 2)
        throw py::value_error(simulation +
                              ": the design could not be filled from it (the reason "
                              "is on standard error)");
    if (status == 1)
        warnLines({"activity: not every row was filled completely from " + simulation +
                   " (the coverage is on standard error)"},
                  3);
}

py::dict estimateDesign(const std::string& path, const std::optional<std::string>& part,
                        const py::object& vccint, const py::object& devicePath, int jobs,
                        const std::string& sheet, const std::optional<std::string>& activity,
                        const std::optional<std::string>& ports, const py::object& from,
                        const py::object& to) {
    host::FilledDesignCopy filled;
    if (activity)
        fillFromSimulation(path, sheet, jobs, *activity, ports, from, to, filled);
    const std::string& read = activity ? filled.path() : path;
    design::RunOptions options;
    options.design = read;
    // Messages and outputs name the user's design, not the filled copy.
    if (activity)
        options.displayName = path;
    options.read.sheet = sheet;
    options.part = part;
    addVccintRequests(vccint, options.vccint);
    options.sayRowMessages = false;
    options.sayTotals = false;
    options.partHint = "part=NAME";
    options.jobs = jobs < 1 ? 1 : jobs;
    const std::optional<design::VccintChoice>& bare = options.vccint.bare();
    if (part && bare && bare->kind == design::VccintChoice::Kind::Volts) {
        // A Vccint that the caller gave for the part is refused before the
        // run (an unknown part raises there, with the near names).
        Environment given(*part, py::none(), devicePath);
        given.setVccint(bare->volts);
    }
    DesignRows collected;
    design::RunMessages said;
    design::BatchStatus status = design::BatchStatus::Clean;
    std::optional<std::string> designPart;
    const design::DesignRead reader = [&](design::DesignSink& run,
                                          const design::ReadProgress& progress) {
        PartTap tap(run, designPart);
        return activity ? filled.read(tap, progress, options.read)
                        : design::readDesignFile(read, tap, progress, options.read);
    };
    std::vector<std::string> skipped;  // the device database's, as the parts are opened
    {
        // The parts that the design and its rows name are found there.
        const ScopedDevicePath where(devicePath);
        const DiagnosticCapture capture(skipped);
        py::gil_scoped_release release;
        status = design::runDesign(options, reader, collected, said);
    }
    warnLines(skipped, 2);
    const std::optional<std::string>& runPart = part ? part : designPart;
    if (status == design::BatchStatus::Failed && runPart && !runPart->empty() && !collected.begun) {
        // The run refused its part (the caller's, else the design's own):
        // UnknownPartError, with the near names, when no device file
        // declares it.
        Environment named(*runPart, py::none(), devicePath);
    }
    if (status == design::BatchStatus::Failed) {
        std::string text;
        for (const std::string& line : said.lines())
            text += (text.empty() ? "" : "\n") + line;
        throw py::value_error(text.empty() ? path + ": the design could not be estimated" : text);
    }
    std::vector<std::string> warnings;
    py::dict result = resultOf(path, collected, said.lines(), warnings);
    warnLines(warnings, 2);  // called through the package: the warnings point at its caller
    return result;
}

}  // namespace

void bindDesign(py::module_& module) {
    module.def("_estimate_design", &estimateDesign, py::arg("path"), py::arg("part") = py::none(),
               py::arg("vccint") = py::none(), py::arg("device_path") = py::none(),
               py::arg("jobs") = 1, py::arg("sheet") = std::string(),
               py::arg("activity") = py::none(), py::arg("ports") = py::none(),
               py::arg("from_") = py::none(), py::arg("to") = py::none(),
               "estimate_design's engine: the result as a dict.");
}

}  // namespace TessarelImpl::python
