#pragma once

// The module's names for the members of the program's outputs: the output's
// key (design/OutputKeys.h) in the snake case of Python, so that
// "totalW" is "total_w" and "portAW" is "port_a_w".

#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

#include "tessarel/design/OutputKeys.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelImpl::python {

inline pybind11::str pythonKey(std::string_view outputKey) {
    std::string name;
    name.reserve(outputKey.size() + 4);
    for (const char c : outputKey) {
        if (c != TessarelText::lowerAscii(c))
            name += '_';
        name += TessarelText::lowerAscii(c);
    }
    return pybind11::str(name);
}

}  // namespace TessarelImpl::python
