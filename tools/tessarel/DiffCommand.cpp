// tessarel diff: what changed between two outputs of `batch --format json`.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "BatchDiff.h"
#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

namespace {

std::optional<report::BatchOutput> readOutput(const std::string& path) {
    Console& console = Console::instance();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        console.error("cannot read " + printable(path) + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Read as it streams in: memory is that of the rows kept, not of the text.
    std::string error;
    std::optional<report::BatchOutput> output = report::readBatchOutput(in, error);
    if (!output)
        console.error(printable(path) + ": " + error);
    return output;
}

}  // namespace

int runDiff(const DiffOptions& options) {
    std::optional<report::BatchOutput> oldRun = readOutput(options.oldPath);
    std::optional<report::BatchOutput> newRun = readOutput(options.newPath);
    if (!oldRun || !newRun)
        return kExitUsage;
    const report::BatchDiff diff =
        report::compareBatchOutputs(*oldRun, *newRun, options.tolerancePct);
    // The diff holds what it reports: the outputs go before the text is made.
    oldRun.reset();
    newRun.reset();
    const std::string text =
        options.format == OutputFormat::Json
            ? report::diffJson(diff, options.oldPath, options.newPath).dump(1) + "\n"
            : report::diffText(diff, options.oldPath, options.newPath);
    OutputSet outputs({});
    OutputFile& output = outputs.add("-", "-o");
    if (!outputs.open() || !output.write(text) || !outputs.commit())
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
