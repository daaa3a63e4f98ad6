// tessarel diff: what changed between two outputs of `batch --format json`.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "BatchDiff.h"
#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

namespace {

// The whole text of a file, with the room past its end that the quick scan
// of an output reads (a file of known size is read without growing).
bool readText(std::istream& in, std::uintmax_t sizeHint, std::string& text) {
    text.reserve(static_cast<std::size_t>(sizeHint) + report::kTextPadding);
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (in.eof())
            break;
    }
    if (in.bad())
        return false;
    text.reserve(text.size() + report::kTextPadding);
    return true;
}

// An output read as it streams in, when it is a file that can be read again
// should the quick scan leave it to the event parser; none otherwise.
std::optional<report::BatchOutput> streamOutput(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return report::readBatchStream(
        [&](char* data, std::size_t count) -> std::size_t {
            in.read(data, static_cast<std::streamsize>(count));
            return in.bad() ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(in.gcount());
        },
        size == static_cast<std::uintmax_t>(-1) ? 0 : static_cast<std::size_t>(size));
}

// One output, or the message that says why it cannot be read (in `error`).
std::optional<report::BatchOutput> readOutput(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + printable(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (std::optional<report::BatchOutput> output = streamOutput(path))
        return output;
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::is_regular_file(path, ignored)
                                    ? std::filesystem::file_size(path, ignored)
                                    : 0;
    // Read whole and scanned in place (a pipe, or a text that the quick scan
    // leaves to the event parser).
    std::string text;
    if (!readText(in, size == static_cast<std::uintmax_t>(-1) ? 0 : size, text)) {
        error = "cannot read " + printable(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<report::BatchOutput> output = report::readPaddedBatchOutput(text, error);
    if (!output)
        error = printable(path) + ": " + error;
    return output;
}

}  // namespace

int runDiff(const DiffOptions& options) {
    // The two outputs are read at once, the old one on a thread of its own;
    // what is wrong with them is said in their order.
    std::string oldError, newError;
    std::optional<report::BatchOutput> oldRun;
    std::thread oldReader([&] { oldRun = readOutput(options.oldPath, oldError); });
    std::optional<report::BatchOutput> newRun = readOutput(options.newPath, newError);
    oldReader.join();
    Console& console = Console::instance();
    for (const std::string* error : {&oldError, &newError}) {
        if (!error->empty())
            console.error(*error);
    }
    if (!oldRun || !newRun)
        return kExitUsage;
    const report::BatchDiff diff =
        report::compareBatchOutputs(std::move(*oldRun), std::move(*newRun), options.tolerancePct);
    oldRun.reset();
    newRun.reset();
    OutputSet outputs({});
    OutputFile& output = outputs.add("-", "-o");
    if (!outputs.open())
        return kExitUsage;
    // Written as it is made: the report is never whole in memory.
    const report::DiffSink sink = [&](std::string_view piece) { return output.write(piece); };
    const bool written = options.format == OutputFormat::Json
                             ? report::writeDiffJson(diff, options.oldPath, options.newPath, sink)
                             : report::writeDiffText(diff, options.oldPath, options.newPath, sink);
    if (!written || !outputs.commit())
        return kExitUsage;
    return diff.changeCount() == 0 ? kExitOk : kExitProblems;
}

namespace {

class DiffCommand final : public Command {
public:
    DiffCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand(
              "diff",
              "Compare two outputs of 'batch --format json': rows, modes, totals, device data")) {
        m_app->add_option("OLD", m_options.oldPath, "The earlier output (JSON)")->required();
        m_app->add_option("NEW", m_options.newPath, "The later output (JSON)")->required();
        m_app
            ->add_option("--tolerance", m_options.tolerancePct,
                         "Changes of a power up to this many percent of the old value do not count "
                         "(default 0)")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    const double pct = std::strtod(text.c_str(), nullptr);
                    return std::isfinite(pct) && pct >= 0.0
                               ? std::string()
                               : "'" + text + "' is not a finite number of 0 or more";
                },
                "PCT"))
            ->type_name("PCT");
        addFormatOption(m_app, m_format, {"text", "json"});
        m_app->footer(
            "Exit status: 0 nothing changed beyond the tolerance, 1 something did, 2 unusable "
            "input.");
        common.addTo(m_app);
    }

    int run() override {
        m_options.format = formatOf(m_format);
        return runDiff(m_options);
    }

private:
    DiffOptions m_options;
    std::string m_format = "text";
};

}  // namespace

std::unique_ptr<Command> addDiffCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<DiffCommand>(app, common);
}

}  // namespace TessarelImpl::host
