// estimate_many's columns converted: each distinct text of a column decoded
// and parsed once, each Python object looked at once however many cells
// hold it, numeric arrays read in place.

#include "ColumnValues.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <pybind11/numpy.h>

#include "Environment.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

std::string typeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// "column 'mode', row 3", for a cell's refusal.
std::string cellLabel(const Column& column, std::size_t row) {
    return "column '" + column.name + "', row " + std::to_string(row) + ":";
}

// The entries of a column as its cells are read: entry 0 leaves the cell
// out; each distinct text and refusal gets one entry.
class Entries {
public:
    explicit Entries(Column& column) : m_column(column) {
        m_entries.emplace_back();  // Omitted
    }

    const ColumnEntry& operator[](std::uint32_t index) const { return m_entries[index]; }

    static constexpr std::uint32_t kOmitted = 0;

    // The entry of a text, by its UTF-8 bytes; the design library parses
    // each distinct text once.
    std::uint32_t text(std::string_view utf8) {
        const auto found = m_texts.find(utf8);
        if (found != m_texts.end())
            return found->second;
        const std::string_view kept = m_keptTexts.emplace_back(utf8);
        const std::uint32_t index = utf8.empty() ? kOmitted : parse(kept);
        m_texts.emplace(kept, index);
        return index;
    }

    std::uint32_t number(double value, bool integer) {
        if (std::isnan(value))
            return kOmitted;
        return add(ColumnEntry{integer ? ColumnEntry::Integer : ColumnEntry::Number, value, 0});
    }

    // A cell whose type no field takes: one entry per distinct message.
    std::uint32_t refused(std::string message) {
        const auto found = m_refusals.find(message);
        if (found != m_refusals.end())
            return found->second;
        const std::uint32_t index = refusal(message);
        m_refusals.emplace(std::move(message), index);
        return index;
    }

private:
    std::uint32_t add(const ColumnEntry& entry) {
        m_entries.push_back(entry);
        return static_cast<std::uint32_t>(m_entries.size() - 1);
    }

    std::uint32_t refusal(std::string message) {
        m_column.refusals.push_back(std::move(message));
        return add(ColumnEntry{ColumnEntry::Refused, 0.0,
                               static_cast<std::uint32_t>(m_column.refusals.size() - 1)});
    }

    std::uint32_t parse(std::string_view text) {
        design::BramRow row;
        std::string error;
        if (!design::setFieldFromText(row, m_column.field, text, error)) {
            if (error.empty())
                error = std::string(design::fieldInfo(m_column.field).name) + " is refused";
            return refusal(std::move(error));
        }
        m_column.parsed.push_back(std::move(row));
        return add(ColumnEntry{ColumnEntry::Parsed, 0.0,
                               static_cast<std::uint32_t>(m_column.parsed.size() - 1)});
    }

    Column& m_column;
    std::vector<ColumnEntry> m_entries;
    std::deque<std::string> m_keptTexts;  // the keys' storage, which does not move
    std::unordered_map<std::string_view, std::uint32_t> m_texts;
    std::unordered_map<std::string, std::uint32_t> m_refusals;
};

// pandas.NA, NaT and the like; pandas is asked only when it is loaded.
bool missingOfPandas(const py::handle& value) {
    const py::dict modules = py::module_::import("sys").attr("modules");
    if (!modules.contains("pandas"))
        return false;
    const py::object missing = modules["pandas"].attr("isna")(value);
    return py::isinstance<py::bool_>(missing) && missing.cast<bool>();
}

