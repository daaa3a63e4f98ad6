#pragma once

// The device path for the length of one call: parts(device_path=...) and
// Environment(..., device_path=...) search there, then the default serves
// again.

#include <optional>
#include <string>

#include <pybind11/pybind11.h>

namespace TessarelImpl::python {

class ScopedDevicePath {
public:
    // `path`: None, a path, or a sequence of paths (searched in order).
    explicit ScopedDevicePath(const pybind11::object& path);
    ~ScopedDevicePath();
    ScopedDevicePath(const ScopedDevicePath&) = delete;
    ScopedDevicePath& operator=(const ScopedDevicePath&) = delete;

private:
    bool m_set = false;
};

}  // namespace TessarelImpl::python
