// estimate_many's engine: rows given as columns, converted once while the
// interpreter is held, then estimated without it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "DevicePath.h"
#include "Environment.h"
#include "Errors.h"
#include "Messages.h"
#include "tessarel/design/Pipeline.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One cell of a column that is not a numeric array.
struct Cell {
    enum Kind : std::uint8_t { Omitted, Number, Integer, Text, Invalid } kind = Omitted;
    double number = 0.0;
    std::uint32_t text = 0;  // Text: index into Column::texts; Invalid: the message
};

struct Column {
    std::string name;  // as given
    design::Field field;
    bool numeric = false;   // `numbers` holds the column; NaN leaves a cell out
    bool integers = false;  // the numbers came from an integer array
    std::vector<double> numbers;
    std::vector<Cell> cells;
    std::vector<std::string> texts;  // distinct texts of the cells
    // Each distinct text parsed once: the field as it fills a row, or the
    // design library's refusal (by index into `texts`).
    std::vector<design::BramRow> parsed;
    std::vector<std::string> refusals;  // "" where the text was accepted
};

// Parses every distinct text of `column` once, as the design library reads
// the field's text.
void parseTexts(Column& column) {
    column.parsed.resize(column.texts.size());
    column.refusals.resize(column.texts.size());
    for (std::size_t i = 0; i < column.texts.size(); ++i) {
        if (column.texts[i].empty())
            continue;
        std::string& refusal = column.refusals[i];
        if (!design::setFieldFromText(column.parsed[i], column.field, column.texts[i], refusal) &&
            refusal.empty())
            refusal = std::string(design::fieldInfo(column.field).name) + " is refused";
    }
}

std::string typeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

class TextTable {
public:
    explicit TextTable(Column& column) : m_column(column) {}
    std::uint32_t add(std::string text) {
        const auto found = m_index.find(text);
        if (found != m_index.end())
            return found->second;
        const auto index = static_cast<std::uint32_t>(m_column.texts.size());
        m_column.texts.push_back(text);
        m_index.emplace(std::move(text), index);
        return index;
    }

private:
    Column& m_column;
    std::unordered_map<std::string, std::uint32_t> m_index;
};

// "column 'mode', row 3:", in front of a cell's refusal.
std::string cellLabel(const Column& column, std::size_t row) {
    return "column '" + column.name + "', row " + std::to_string(row) + ":";
}

// A fixed-width unicode array: each distinct value is decoded once, found
// again by its bytes in the array.
void readUnicodeArray(const py::array& array, std::size_t rowCount, Column& column) {
    const py::array contiguous = py::array::ensure(array, py::array::c_style);
    const std::size_t itemBytes = static_cast<std::size_t>(contiguous.itemsize());
    const char* data = static_cast<const char*>(contiguous.data());
    TextTable texts(column);
    std::unordered_map<std::string_view, std::uint32_t> byBytes;
    column.cells.resize(rowCount);
    std::string_view previous;
    Cell previousCell;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const std::string_view bytes(data + i * itemBytes, itemBytes);
        if (i > 0 && bytes == previous) {
            column.cells[i] = previousCell;
            continue;
        }
        auto found = byBytes.find(bytes);
        if (found == byBytes.end()) {
            std::size_t chars = itemBytes / 4;
            std::vector<std::uint32_t> codes(chars);
            std::memcpy(codes.data(), bytes.data(), chars * 4);
            while (chars > 0 && codes[chars - 1] == 0)
                --chars;
            py::object text = py::reinterpret_steal<py::object>(PyUnicode_FromKindAndData(
                PyUnicode_4BYTE_KIND, codes.data(), static_cast<Py_ssize_t>(chars)));
            if (!text)
                throw py::error_already_set();
            found = byBytes.emplace(bytes, texts.add(utf8Text(text, cellLabel(column, i)))).first;
        }
        const bool empty = column.texts[found->second].empty();
        column.cells[i] = Cell{empty ? Cell::Omitted : Cell::Text, 0.0, found->second};
        previous = bytes;
        previousCell = column.cells[i];
    }
}

// pandas.NA, NaT and the like; pandas is asked only when it is loaded.
bool missingOfPandas(const py::handle& value) {
    const py::dict modules = py::module_::import("sys").attr("modules");
    if (!modules.contains("pandas"))
        return false;
    const py::object missing = modules["pandas"].attr("isna")(value);
    return py::isinstance<py::bool_>(missing) && missing.cast<bool>();
}