// The entry of one Python object of a column at `row`.
std::uint32_t entryOf(PyObject* object, Entries& entries, const Column& column, std::size_t row) {
    if (object == Py_None)
        return Entries::kOmitted;
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) {
            PyErr_Clear();
            return entries.text(
                utf8Text(object, cellLabel(column, row)));  // raises, naming the cell
        }
        return entries.text(std::string_view(data, static_cast<std::size_t>(size)));
    }
    if (PyFloat_CheckExact(object))
        return entries.number(PyFloat_AS_DOUBLE(object), false);
    const py::handle value(object);
    // numpy's scalars say what they are by their dtype's kind.
    const std::string kind = py::hasattr(value, "dtype")
                                 ? py::str(value.attr("dtype").attr("kind")).cast<std::string>()
                                 : std::string();
    const bool isBool = PyBool_Check(object) || kind == "b";
    const std::string field = design::fieldInfo(column.field).name;
    if (PyComplex_Check(object) || kind == "c")
        return entries.refused(field + " must be a real number or a text, not complex");
    if (!isBool && PyIndex_Check(object)) {
        const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(object));
        return entries.number(integerValue(whole), true);
    }
    const bool isBytes = PyBytes_Check(object) || PyByteArray_Check(object);
    if (!isBool && !isBytes && (PyFloat_Check(object) || py::hasattr(value, "__float__"))) {
        const double number = PyFloat_AsDouble(object);
        if (!PyErr_Occurred())
            return entries.number(number, false);
        PyErr_Clear();
    }
    // pandas' own missing values (NA, NaT) count as left out.
    if (missingOfPandas(value))
        return Entries::kOmitted;
    return entries.refused(field + " must be a number or a text, not " +
                           (isBool ? "bool" : typeName(value)));
}

// Each cell's index among the column's distinct values, found by
// `keyOf(row)`: a Python object's address (pandas gives the cells of equal
// texts one object) or the bytes of a fixed-width numpy text; those values
// with the first row of each into `distinct`. Reads memory alone: it runs
// beside other columns' on threads of its own while the caller holds the
// interpreter, so that no Python code changes the cells meanwhile.
template <typename Key, typename KeyOf>
void indexCells(std::vector<std::uint32_t>& cells, std::size_t rowCount, const KeyOf& keyOf,
                std::vector<std::pair<Key, std::size_t>>& distinct) {
    std::unordered_map<Key, std::uint32_t> seen;
    cells.resize(rowCount);
    Key previous{};
    std::uint32_t previousIndex = 0;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const Key key = keyOf(i);
        if (i == 0 || key != previous) {
            const auto [found, added] =
                seen.try_emplace(key, static_cast<std::uint32_t>(distinct.size()));
            if (added)
                distinct.emplace_back(key, i);
            previous = key;
            previousIndex = found->second;
        }
        cells[i] = previousIndex;
    }
}

// A column's cells, indexed, waiting for their distinct values to be
// sorted out.
struct Indexed {
    Column* column = nullptr;
    std::vector<std::pair<PyObject*, std::size_t>> objects;
    std::vector<std::pair<std::string_view, std::size_t>> texts;  // UCS-4 bytes

    void index(std::size_t rowCount) {
        Column& c = *column;
        if (c.objects != nullptr) {
            indexCells(
                c.cells, rowCount, [&c](std::size_t i) { return c.objects[i]; }, objects);
            mergeEqualTexts();
        } else {
            indexCells(
                c.cells, rowCount,
                [&c](std::size_t i) {
                    return std::string_view(c.fixedTexts + i * c.itemBytes, c.itemBytes);
                },
                texts);
        }
    }

