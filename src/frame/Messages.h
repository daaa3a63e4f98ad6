#pragma once

// Every message of the library goes through report(): formatted with printf
// conventions in the C locale, then handed to the current thread's capture,
// else to the host's message handler, else written to standard output. Formats are always the
// library's own literals; device data and names only ever travel as arguments.

namespace TessarelImpl {

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace TessarelImpl
