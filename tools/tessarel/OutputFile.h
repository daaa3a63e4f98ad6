#pragma once

// Where a command's output goes: standard output, or the file of `-o FILE`.
//
// A regular FILE is written to a temporary file in FILE's directory and
// renamed over FILE only once the run has written everything, so that a run
// that fails, or is stopped by SIGINT, SIGTERM or SIGHUP, leaves an existing
// FILE as it was and no temporary file behind. Anything else (/dev/null, a
// FIFO, a terminal) is written directly. An output that is one of the run's
// input files (same device and inode) is refused before anything is opened
// for writing.
//
// Every write is checked. The first failure is reported on standard error as
// "cannot write OUTPUT: REASON" (OUTPUT the file as given, or "standard
// output") and every later write is refused, so that the caller can stop at
// once and exit with status 2.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HostDesign.h"

namespace TessarelImpl::host {

// Holds those of descriptors 0, 1 and 2 that are closed on /dev/null, opened
// for the other direction: no file the program opens takes their place, and
// reading or writing them still fails as on a closed descriptor. Call first
// thing in main.
void holdStandardDescriptors();

// Flushes and closes standard output (C and C++ streams), reporting a failure
// that no OutputFile has reported yet. False when standard output could not
// be written completely. Call last thing in main.
bool closeStandardOutput();

// A whole output built first: all of `text` to `path` ("-" standard
// output) as an OutputFile writes it; false, with the reason on standard
// error, when it cannot be written.
bool writeOutputFile(const std::string& path, const std::string& text);
// The same with what `write` writes to the C stream it is given; `write`
// returns false with the reason in its second argument.
bool writeOutputFileWith(const std::string& path,
                         const std::function<bool(std::FILE*, std::string&)>& write);

class OutputFile final : public OutputTarget {
public:
    OutputFile() = default;  // standard output
    ~OutputFile() override;  // an unfinished temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Directs the output to `path` ("-" standard output). `inputs` are the
    // files that the run reads ("-" standard input); an output that is one
    // of them is refused, naming `option` (the one that gave the path) as
    // the one to change. False, with the reason on standard error, when the
    // output cannot be used.
    bool open(const std::string& path, const std::vector<std::string>& inputs,
              const char* option = "-o");

    // Writes all of `data`; false once any write has failed.
    bool write(std::string_view data) override;
    // Hands `write` a C stream on the output, flushed and checked when it
    // returns; false (reported) when it or the stream failed.
    bool writeWith(const std::function<bool(std::FILE*, std::string&)>& write);

    // Completes the output: a temporary file is synced, closed and renamed
    // over FILE; a file written directly is closed. False on a failure.
    bool finish();

    bool failed() const { return m_failed; }
    // On standard output that is a terminal, control bytes (an ESC in a
    // design's name) are written as \xHH from here on, so that no name can
    // drive the terminal; a file or a pipe gets every byte as it is. For
    // outputs that keep names' bytes as they are (CSV).
    void escapeControlsOnTerminal();
    // Reports a failure of this output that happened elsewhere (text kept
    // aside for it); false.
    bool fail(const std::string& reason);

private:
    enum class Kind { Standard, Direct, Temporary };

    bool openTemporary(const std::string& target, const struct ::stat* existing);
    void removeTemporary();

    Kind m_kind = Kind::Standard;
    int m_fd = 1;
    std::string m_name = "standard output";  // as shown in messages
    std::string m_target;                    // renamed over at the end
    std::string m_temporary;
    bool m_failed = false;
    bool m_finished = false;
    bool m_escapeControls = false;
    std::string m_escaped;  // reused for each write that escapes
};

}  // namespace TessarelImpl::host
