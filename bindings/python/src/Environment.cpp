/*
 * Opens one part for Python, turns Python values into a design row and has the part's estimator
 * compute the power of that row. A call to estimate() parses the mode, passes each keyword through
 * applyValue into the row, then runs the estimator under m_lock. The estimator collects its words
 * in one message buffer that all calls on an Environment share, so each step copies the text out
 * and clears the buffer before the next one writes to it. Refusals become Python exceptions, while
 * remarks on a successful call are issued as warnings. Code that waits for m_lock must give up the
 * interpreter first.
 */
#include "Environment.h"

#include <cmath>

#include "DevicePath.h"
#include "Errors.h"
#include "Messages.h"
#include "Module.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/design/Pipeline.h"
#include "tessarel/design/Suggest.h"

namespace TessarelImpl::python {

namespace py = pybind11;

namespace {

// The bare class name without its module: a numpy array gives "ndarray", not "numpy.ndarray".
std::string typeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// The parts served nearest to `part`, as the design library finds them.
py::list nearPartNames(const std::string& part,
                       const std::vector<TessarelDeviceDb::PartInfo>& served) {
    // Views copy no text, so `served` has to outlive the search below.
    std::vector<std::string_view> names;
    for (const TessarelDeviceDb::PartInfo& info : served)
        names.emplace_back(info.name);
    py::list near;
    for (const std::string& name : design::nearNames(part, names, 3))
        near.append(name);
    return near;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The break goes between lines only: "a" and "b" give "a\nb", with no newline at the end.
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

}  // namespace

pybind11::list fieldNames(bool rowFields) {
    py::list names;
    // The index is cast straight to a Field, so the enum's values must run from 0 to kFieldCount -
    // 1 without gaps.
    for (int index = 0; index < design::kFieldCount; ++index) {
        const design::FieldInfo& info = design::fieldInfo(static_cast<design::Field>(index));
        if (info.batchOnly && !rowFields)
            continue;
        names.append(info.name);
    }
    return names;
}

// Expects a Python int. Any conversion error is read as overflow, so an object of another type
// would end up in the comparison with zero instead of raising its TypeError.
double integerValue(const py::handle& integer) {
    const double value = PyLong_AsDouble(integer.ptr());
    // -1.0 is both the error mark and the honest result for -1, so only the pending exception
    // tells them apart.
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        // The sign is taken from the Python integer itself, which has no range limit: 10**400
        // gives HUGE_VAL and -10**400 gives -HUGE_VAL.
        return py::reinterpret_borrow<py::object>(integer) < py::int_(0) ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

std::unique_lock<std::mutex> lockReleasingInterpreter(std::mutex& lock) {
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    // A free lock is taken at once, which spares the cost of handing the interpreter over and
    // getting it back.
    if (!guard.try_lock()) {
        // At the end of this block the thread takes the interpreter back while it already owns the
        // mutex. If another thread kept the interpreter and blocked on the same mutex, both would
        // wait forever, so every wait for it has to release the interpreter as this one does.
        py::gil_scoped_release release;
        guard.lock();
    }
    return guard;
}

std::string utf8Text(const py::handle& text, const std::string& what) {
    Py_ssize_t size = 0;
    // The size is asked for so that text with an embedded NUL character is kept whole.
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
        PyErr_Clear();
        const std::string shown = py::repr(text).cast<std::string>();
        throw py::value_error(what + " " + shown +
                              " is not text that UTF-8 can encode (it holds a lone surrogate)");
    }
    return std::string(data, static_cast<std::size_t>(size));
}

void throwUnknownField(const std::string& function, const std::string& name, bool rowFields,
                       const char* what) {
    std::vector<std::string_view> candidates;
    for (int index = 0; index < design::kFieldCount; ++index) {
        const design::FieldInfo& info = design::fieldInfo(static_cast<design::Field>(index));
        // A row may use every field. For estimate() the batch-only fields and the mode are left
        // out, the mode because it is an argument of its own and not one of the keywords.
        if (rowFields || (!info.batchOnly && info.field != design::Field::Mode))
            candidates.emplace_back(info.name);
    }
    const std::string near = design::nearestName(name, candidates);
    std::string message = function + " got an unexpected " + what + " '" + name + "'";
    // With no near name to offer, the message lists all candidates instead.
    if (!near.empty()) {
        message += "; did you mean '" + near + "'?";
    } else {
        message += " (" + std::string(rowFields ? "columns" : "parameters") + ": ";
        for (std::size_t i = 0; i < candidates.size(); ++i)
            message += (i == 0 ? "" : ", ") + std::string(candidates[i]);
        message += ")";
    }
    throw py::type_error(message);
}

// The order of the tests matters, because Python types overlap: a bool is also an integer, and an
// integer also has __float__. Each kind must be caught before the wider one that would accept it.
// A return of true means that the field was set or left out, and false that the design library
// refused the value.
bool applyValue(design::BramRow& row, design::Field field, const py::handle& value,
                std::string& error) {
    if (value.is_none())
        return true;
    const design::FieldInfo& info = design::fieldInfo(field);
    if (py::isinstance<py::str>(value)) {
        const std::string text = utf8Text(value, info.name);
        if (text.empty())
            return true;
        return design::setFieldFromText(row, field, text, error);
    }
    // Without this test True would pass as the integer 1. The dtype kind "b" catches numpy's
    // booleans, which are not Python bools.
    if (PyBool_Check(value.ptr()) ||
        (PyObject_HasAttrString(value.ptr(), "dtype") &&
         py::str(value.attr("dtype").attr("kind")).cast<std::string>() == "b")) {
        throw py::type_error(std::string(info.name) + " must be a number or a text, not bool");
    }
    // Takes in int and other types with __index__, such as numpy's integers. They are kept apart
    // from floats because the library call is told which of the two it gets.
    if (PyIndex_Check(value.ptr())) {
        const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
        const double number = integerValue(whole);
        // Beyond what a double holds exactly, the digits as the command line
        // would read them.
        if (std::fabs(number) > 9007199254740992.0) {
            // The infinity that integerValue returns for an integer beyond the double range also
            // lands here, so 10**400 reaches the parser as its digits and not as an infinity.
            return design::setFieldFromText(row, field,
                                            py::str(py::handle(whole)).cast<std::string>(), error);
        }
        return design::setFieldFromNumber(row, field, number, true, error);
    }
    // Sends bytes and bytearray to the TypeError at the end, even for a subclass that defines
    // __float__.
    const bool isBytes = PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr());
    if (!isBytes &&
        (PyFloat_Check(value.ptr()) || PyObject_HasAttrString(value.ptr(), "__float__"))) {
        // Covers float and whatever converts through __float__, such as Decimal. An exception
        // raised by that conversion is passed on to the caller unchanged.
        const double number = PyFloat_AsDouble(value.ptr());
        if (PyErr_Occurred())
            throw py::error_already_set();
        // A missing value of pandas or numpy: the field is left out.
        if (std::isnan(number))
            return true;
        return design::setFieldFromNumber(row, field, number, false, error);
    }
    throw py::type_error(std::string(info.name) + " must be a number or a text, not " +
                         typeName(value));
}

Environment::Environment(const std::string& part, const py::object& vccint,
                         const py::object& devicePath)
    : m_estimator(std::make_unique<design::Estimator>()), m_part(part), m_devicePath(devicePath) {
    std::vector<std::string> diagnostics;
    bool opened = false;
    std::vector<TessarelDeviceDb::PartInfo> served;
    {
        // Both guards last for this block only: the search path is put back first, then the
        // capture ends, and only after that are the collected lines issued as warnings.
        DiagnosticCapture skipped(diagnostics);
        ScopedDevicePath path(devicePath);
        opened = m_estimator->openPart(part);
        // Listed while `path` is still in force, so that the suggestions come from the same device
        // files as the failed search.
        if (!opened)
            served = TessarelDeviceDb::listParts();
    }
    const std::string said = m_estimator->messages();
    // Emptied here so that words about opening the part do not turn up in a later call.
    m_estimator->clearMessages();
    // Device files skipped on the way, whether or not the part was found.
    warnLines(diagnostics);
    if (!opened) {
        const py::list near = nearPartNames(part, served);
        std::string message = joinLines(messageLines(said));
        message += message.empty() ? "" : "\n";
        message += "part '" + part + "' is not on the device path";
        if (!near.empty()) {
            message +=
                "; did you mean " + py::str(", ").attr("join")(near).cast<std::string>() + "?";
        } else {
            message += "; tessarel.parts() lists the parts";
        }
        throwUnknownPart(message, part, near);
    }
    // What the library said about a part it did open (its device data).
    warnLines(messageLines(said));
    m_family = m_estimator->familyName();
    // Read before the caller's voltage is applied below; afterwards vccint() would return that
    // voltage and not the part's default. The family, the default and the range are kept as
    // copies, so their getters need no lock.
    m_defaultVccintV = m_estimator->vccint();
    m_minVccintV = m_estimator->minVccint();
    m_maxVccintV = m_estimator->maxVccint();
    if (!vccint.is_none()) {
        const double vccintV = PyFloat_AsDouble(vccint.ptr());  // TypeError for a non-number
        if (PyErr_Occurred())
            throw py::error_already_set();
        // Goes through the setter so that a refused voltage raises the same ValueError here; no
        // Environment is created then.
        setVccint(vccintV);
    }
}

Environment::~Environment() = default;

double Environment::vccint() const {
    // Under the lock a reader cannot see a refused voltage that setVccint is about to put back.
    const auto guard = lockReleasingInterpreter(m_lock);
    return m_estimator->vccint();
}

void Environment::setVccint(double vccintV) {
    std::string said;
    bool accepted = false;
    {
        // Declared before the guard, so it is destroyed after it: the mutex is free again before
        // this thread waits for the interpreter. No Python object may be touched inside this
        // block.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> guard(m_lock);
        const double before = m_estimator->vccint();
        accepted = m_estimator->setVccint(vccintV);
        // Copied before the old value is restored, so that the text is about the refused value
        // alone. The clearing below also drops what the restoring may add.
        said = m_estimator->messages();
        // A refused value leaves the environment as it was.
        if (!accepted)
            m_estimator->setVccint(before);
        m_estimator->clearMessages();
    }
    if (!accepted) {
        std::string message = joinLines(messageLines(said));
        // The fallback prints six decimals: 1.5 reads "Vccint 1.500000 V is outside the part's
        // range".
        if (message.empty())
            message = "Vccint " + std::to_string(vccintV) + " V is outside the part's range";
        throw py::value_error(message);
    }
}

py::tuple Environment::vccintRange() const { return py::make_tuple(m_minVccintV, m_maxVccintV); }

py::list Environment::modes() const {
    py::list names;
    for (const Tessarel::BRAM_MODE mode : m_estimator->availableModes())
        names.append(design::modeName(mode));
    return names;
}

Estimate Environment::estimate(const py::object& mode, const py::kwargs& params) {
    design::BramRow row;
    std::string error;
    // Checked first because utf8Text works on a str only.
    if (!py::isinstance<py::str>(mode)) {
        throw py::type_error("mode must be a text such as 'RAMB36', not " + typeName(mode));
    }
    if (!design::setFieldFromText(row, design::Field::Mode, utf8Text(mode, "mode"), error)) {
        throw py::value_error(error);
    }
    // One bit per field, so field values must stay below 32; the field with value 3 sets bit 8.
    std::uint32_t given = 0;  // the fields given, by bit
    std::string givenNames[design::kFieldCount];
    for (const auto& [key, value] : params) {
        const std::string name = utf8Text(key, "the keyword argument");
        // The names of a design's columns: letter case and surrounding
        // blanks do not count.
        const std::optional<design::Field> field = design::findField(name);
        // Python binds only the exact name `mode` to the first argument. A spelling such as MODE
        // arrives among the keywords and is refused here, so it cannot replace the mode already
        // parsed.
        if (!field || design::fieldInfo(*field).batchOnly || *field == design::Field::Mode) {
            throwUnknownField("estimate()", name, false, "keyword argument");
        }
        const auto bit = std::uint32_t{1} << static_cast<int>(*field);
        // To Python, width and WIDTH are two different keywords, yet both find the same field. The
        // first spelling is kept in givenNames so that the error can show the two.
        if ((given & bit) != 0) {
            throw py::type_error("estimate() got " + std::string(design::fieldInfo(*field).name) +
                                 " twice (as '" + givenNames[static_cast<int>(*field)] + "' and '" +
                                 name + "')");
        }
        // Marked before the value is looked at, so width=None together with WIDTH=8 also counts as
        // given twice.
        given |= bit;
        givenNames[static_cast<int>(*field)] = name;
        if (!applyValue(row, *field, value, error))
            throw py::value_error(error);
    }
    Estimate result;
    // The library's name for the parsed mode, not the caller's spelling.
    result.mode = design::modeName(row.mode);
    std::string said;
    bool offered = false;
    {
        // Held from the first clearing to the last copy, since another thread's estimate in
        // between would mix its words into this one's messages and report.
        const auto guard = lockReleasingInterpreter(m_lock);
        design::BramPower power;
        m_estimator->clearMessages();
        offered = m_estimator->estimate(row, power);
        said = m_estimator->messages();
        m_estimator->clearMessages();
        if (offered) {
            // The report is written to the same buffer as the messages. It can only be told apart
            // because the messages were copied to `said` and cleared first.
            m_estimator->printReport();
            result.report = m_estimator->messages();
            m_estimator->clearMessages();
        }
        result.totalW = power.totalW;
        result.portAW = power.portAW;
        result.portBW = power.portBW;
        result.routingW = power.routingW;
    }
    // A power that is not finite is returned instead of raised as an error. The report was skipped
    // above in that case, so explain() gives an empty text.
    if (!offered && m_estimator->lastPowerNotFinite()) {
        said += m_estimator->unavailableModeMessage(row.mode) + "\n";  // the value, with a warning
        offered = true;
    }
    if (!offered)
        throw py::value_error(m_estimator->unavailableModeMessage(row.mode));
    result.messages = messageLines(said);
    warnLines(result.messages);
    return result;
}

void bindEnvironment(py::module_& module) {
    module.def("_available_cpus", &design::availableCpus,
               "The number of CPUs this process may run on, at least 1.");
    module.attr("_max_jobs") = design::kMaxJobs;  // the most threads of a run
    // Passes true, so the batch-only fields are listed too.
    module.def(
        "_field_names", [] { return fieldNames(true); },
        "Every design field name, in the order of the fields table.");
    // Registered before Environment, so that the signature pybind11 writes for estimate() can show
    // the Python name of its result.
    py::class_<Estimate>(module, "Estimate",
                         "The power of one BRAM, as Environment.estimate returns it (watts).")
        .def_readonly("mode", &Estimate::mode, "The mode estimated.")
        .def_readonly("total_w", &Estimate::totalW, "Total power of one BRAM, W.")
        .def_readonly("port_a_w", &Estimate::portAW, "Port A's part of the total, W.")
        .def_readonly("port_b_w", &Estimate::portBW, "Port B's part of the total, W.")
        .def_readonly("routing_w", &Estimate::routingW, "The routing part of the total, W.")
        .def_readonly("messages", &Estimate::messages,
                      "The library's message lines for this estimate (also issued as\n"
                      "TessarelWarning); empty when it had nothing to say.")
        .def(
            "explain", [](const Estimate& estimate) { return estimate.report; },
            "The model's own report of this estimate: mode, Vccint, every parameter as\n"
            "the model used it, and the power rows.")
        .def("__repr__", [](const Estimate& estimate) {
            // Python's float repr gives the shortest digits that read back as the same double: 0.1
            // stays 0.1, where std::to_string would print 0.100000.
            return "Estimate(mode='" + estimate.mode +
                   "', total_w=" + py::repr(py::float_(estimate.totalW)).cast<std::string>() +
                   ", port_a_w=" + py::repr(py::float_(estimate.portAW)).cast<std::string>() +
                   ", port_b_w=" + py::repr(py::float_(estimate.portBW)).cast<std::string>() +
                   ", routing_w=" + py::repr(py::float_(estimate.routingW)).cast<std::string>() +
                   ", messages=" + py::repr(py::cast(estimate.messages)).cast<std::string>() + ")";
        });

    py::class_<Environment>(module, "Environment",
                            "The power environment of one part: its Vccint and the BRAM modes its\n"
                            "device data offers. Estimates are made on it.")
        .def(py::init<const std::string&, const py::object&, const py::object&>(), py::arg("part"),
             py::arg("vccint") = py::none(), py::arg("device_path") = py::none(),
             "Opens `part` (letter case ignored) from the device path, or from\n"
             "`device_path` (a path or a sequence of paths) when given.\n\n"
             "Raises UnknownPartError (a LookupError) when no device file declares the\n"
             "part, ValueError when `vccint` is outside the part's range.")
        .def_property_readonly("part", &Environment::part, "The part name as given.")
        .def_property_readonly("family", &Environment::family, "The part's family.")
        .def_property("vccint", &Environment::vccint, &Environment::setVccint,
                      "The core voltage, V. Setting a value outside vccint_range raises\n"
                      "ValueError with the library's words and keeps the value it had.")
        .def_property_readonly("vccint_range", &Environment::vccintRange,
                               "(min, max): the Vccint values the part accepts, V.")
        .def_property_readonly("default_vccint", &Environment::defaultVccint,
                               "The part's default Vccint, V.")
        .def_property_readonly("modes", &Environment::modes,
                               "The BRAM modes that the part's device data offers.")
        .def("estimate", &Environment::estimate, py::arg("mode"),
             "Estimates one BRAM in `mode` with the parameters of the command line as\n"
             "keywords: width, width_a_read, width_a_write, width_b_read, width_b_write,\n"
             "clock_a_mhz, clock_b_mhz, enable_a, enable_b, write_rate_a, write_rate_b,\n"
             "write_mode_a, write_mode_b, toggle, ecc (letter case and surrounding\n"
             "blanks do not count, as in a design's header). An omitted parameter\n"
             "takes the library's default.\n\n"
             "Raises TypeError for an unknown parameter (naming the nearest) and\n"
             "ValueError for a value the command line would refuse, in its words.\n"
             "The library's messages go to Estimate.messages and are issued as\n"
             "TessarelWarning.")
        .def("_estimate_columns", &Environment::estimateColumns, py::arg("columns"),
             py::arg("row_count"), py::arg("jobs") = 1, py::arg("ignore_unknown") = false,
             "Estimates rows given as columns; estimate_many's engine.")
        .def("__repr__", [](const Environment& env) {
            // vccint() takes the lock, so even printing an Environment waits while another thread
            // holds it.
            return "Environment(part='" + env.part() + "', family='" + env.family() +
                   "', vccint=" + py::repr(py::float_(env.vccint())).cast<std::string>() + ")";
        });
}

}  // namespace TessarelImpl::python