void readCells(const py::handle& values, std::size_t rowCount, Column& column) {
    const py::sequence sequence = py::reinterpret_borrow<py::sequence>(values);
    TextTable texts(column);
    column.cells.resize(rowCount);
    PyObject* lastText = nullptr;
    std::uint32_t lastIndex = 0;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const py::object value = sequence[i];
        Cell& cell = column.cells[i];
        if (value.is_none())
            continue;
        if (py::isinstance<py::str>(value)) {
            if (value.ptr() != lastText) {
                lastIndex = texts.add(utf8Text(value, cellLabel(column, i)));
                lastText = value.ptr();
            }
            cell =
                Cell{column.texts[lastIndex].empty() ? Cell::Omitted : Cell::Text, 0.0, lastIndex};
            continue;
        }
        // numpy's scalars say what they are by their dtype's kind.
        const std::string kind = py::hasattr(value, "dtype")
                                     ? py::str(value.attr("dtype").attr("kind")).cast<std::string>()
                                     : std::string();
        const bool isBool = PyBool_Check(value.ptr()) || kind == "b";
        const bool isComplex = PyComplex_Check(value.ptr()) || kind == "c";
        if (isComplex) {
            cell = Cell{Cell::Invalid, 0.0,
                        texts.add(std::string(design::fieldInfo(column.field).name) +
                                  " must be a real number or a text, not complex")};
            continue;
        }
        if (!isBool && PyIndex_Check(value.ptr())) {
            const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
            cell = Cell{Cell::Integer, integerValue(whole), 0};
            continue;
        }
        const bool isBytes = PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr());
        if (!isBool && !isBytes &&
            (PyFloat_Check(value.ptr()) || py::hasattr(value, "__float__"))) {
            const double number = PyFloat_AsDouble(value.ptr());
            if (!PyErr_Occurred()) {
                if (!std::isnan(number))
                    cell = Cell{Cell::Number, number, 0};
                continue;
            }
            PyErr_Clear();
        }
        // pandas' own missing values (NA, NaT) count as left out.
        if (missingOfPandas(value))
            continue;
        cell = Cell{
            Cell::Invalid, 0.0,
            texts.add(std::string(design::fieldInfo(column.field).name) +
                      " must be a number or a text, not " + (isBool ? "bool" : typeName(value)))};
    }
}

Column readColumn(std::string name, design::Field field, const py::handle& values,
                  std::size_t rowCount) {
    Column column;
    column.name = std::move(name);
    column.field = field;
    if (py::isinstance<py::array>(values)) {
        const py::array array = py::reinterpret_borrow<py::array>(values);
        const char kind = array.dtype().kind();
        if (kind == 'f' || kind == 'i' || kind == 'u') {
            const auto numbers =
                py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
            if (!numbers)
                throw py::error_already_set();
            column.numeric = true;
            column.integers = kind != 'f';
            column.numbers.assign(numbers.data(), numbers.data() + rowCount);
            return column;
        }
        if (kind == 'U') {
            readUnicodeArray(array, rowCount, column);
            parseTexts(column);
            return column;
        }
    }
    readCells(values, rowCount, column);
    parseTexts(column);
    return column;
}

// The value of cell `row` of `column` into `target`; false with `error`
// when the design library refuses it.
bool applyCell(const Column& column, std::size_t row, design::BramRow& target, std::string& error) {
    if (column.numeric) {
        const double number = column.numbers[row];
        if (std::isnan(number))
            return true;
        return design::setFieldFromNumber(target, column.field, number, column.integers, error);
    }
    const Cell& cell = column.cells[row];
    switch (cell.kind) {
        case Cell::Omitted:
            return true;
        case Cell::Number:
            return design::setFieldFromNumber(target, column.field, cell.number, false, error);
        case Cell::Integer:
            return design::setFieldFromNumber(target, column.field, cell.number, true, error);
        case Cell::Text:
            if (!column.refusals[cell.text].empty()) {
                error = column.refusals[cell.text];
                return false;
            }
            design::copyField(column.parsed[cell.text], target, column.field);
            return true;
        case Cell::Invalid:
            error = column.texts[cell.text];
            return false;
    }
    return true;
}

bool cellGiven(const Column& column, std::size_t row) {
    if (column.numeric)
        return !std::isnan(column.numbers[row]);
    return column.cells[row].kind != Cell::Omitted;
}

