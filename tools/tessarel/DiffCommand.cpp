// tessarel diff: what changed between two outputs of `batch --format json`.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "BatchDiff.h"
#include "Commands.h"
#include "Console.h"
#include "Formatting.h"

namespace tessarel::host {

namespace {

std::optional<report::BatchOutput> readOutput(const std::string& path) {
    Console& console = Console::instance();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        console.error("cannot read " + printable(path) + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    std::optional<report::BatchOutput> output = report::readBatchOutput(text.str(), error);
    if (!output)
        console.error(printable(path) + ": " + error);
    return output;
}

}  // namespace

int runDiff(const DiffOptions& options) {
    const std::optional<report::BatchOutput> oldRun = readOutput(options.oldPath);
    const std::optional<report::BatchOutput> newRun = readOutput(options.newPath);
    if (!oldRun || !newRun)
        return kExitUsage;
    const report::BatchDiff diff =
        report::compareBatchOutputs(*oldRun, *newRun, options.tolerancePct);
    const std::string text =
        options.format == OutputFormat::Json
            ? report::diffJson(diff, options.oldPath, options.newPath).dump(1) + "\n"
            : report::diffText(diff, options.oldPath, options.newPath);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        Console::instance().error("cannot write the output: " + std::string(std::strerror(errno)));
        return kExitUsage;
    }
    return diff.changeCount() == 0 ? kExitOk : kExitProblems;
}

}  // namespace tessarel::host
