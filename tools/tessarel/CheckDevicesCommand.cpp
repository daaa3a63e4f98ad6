// tessarel check-devices: every problem of every device file, by file and key,
// as the library's checker finds them.

#include <string>

#include "Commands.h"
#include "Console.h"
#include "HostDesign.h"
#include "OutputFile.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::host {

// Checks the given paths, or the database's search path when none are given, and prints one report
// of all files with a closing count. Entries that could not be checked go to standard error at
// once, while the findings are gathered in one string and written together. The exit status is
// decided last, so the report is written whatever it says.
int runCheckDevices(const CheckDevicesOptions& options) {
    Console& console = Console::instance();
    const std::vector<std::string> entries =
        options.paths.empty() ? TessarelDeviceDb::searchPathEntries() : options.paths;
    const TessarelDeviceDb::DeviceCheckReport report = TessarelDeviceDb::checkDeviceFiles(entries);
    for (const TessarelDeviceDb::UncheckedEntry& entry : report.unreachable) {
        console.error("cannot check " + printable(entry.entry) + ": " + printable(entry.reason));
    }

    std::string out;
    std::size_t problemCount = 0;
    std::size_t warningCount = 0;
    std::size_t filesWithProblems = 0;
    for (const TessarelDeviceDb::DeviceFileCheck& check : report.files) {
        const std::string shownFile = printable(check.file);
        // Warnings do not make a file bad: one that has nothing else still gets its "ok" line
        // below and leaves the exit status at 0.
        for (const TessarelDeviceDb::DeviceProblem& warning : check.warnings) {
            out += shownFile + ": warning: " + printable(warning.where) + ": " +
                   printable(warning.message) + "\n";
        }
        warningCount += check.warnings.size();
        if (check.problems.empty()) {
            out += shownFile + ": ok (" + std::to_string(check.partNames.size()) +
                   (check.partNames.size() == 1 ? " part)\n" : " parts)\n");
            continue;
        }
        ++filesWithProblems;
        problemCount += check.problems.size();
        for (const TessarelDeviceDb::DeviceProblem& problem : check.problems) {
            out += shownFile + ": ";
            if (!problem.where.empty())
                out += printable(problem.where) + ": ";
            out += printable(problem.message) + "\n";
        }
    }
    // Three problems spread over two of five files read "5 files checked, 3 problems in 2 files."
    const std::size_t files = report.files.size();
    out += std::to_string(files) + (files == 1 ? " file checked, " : " files checked, ");
    if (problemCount == 0) {
        out += "no problems";
    } else {
        out += std::to_string(problemCount) + (problemCount == 1 ? " problem" : " problems") +
               " in " + std::to_string(filesWithProblems) +
               (filesWithProblems == 1 ? " file" : " files");
    }
    if (warningCount != 0)
        out += ", " + std::to_string(warningCount) + (warningCount == 1 ? " warning" : " warnings");
    out += ".\n";
    if (!writeOutputFile("-", out))
        return kExitUsage;
    // An entry that could not be checked outranks problems found: with both, the status is
    // kExitUsage and not kExitProblems.
    if (!report.unreachable.empty())
        return kExitUsage;
    return problemCount == 0 ? kExitOk : kExitProblems;
}

}  // namespace TessarelImpl::host
