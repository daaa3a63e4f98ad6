#pragma once

// tessarel.Environment: one part's power environment and the estimator over
// it. The estimator is used by one thread at a time (its lock); calls that
// estimate many rows release the interpreter while they run.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "HostApi.h"

namespace TessarelImpl::python {

// One estimate, as Environment.estimate returns it.
struct Estimate {
    std::string mode;
    double totalW = 0.0;
    double portAW = 0.0;
    double portBW = 0.0;
    double routingW = 0.0;
    std::vector<std::string> messages;
    std::string report;  // the model's own report of this estimate
};

class Environment {
public:
    Environment(const std::string& part, const pybind11::object& vccint,
                const pybind11::object& devicePath);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const std::string& part() const { return m_part; }
    const std::string& family() const { return m_family; }
    double vccint() const;
    void setVccint(double vccintV);
    pybind11::tuple vccintRange() const;
    double defaultVccint() const { return m_defaultVccintV; }
    pybind11::list modes() const;

    Estimate estimate(const pybind11::object& mode, const pybind11::kwargs& params);

    // The rows of estimate_many as columns: (name, values) pairs, the names
    // read by the column table's rule, the values sequences or numpy arrays
    // (pandas' by their to_numpy()), each `rowCount` long (None: as long as
    // the first). Returns (total_w, port_a_w, port_b_w, routing_w,
    // messages). With `jobs` above 1, on that many threads of the parallel
    // engine.
    pybind11::tuple estimateColumns(const pybind11::list& columns, const pybind11::object& rowCount,
                                    int jobs, bool ignoreUnknown);

private:
    std::unique_ptr<design::Estimator> m_estimator;
    mutable std::mutex m_lock;
    std::string m_part;
    pybind11::object m_devicePath;  // where the part was found, for the parts rows name
    std::string m_family;
    double m_minVccintV = 0.0;
    double m_maxVccintV = 0.0;
    double m_defaultVccintV = 0.0;
};

// Applies one Python value to `row` as the design field `field`, with the
// command line's checks: None (and "") leave the field out; numbers and
// texts go through the design library's parsing. False with `error` set
// when the value is refused; throws TypeError for a value of no usable type.
bool applyValue(design::BramRow& row, design::Field field, const pybind11::handle& value,
                std::string& error);

// An integer as a double; beyond the double range, an infinity of its sign
// (which every field refuses as too large).
double integerValue(const pybind11::handle& integer);

// Locks `lock` without holding the interpreter while it waits, so that a
// long estimate on another thread does not stall every Python thread.
std::unique_lock<std::mutex> lockReleasingInterpreter(std::mutex& lock);

// TypeError for a name that is no design field by the column table's rule
// (`what`: "keyword argument", "column"), with the nearest field name as the
// design library finds it; parameters of estimate() unless `rowFields`.
[[noreturn]] void throwUnknownField(const std::string& function, const std::string& name,
                                    bool rowFields, const char* what);

// The text of the Python str `text` as UTF-8; ValueError naming `what` (and
// showing the text) for one that UTF-8 cannot encode.
std::string utf8Text(const pybind11::handle& text, const std::string& what);

// Every design field name; without name and count unless `rowFields`.
pybind11::list fieldNames(bool rowFields);

}  // namespace TessarelImpl::python