// The values of column `name` as a sequence of one value per row: a list,
// a tuple, a 1-dimensional numpy array of numbers or texts (pandas' arrays
// and Series by their to_numpy()).
py::object columnValues(const std::string& name, const py::handle& values) {
    const std::string column = "column '" + name + "'";
    const std::string expected =
        "give one value per row (a list, a numpy array or a pandas Series)";
    const std::string single = column + " holds one " + typeName(values) + ": " + expected;
    if (py::isinstance<py::str>(values) || PyBytes_Check(values.ptr()) ||
        PyByteArray_Check(values.ptr())) {
        throw py::type_error(single);
    }
    py::object sequence = py::reinterpret_borrow<py::object>(values);
    if (!py::isinstance<py::array>(sequence) && py::hasattr(sequence, "to_numpy"))
        sequence = sequence.attr("to_numpy")();
    if (py::isinstance<py::array>(sequence)) {
        const py::array array = py::reinterpret_borrow<py::array>(sequence);
        if (array.ndim() != 1) {
            throw py::value_error(column + " is a " + std::to_string(array.ndim()) +
                                  "-dimensional array: " + expected);
        }
        if (array.dtype().kind() == 'c')
            throw py::type_error(column + " holds complex numbers: give real numbers or texts");
        return sequence;
    }
    if (!PySequence_Check(sequence.ptr()) || py::isinstance<py::dict>(sequence))
        throw py::type_error(single);
    return sequence;
}

}  // namespace

// The rows' results from the design library's run, in the rows' order,
// into the output arrays.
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

    void row(const design::RowResult& result, std::string_view) override {
        const auto i = static_cast<std::size_t>(result.position);
        m_totalW[i] = result.power.totalW;
        m_portAW[i] = result.power.portAW;
        m_portBW[i] = result.power.portBW;
        m_routingW[i] = result.power.routingW;
        if (!result.messages.empty()) {
            m_rowMessages.emplace_back(i, result.messages);
            if (m_rowMessages.back().second.back() == '\n')
                m_rowMessages.back().second.pop_back();
        }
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
// (out); the number of rows.
std::size_t readColumns(const py::list& pairs, const py::object& rowCountGiven, bool ignoreUnknown,
                        std::vector<Column>& columns) {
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
        columns.push_back(
            readColumn(std::move(column.name), column.field, column.values, rowCount));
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

// The columns' rows, handed to the run as a reader hands a design's: each
// row on `part`, its cells' problems together as the row's problem.
design::DesignRead columnRows(const std::vector<Column>& columns, std::size_t rowCount,
                              const Column& modeColumn, const std::optional<std::string>& part) {
    return [&columns, rowCount, &modeColumn, part](design::DesignSink& sink,
                                                   const design::ReadProgress&) {
        design::DesignInfo info;
        info.part = part;
        if (!sink.onDesignInfo(info))
            return design::ReadResult{false, ""};
        design::BramRow row;
        std::string error;
        std::string problems;
        for (std::size_t i = 0; i < rowCount && sink.keepReading(); ++i) {
            row.reset();
            problems.clear();
            for (const Column& column : columns) {
                if (!applyCell(column, i, row, error)) {
                    if (!problems.empty())
                        problems += '\n';
                    problems += error;
                }
            }
            if (problems.empty() && !cellGiven(modeColumn, i))
                problems = "mode is required";
            const auto position = static_cast<std::int64_t>(i);
            if (problems.empty()) {
                sink.onRow(position, row);
            } else {
                sink.onProblem(position, problems);
            }
        }
        return design::ReadResult{};
    };
}

// Each row's messages ("" for a row without), and one warning per distinct
// line with the rows that gave it, in the order of the rows.
py::list messagesAndWarnings(std::vector<std::pair<std::size_t, std::string>>& rowMessages,
                             std::size_t rowCount) {
    // Problems are handed on among the rows; the warnings name the rows in
    // order.
    std::sort(rowMessages.begin(), rowMessages.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    py::list messages(rowCount);
    const py::str none("");
    for (std::size_t i = 0; i < rowCount; ++i)
        PyList_SET_ITEM(messages.ptr(), i, none.inc_ref().ptr());
    struct Rows {
        std::size_t first = 0;
        std::size_t last = 0;
        std::size_t count = 0;
    };
    std::map<std::string, Rows> lines;
    std::vector<const std::string*> order;
    for (const auto& [index, text] : rowMessages) {
        messages[index] = py::str(text);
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
    const std::size_t rowCount = readColumns(pairs, rowCountGiven, ignoreUnknown, columns);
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
        status = design::runDesign(
            options, columnRows(columns, rowCount, *modeColumn, options.part), results, said);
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
    const py::list messages = messagesAndWarnings(rowMessages, rowCount);
    return py::make_tuple(totals, portsA, portsB, routings, messages);
}

}  // namespace TessarelImpl::python
