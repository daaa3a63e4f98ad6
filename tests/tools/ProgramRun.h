#pragma once

// Runs the built tessarel program as a subprocess and keeps what it wrote.

#include <string>
#include <vector>

namespace TessarelImpl::test {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs tessarel with `args`; `input` is its standard input. TESSAREL_DEVICE_PATH
// is left as the test runs with it (empty under CTest).
ProgramRun runTessarel(const std::vector<std::string>& args, const std::string& input = "");

// The fixture device directory of these tests.
inline const std::string kDevices = std::string(TESSAREL_TEST_DATA_DIR) + "/tools/devices";

// The fixture device directory of these tests, as a --device-path option.
std::vector<std::string> withDevices(std::vector<std::string> args);

// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

// A file under a fresh temporary directory that lives until the program ends.
std::string writeTempFile(const std::string& name, const std::string& content);

}  // namespace TessarelImpl::test
