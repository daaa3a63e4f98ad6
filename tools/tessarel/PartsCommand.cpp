// tessarel parts: the parts that the device path serves.

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::host {

// Lists the parts of the device path on standard output, as text or JSON, and lets a path entry
// that cannot be found turn the exit status into a failure. The command object registers the
// options and, in run(), turns the parsed values into a PartsOptions; runParts then does the
// listing, the writing and the path check in that order. A listing without parts is not a failure
// by itself: text output reports it as an error message, JSON output just renders the empty list.
int runParts(const PartsOptions& options) {
    const std::vector<TessarelDeviceDb::PartInfo> parts = listParts(options.family);
    std::string b;
    if (options.format == OutputFormat::Json) {
        appendPartsJson(b, parts);
    } else if (parts.empty()) {
        Console::instance().error(options.family
                                      ? "no part of a family matching '" +
                                            printable(*options.family) + "' is on the device path"
                                      : "no part is on the device path");
    } else {
        appendPartsText(b, parts);
    }
    if (!writeOutputFile("-", b))
        return kExitUsage;
    // An entry of the device path that does not exist (the database has
    // named it) makes the listing incomplete.
    for (const std::string& entry : TessarelDeviceDb::searchPathEntries()) {
        // The listing is already written at this point, so a bad entry changes only the exit
        // status. Any failure of stat counts, such as a directory that may not be searched, and
        // empty entries are skipped.
        struct stat info {};
        if (!entry.empty() && ::stat(entry.c_str(), &info) != 0)
            return kExitUsage;
    }
    return kExitOk;
}

namespace {

class PartsCommand final : public Command {
public:
    PartsCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand("parts", "List the parts that the device path serves")) {
        m_familyOption =
            m_app->add_option("--family", m_family,
                              "Only parts whose family contains this text (letter case ignored)");
        addFormatOption(m_app, m_format, {"text", "json"});
        m_app->footer(
            "Exit status: 0 the parts are listed, 2 a device path entry does not exist or the "
            "output cannot be written.");
        common.addTo(m_app);
    }

    int run() override {
        PartsOptions options;
        // The option's count, not the text, decides whether a filter applies, so options.family
        // stays unset when --family is absent.
        if (m_familyOption->count() > 0)
            options.family = m_family;
        options.format = formatOf(m_format);
        return runParts(options);
    }

private:
    std::string m_family;
    std::string m_format = "text";
    // Owned by the CLI app, which must outlive this command.
    CLI::Option* m_familyOption = nullptr;
};

}  // namespace

std::unique_ptr<Command> addPartsCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<PartsCommand>(app, common);
}

}  // namespace TessarelImpl::host
