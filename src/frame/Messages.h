#pragma once

// Every message of the library goes through report(): formatted with printf
// conventions, then handed to the host's message handler, or written to
// standard output when the host set none. Formats are always the library's
// own literals; device data and names only ever travel as arguments.

namespace tessarel {

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tessarel
