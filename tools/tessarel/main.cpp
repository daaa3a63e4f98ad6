// tessarel: the command-line host of libTessarel. It lists the parts of the
// device path, estimates one BRAM or a design's whole BRAM inventory, and
// checks device-data files.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"
#include "VersionText.h"

namespace {

using namespace TessarelImpl::host;

// Registers the sub-commands on one CLI app, parses the command line, sets the device path and
// runs the sub-command that was chosen. The commands share one CommonOptions, so it has to be read
// after parsing and before a command runs. main wraps this with the handling of the standard
// streams and turns an escaped exception into a message and a failing status.
int run(int argc, char** argv) {
    CLI::App app{"Estimates the power of the block RAMs of a programmable-logic design.",
                 "tessarel"};
    app.set_version_flag(
        "--version", versionText,
        "Print the versions of the program and library and the device data in use");
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success, 1 the estimate ran but reported problems, 2 usage error or "
        "unusable input.\n"
        "Device data: --device-path, else TESSAREL_DEVICE_PATH, else the bundled sample devices.");

    // Declared after app, so the commands, which keep pointers to its options, are destroyed
    // before it.
    CommonOptions common;
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(addPartsCommand(app, common));
    commands.push_back(addEstimateCommand(app, common));
    commands.push_back(addBatchCommand(app, common));
    commands.push_back(addCheckDevicesCommand(app, common));
    commands.push_back(addSweepCommand(app, common));
    commands.push_back(addDiffCommand(app, common));
    commands.push_back(addPlanCommand(app, common));
    commands.push_back(addActivityCommand(app, common));

    // The help and version requests derive from ParseError, so their handlers must stand before
    // it; otherwise --help would be reported as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Through the console, so that a value from the command line is
        // shown with its control characters escaped.
        Console::instance().error(e.what(), true);
        Console::instance().error("Run with --help for more information.", true);
        return kExitUsage;
    }

    // Must precede run(), since the commands look parts up on this path. --version has already
    // left during parsing, so its text does not reflect --device-path.
    applyDevicePath(common.devicePath());
    for (const std::unique_ptr<Command>& command : commands) {
        if (command->parsed())
            return command->run();
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardDescriptors();
    // Stays in force if run() throws, so an internal error ends with the usage status.
    int status = kExitUsage;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        Console::instance().error(std::string("internal error: ") + e.what());
    }
    // Output can still fail when the stream is closed, for example on a full disk, and this
    // overrides an earlier success.
    if (!closeStandardOutput())
        status = kExitUsage;
    return status;
}
