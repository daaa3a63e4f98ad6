#pragma once

// The bytes of a design file or of standard input, block by block. A file
// that is not a regular one (a pipe, a terminal) may keep the reading
// waiting for as long as its writer likes: meanwhile the sink is asked now
// and then whether it wants more (DesignSink::keepReading), so that a run
// whose output has failed ends without waiting for the rest of its input.

#include <cstddef>
#include <cstdio>

#include "tessarel/design/Reader.h"

namespace TessarelDesign {

class DesignInput {
public:
    explicit DesignInput(std::FILE* file);

    // Up to `size` bytes into `data`, as many as there are before the end
    // of the input; 0 at the end or on an error.
    std::size_t fill(char* data, std::size_t size);
    // Up to `size` bytes into `data`, at least one unless the input has
    // ended, failed, or `sink` said no while the input kept it waiting.
    std::size_t next(char* data, std::size_t size, DesignSink& sink);

    // The errno of a failed read, or 0.
    int error() const { return m_error; }

private:
    std::FILE* m_file;
    bool m_mayWait = false;  // not a regular file: read as it comes
    int m_error = 0;
};

}  // namespace TessarelDesign
