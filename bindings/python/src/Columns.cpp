// estimate_many's engine: rows given as columns, converted once while the
// interpreter is held, then estimated without it.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "ColumnValues.h"
#include "DevicePath.h"
#include "Environment.h"
#include "Errors.h"
#include "Messages.h"
#include "tessarel/design/Pipeline.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string typeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

}  // namespace

// The rows' results from the design library's run, into the output arrays:
// each row's powers written by the thread that estimated it, its messages
// and problems kept in the rows' order.
class ColumnResults final : public design::RowSink {
public:
    ColumnResults(double* totalW, double* portAW, double* portBW, double* routingW,
                  std::vector<std::pair<std::size_t, std::string>>& rowMessages)
        : m_totalW(totalW),
          m_portAW(portAW),
          m_portBW(portBW),
          m_routingW(routingW),
          m_rowMessages(rowMessages) {}

    void begin(const design::BatchHeader&) override {}

    // On the estimating threads, each on rows of its own.
    void prepare(const design::RowResult& result, std::string&) const override {
        const auto i = static_cast<std::size_t>(result.position);
        m_totalW[i] = result.power.totalW;
        m_portAW[i] = result.power.portAW;
        m_portBW[i] = result.power.portBW;
        m_routingW[i] = result.power.routingW;
    }

    // Rows without messages need nothing more.
    bool textsSuffice() const override { return true; }

    void row(const design::RowResult& result, std::string_view) override {
        if (result.messages.empty())
            return;
        m_rowMessages.emplace_back(static_cast<std::size_t>(result.position), result.messages);
        if (m_rowMessages.back().second.back() == '\n')
            m_rowMessages.back().second.pop_back();
    }

    void problem(std::int64_t position, std::string_view message) override {
        const auto i = static_cast<std::size_t>(position);
        m_totalW[i] = m_portAW[i] = m_portBW[i] = m_routingW[i] = kNaN;
        m_rowMessages.emplace_back(i, std::string(message));
    }

    void end(const design::BatchSummary&) override {}

private:
    double* m_totalW;
    double* m_portAW;
    double* m_portBW;
    double* m_routingW;
    std::vector<std::pair<std::size_t, std::string>>& m_rowMessages;
};

// The columns that name design fields, by the column table's rule (letter
// case and surrounding blanks ignored, each field once), read into `columns`
// (out), on up to `threads` threads; the number of rows.
std::size_t readColumns(const py::list& pairs, const py::object& rowCountGiven, bool ignoreUnknown,
                        int threads, std::vector<Column>& columns) {
    struct Named {
        std::string name;
        design::Field field;
        py::object values;
    };
    std::vector<Named> named;
    std::string givenAs[design::kFieldCount];
    for (const py::handle pair : pairs) {
        const py::tuple item = py::reinterpret_borrow<py::tuple>(pair);
        const py::handle key = item[0];
        if (!py::isinstance<py::str>(key)) {
            if (ignoreUnknown)
                continue;
            throw py::type_error(
                "estimate_many(): the column name " + py::repr(key).cast<std::string>() + " (" +
                typeName(key) + ") is not a text: name the columns with texts such as 'mode'" +
                (py::isinstance<py::tuple>(key) ? " (flatten the MultiIndex)" : ""));
        }
        std::string name = utf8Text(key, "the column name");
        const std::optional<design::Field> field = design::findField(name);
        if (!field) {
            if (ignoreUnknown)
                continue;
            throwUnknownField("estimate_many()", name, true, "column");
        }
        std::string& before = givenAs[static_cast<int>(*field)];
        if (!before.empty()) {
            throw py::value_error(before == name
                                      ? "column '" + name + "' appears twice"
                                      : "columns '" + before + "' and '" + name + "' both give " +
                                            design::fieldInfo(*field).name);
        }
        before = name;
        if (*field == design::Field::Vccint) {
            // Every row of the environment's part is at its Vccint.
            throw py::value_error("estimate_many(): column '" + name +
                                  "': the environment gives the Vccint (set its vccint, or "
                                  "read the design with estimate_design)");
        }
        if (*field == design::Field::Name)
            continue;  // a label; the estimate does not read it
        py::object values = columnValues(name, item[1]);
        named.push_back(Named{std::move(name), *field, std::move(values)});
    }
    std::size_t rowCount = 0;
    if (!rowCountGiven.is_none()) {
        rowCount = rowCountGiven.cast<std::size_t>();
    } else if (!named.empty()) {
        rowCount = py::len(named.front().values);
    }
    for (const Named& column : named) {
        if (py::len(column.values) == rowCount)
            continue;
        if (!rowCountGiven.is_none()) {
            throw py::value_error("column '" + column.name + "' has " +
                                  std::to_string(py::len(column.values)) +
                                  " values where the rows are " + std::to_string(rowCount));
        }
        std::string shown;
        for (const Named& each : named) {
            shown += (shown.empty() ? "" : ", ") + each.name + ": " +
                     std::to_string(py::len(each.values));
        }
        throw py::value_error("the columns differ in length (" + shown + ")");
    }
    for (Named& column : named)
        columns.push_back(readColumn(std::move(column.name), column.field, column.values));
    readObjectCells(columns, rowCount, threads);
    return rowCount;
}

