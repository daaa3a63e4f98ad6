#pragma once

// Where a command's outputs go: standard output, or files.
//
// A run's outputs form one OutputSet. Before anything is opened for writing,
// every output is checked against the run's input files and against the
// other outputs (same device and inode, or the same name in the same
// directory for a file still to be made); a file the user may not write is
// refused, as a shell redirect refuses it. A regular FILE is then written to
// a temporary file in FILE's directory, so that every output's directory is
// known to be writable before the run starts, and all the temporary files are
// renamed over their FILEs together once every output is complete. A run that
// fails, or is stopped by a signal whose default action ends the process,
// leaves every existing FILE as it was and no temporary file behind. Anything
// else (/dev/null, a FIFO, a terminal) is written directly.
//
// Every write is checked. The first failure is reported on standard error as
// "cannot write OUTPUT: REASON" (OUTPUT the file as given, or "standard
// output") and every later write is refused, so that the caller can stop at
// once and exit with status 2.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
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
// output) as an OutputSet of one writes it; false, with the reason on
// standard error, when it cannot be written.
bool writeOutputFile(const std::string& path, const std::string& text);

// One output of an OutputSet.
class OutputFile final : public OutputTarget {
public:
    OutputFile(std::string path, std::string option);
    ~OutputFile() override;  // an unfinished temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of `data`; false once any write has failed.
    bool write(std::string_view data) override;
    // Hands `write` a C stream on the output, flushed and checked when it
    // returns; false (reported) when it or the stream failed.
    bool writeWith(const std::function<bool(std::FILE*, std::string&)>& write);

    bool failed() const { return m_failed; }
    // Whether the output is standard output (known once the set is open).
    bool standardOutput() const { return m_kind == Kind::Standard; }
    // On standard output that is a terminal, control bytes (an ESC in a
    // design's name) are written as \xHH from here on, so that no name can
    // drive the terminal; a file or a pipe gets every byte as it is. For
    // outputs that keep names' bytes as they are (CSV).
    void escapeControlsOnTerminal();
    // Reports a failure of this output that happened elsewhere (text kept
    // aside for it); false.
    bool fail(const std::string& reason);

private:
    friend class OutputSet;
    enum class Kind { Standard, Direct, Temporary };

    // What the output is before anything is opened: false (reported) when it
    // cannot be used.
    bool examine();
    bool open();
    bool openTemporary();
    // Syncs and closes the output; the rename is the set's.
    bool complete();
    void removeTemporary();
    // How messages name the output: "standard output", "the -o file X".
    std::string label() const;

    std::string m_path;    // as given; "-" standard output
    std::string m_option;  // that named it, for messages
    Kind m_kind = Kind::Standard;
    int m_fd = 1;
    std::string m_name = "standard output";  // as shown in messages
    // What examine() found: a regular file that exists (its status), or the
    // directory that a new file goes into and the new file's name.
    bool m_exists = false;
    bool m_regular = false;
    struct ::stat m_info {};
    std::string m_target;  // renamed over at the end
    std::string m_temporary;
    int m_slot = -1;  // of the signal handler's record
    bool m_failed = false;
    bool m_completed = false;
    bool m_escapeControls = false;
    std::string m_escaped;  // reused for each write that escapes
};

// All the outputs of one run, opened, completed and replaced together.
class OutputSet {
public:
    // `inputs` are the files that the run reads ("-" standard input); an
    // output that is one of them is refused.
    explicit OutputSet(std::vector<std::string> inputs) : m_inputs(std::move(inputs)) {}
    ~OutputSet();  // temporary files not yet renamed are removed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // An output to `path` ("-" standard output); `option` is what named it
    // ("-o", "--summary"), for messages. Call open() once all are added.
    OutputFile& add(const std::string& path, const std::string& option);

    // Checks every output against the inputs and the other outputs, then
    // opens them all. False, with the reason on standard error, when any
    // cannot be used; nothing is left open then.
    bool open();

    // Completes every output and then replaces every FILE with its new
    // content. False on a failure, when no FILE is replaced.
    bool commit();

private:
    void abandon();

    std::vector<std::string> m_inputs;
    std::vector<std::unique_ptr<OutputFile>> m_outputs;
};

}  // namespace TessarelImpl::host