    // Distinct objects that are equal texts become one value: pandas gives
    // equal texts one object per block of rows it reads, not per column.
    // Only texts of plain ASCII, read where the object keeps them (which
    // changes nothing), are merged here; the others are left to sortOut().
    void mergeEqualTexts() {
        std::unordered_map<std::string_view, std::uint32_t> byText;
        std::vector<std::uint32_t> merged(objects.size());
        std::vector<std::pair<PyObject*, std::size_t>> kept;
        for (std::size_t k = 0; k < objects.size(); ++k) {
            PyObject* object = objects[k].first;
            if (PyUnicode_CheckExact(object) && PyUnicode_IS_COMPACT_ASCII(object)) {
                const std::string_view text(static_cast<const char*>(PyUnicode_DATA(object)),
                                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
                const auto [found, added] =
                    byText.try_emplace(text, static_cast<std::uint32_t>(kept.size()));
                if (added)
                    kept.push_back(objects[k]);
                merged[k] = found->second;
                continue;
            }
            merged[k] = static_cast<std::uint32_t>(kept.size());
            kept.push_back(objects[k]);
        }
        if (kept.size() == objects.size())
            return;
        for (std::uint32_t& cell : column->cells)
            cell = merged[cell];
        objects = std::move(kept);
    }

    // The entries of the distinct values, one per value, with the
    // interpreter.
    void sortOut() {
        Column& c = *column;
        Entries entries(c);
        std::vector<ColumnEntry> byValue;
        byValue.reserve(objects.size() + texts.size());
        for (const auto& [object, row] : objects)
            byValue.push_back(entries[entryOf(object, entries, c, row)]);
        std::vector<std::uint32_t> codes;
        for (const auto& [bytes, row] : texts) {
            std::size_t chars = bytes.size() / 4;
            codes.resize(chars);
            std::memcpy(codes.data(), bytes.data(), chars * 4);
            while (chars > 0 && codes[chars - 1] == 0)
                --chars;
            const py::object text = py::reinterpret_steal<py::object>(PyUnicode_FromKindAndData(
                PyUnicode_4BYTE_KIND, codes.data(), static_cast<Py_ssize_t>(chars)));
            if (!text)
                throw py::error_already_set();
            byValue.push_back(entries[entryOf(text.ptr(), entries, c, row)]);
        }
        c.entries = std::move(byValue);
        c.objects = nullptr;
        c.fixedTexts = nullptr;
    }
};

}  // namespace

Column readColumn(std::string name, design::Field field, const py::handle& values) {
    Column column;
    column.name = std::move(name);
    column.field = field;
    if (py::isinstance<py::array>(values)) {
        const py::array array = py::reinterpret_borrow<py::array>(values);
        const char kind = array.dtype().kind();
        if (kind == 'f' || kind == 'i' || kind == 'u') {
            // A C-contiguous float64 array is read where it is.
            auto numbers =
                py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
            if (!numbers)
                throw py::error_already_set();
            column.numbers = numbers.data();
            column.integers = kind != 'f';
            column.kept = std::move(numbers);
            return column;
        }
        if (kind == 'U') {
            // Fixed-width texts, each distinct one decoded once.
            py::array contiguous = py::array::ensure(array, py::array::c_style);
            if (!contiguous)
                throw py::error_already_set();
            column.fixedTexts = static_cast<const char*>(contiguous.data());
            column.itemBytes = static_cast<std::size_t>(contiguous.itemsize());
            column.kept = std::move(contiguous);
            return column;
        }
        if (kind == 'O') {
            py::array contiguous = py::array::ensure(array, py::array::c_style);
            if (!contiguous)
                throw py::error_already_set();
            column.objects = static_cast<PyObject* const*>(contiguous.data());
            column.kept = std::move(contiguous);
            return column;
        }
    }
    // A list or tuple is read in place; any other sequence (numpy arrays of
    // other kinds: their scalars) as a list of its values.
    py::object sequence =
        py::reinterpret_steal<py::object>(PySequence_Fast(values.ptr(), "not a sequence"));
    if (!sequence)
        throw py::error_already_set();
    column.objects = PySequence_Fast_ITEMS(sequence.ptr());
    column.kept = std::move(sequence);
    return column;
}

void readObjectCells(std::vector<Column>& columns, std::size_t rowCount, int threads) {
    std::vector<Indexed> pending;
    for (Column& column : columns) {
        if (column.objects != nullptr || column.fixedTexts != nullptr)
            pending.push_back(Indexed{&column, {}, {}});
    }
    // A thread of its own pays off only for long columns.
    constexpr std::size_t kRowsForThreads = std::size_t{1} << 16;
    const std::size_t workers =
        rowCount < kRowsForThreads
            ? 1
            : std::min(pending.size(), static_cast<std::size_t>(std::max(threads, 1)));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < pending.size(); i = next++)
            pending[i].index(rowCount);
    };
    std::vector<std::thread> running;
    for (std::size_t i = 1; i < workers; ++i)
        running.emplace_back(work);
    work();
    for (std::thread& thread : running)
        thread.join();
    for (Indexed& indexed : pending)
        indexed.sortOut();
}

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

}  // namespace TessarelImpl::python