namespace {

// The column of the rows' modes; none when there are no rows. Rows without
// a mode column raise ValueError.
const Column* modeColumnOf(const std::vector<Column>& columns, std::size_t rowCount) {
    const Column* modeColumn = nullptr;
    for (const Column& column : columns) {
        if (column.field == design::Field::Mode)
            modeColumn = &column;
    }
    if (modeColumn == nullptr && rowCount > 0) {
        throw py::value_error("the rows have no 'mode' (fields: " + design::fieldNameList() + ")");
    }
    return modeColumn;
}

// The columns' rows, made where the run likes (on its estimating threads):
// each cell's problem a line of the row's problem.
class ColumnRows final : public design::RowSource {
public:
    ColumnRows(const std::vector<Column>& columns, const Column& modeColumn)
        : m_columns(columns), m_modeColumn(modeColumn) {}

    bool fill(std::int64_t position, design::BramRow& row, std::string& problem) const override {
        const auto i = static_cast<std::size_t>(position);
        row.reset();
        std::string error;
        for (const Column& column : m_columns) {
            if (!column.apply(i, row, error)) {
                if (!problem.empty())
                    problem += '\n';
                problem += error;
            }
        }
        if (problem.empty() && !m_modeColumn.given(i))
            problem = "mode is required";
        return problem.empty();
    }

private:
    const std::vector<Column>& m_columns;
    const Column& m_modeColumn;
};

// The columns' rows, handed to the run as a reader hands a design's, each
// on `part`.
design::DesignRead columnRows(const ColumnRows& rows, std::size_t rowCount,
                              const std::optional<std::string>& part) {
    return [&rows, rowCount, part](design::DesignSink& sink, const design::ReadProgress&) {
        design::DesignInfo info;
        info.part = part;
        if (!sink.onDesignInfo(info))
            return design::ReadResult{false, ""};
        sink.onSourceRows(0, static_cast<std::int64_t>(rowCount), rows);
        return design::ReadResult{};
    };
}

// Each row's messages ("" for a row without), and one warning per distinct
// line with the rows that gave it, in the order of the rows.
py::array messagesAndWarnings(std::vector<std::pair<std::size_t, std::string>>& rowMessages,
                              std::size_t rowCount) {
    // Problems are handed on among the rows; the warnings name the rows in
    // order.
    std::sort(rowMessages.begin(), rowMessages.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    // An array of objects, as pandas keeps a column of texts; numpy fills
    // it with null references, which are replaced here.
    py::array messages(py::dtype("O"),
                       py::array::ShapeContainer{static_cast<py::ssize_t>(rowCount)});
    PyObject** cells = static_cast<PyObject**>(messages.mutable_data());
    const py::str none("");
    for (std::size_t i = 0; i < rowCount; ++i)
        cells[i] = none.inc_ref().ptr();
    struct Rows {
        std::size_t first = 0;
        std::size_t last = 0;
        std::size_t count = 0;
    };
    std::map<std::string, Rows> lines;
    std::vector<const std::string*> order;
    for (const auto& [index, text] : rowMessages) {
        Py_DECREF(cells[index]);
        cells[index] = py::str(text).release().ptr();
        for (const std::string& line : messageLines(text)) {
            auto [entry, added] = lines.emplace(line, Rows{index, index, 0});
            if (added)
                order.push_back(&entry->first);
            Rows& rows = entry->second;
            if (rows.count == 0 || rows.last != index)
                ++rows.count;
            rows.last = index;
        }
    }
    std::vector<std::string> warnings;
    for (const std::string* line : order) {
        const std::size_t first = lines[*line].first;
        const std::size_t rows = lines[*line].count;
        std::string text = *line + " (row " + std::to_string(first);
        if (rows > 1)
            text += " and " + std::to_string(rows - 1) + (rows == 2 ? " other)" : " others)");
        else
            text += ")";
        warnings.push_back(std::move(text));
    }
    warnLines(warnings, 2);  // called through the package
    return messages;
}

}  // namespace

py::tuple Environment::estimateColumns(const py::list& pairs, const py::object& rowCountGiven,
                                       int jobs, bool ignoreUnknown) {
    std::vector<Column> columns;
    const std::size_t rowCount = readColumns(pairs, rowCountGiven, ignoreUnknown, jobs, columns);
    const Column* modeColumn = modeColumnOf(columns, rowCount);
    py::array_t<double> totals(rowCount), portsA(rowCount), portsB(rowCount), routings(rowCount);
    double* totalW = totals.mutable_data();
    double* portAW = portsA.mutable_data();
    double* portBW = portsB.mutable_data();
    double* routingW = routings.mutable_data();
    std::vector<std::pair<std::size_t, std::string>> rowMessages;  // rows that have any
    // The run's rows on this environment's part at its Vccint; a row that
    // names its part on that part, at the Vccint the run gives it.
    design::RunOptions options;
    {
        const auto guard = lockReleasingInterpreter(m_lock);
        options.part = m_estimator->partName();
        std::string request = *options.part + "=";
        design::appendNumber(request, m_estimator->vccint());
        std::string refused;
        options.vccint.add(request, refused);
    }
    options.sayRowMessages = false;
    options.sayTotals = false;
    options.jobs = jobs < 1 ? 1 : jobs;
    design::RunMessages said;
    design::BatchStatus status = design::BatchStatus::Clean;
    std::vector<std::string> skipped;  // the device database's, as the parts are opened
    if (rowCount > 0) {
        // The parts are found where this environment's part was.
        const ScopedDevicePath path(m_devicePath);
        const DiagnosticCapture capture(skipped);
        py::gil_scoped_release release;
        ColumnResults results(totalW, portAW, portBW, routingW, rowMessages);
        const ColumnRows rows(columns, *modeColumn);
        status =
            design::runDesign(options, columnRows(rows, rowCount, options.part), results, said);
    }
    warnLines(skipped, 2);
    if (status == design::BatchStatus::Failed) {
        std::string text;
        for (const std::string& line : said.lines())
            text += (text.empty() ? "" : "\n") + line;
        throw py::value_error(text);
    }
    // What the run says at its end is about a design (its BRAM sites, say);
    // these rows are BRAMs each on its own, with their problems and
    // messages on them.
    const py::array messages = messagesAndWarnings(rowMessages, rowCount);
    return py::make_tuple(totals, portsA, portsB, routings, messages);
}

}  // namespace TessarelImpl::python
