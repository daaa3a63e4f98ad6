/*
 * Builds the options that sub-commands share and turns their parsed texts into values. Options are
 * registered first, CLI11 then fills the bound members, and only after that do devicePath(),
 * formatOf() and toRow() give meaningful answers. The check-devices command is registered here too
 * and passes its paths on to runCheckDevices().
 */
#include "CommandLine.h"

#include <sys/stat.h>

#include "Console.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl::host {

// Every sub-command's option writes to the same m_devicePath; the saved pointers tell later
// whether any of them was given.
void CommonOptions::addTo(CLI::App* command) {
    m_options.push_back(
        command
            ->add_option(
                "--device-path", m_devicePath,
                "Device data to use instead of TESSAREL_DEVICE_PATH: directories and .json files "
                "separated by ':'")
            ->type_name("PATH"));
}

// An empty PATH that was given comes back as an empty string, not as nullopt.
std::optional<std::string> CommonOptions::devicePath() const {
    for (const CLI::Option* option : m_options) {
        if (option->count() > 0)
            return m_devicePath;
    }
    return std::nullopt;
}

CLI::Option* addFormatOption(CLI::App* command, std::string& target,
                             const std::vector<std::string>& names) {
    std::string help = "Output format: ";
    for (std::size_t i = 0; i < names.size(); ++i)
        help += (i ? ", " : "") + names[i];
    // default_str() only sets what the help shows, so `target` must already hold the first name.
    return command->add_option("--format", target, help)
        ->check(CLI::IsMember(names, CLI::ignore_case))
        ->default_str(names.front())
        ->type_name("FORMAT");
}

// The option's check ignores case, so "JSON" is a valid text here. Anything unrecognised becomes
// Text.
OutputFormat formatOf(const std::string& text) {
    const std::string lower = lowerCase(text);
    if (lower == "csv")
        return OutputFormat::Csv;
    if (lower == "json")
        return OutputFormat::Json;
    if (lower == "xlsx")
        return OutputFormat::Xlsx;
    return OutputFormat::Text;
}

namespace {

const char* typeName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Fraction:
        case FieldKind::ClockMhz:
            return "NUMBER";
        case FieldKind::Width:
            return "BITS";
        default:
            return "NAME";
    }
}

}  // namespace

// A design's own columns are skipped and their pointers stay null, which toRow() relies on. The
// array index is the Field's value in both methods.
void ParameterOptions::addTo(CLI::App* command) {
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldInfo& info = fieldInfo(static_cast<Field>(i));
        if (info.batchOnly)
            continue;
        std::string name = std::string("--") + info.name;
        for (char& c : name)
            c = c == '_' ? '-' : c;
        m_options[i] = command->add_option(name, m_values[i], fieldHelp(info.field));
        m_options[i]->type_name(typeName(info.kind));
        if (info.field == Field::Mode)
            m_options[i]->required();
    }
}

// Starts from a reset row and sets only the fields given; an empty value counts as not given. It
// stops at the first bad value, with the fields before it already set, so the row is of no use
// after false.
bool ParameterOptions::toRow(BramRow& row) const {
    row.reset();
    std::string error;
    for (int i = 0; i < kFieldCount; ++i) {
        if (m_options[i] == nullptr || m_options[i]->count() == 0)
            continue;
        const std::string& text = m_values[i];
        if (text.empty())
            continue;
        if (!setFieldFromText(row, static_cast<Field>(i), text, error)) {
            Console::instance().error(m_options[i]->get_name() + ": " + error);
            return false;
        }
    }
    return true;
}

// Entries that do not exist are named by the database itself, once, when it
// first reads the path.
void applyDevicePath(const std::optional<std::string>& devicePath) {
    Console::instance().takeDeviceDiagnostics();
    // Without the option the database's search path is left as it is.
    if (devicePath)
        TessarelDeviceDb::setSearchPath(*devicePath, "--device-path");
}

namespace {

class CheckDevicesCommand final : public Command {
public:
    CheckDevicesCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand(
              "check-devices",
              "Check device-data files and report every problem, by file and key")) {
        // With no PATH the list stays empty, and runCheckDevices() then takes the search path's
        // entries.
        m_app->add_option("PATH", m_options.paths,
                          "Device files or directories (default: the device path)");
        m_app->footer(
            "Exit status: 0 every file is valid, 1 a file has problems, 2 usage error or nothing "
            "to check.");
        common.addTo(m_app);
    }
    int run() override { return runCheckDevices(m_options); }

private:
    CheckDevicesOptions m_options;
};

}  // namespace

std::unique_ptr<Command> addCheckDevicesCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<CheckDevicesCommand>(app, common);
}

}  // namespace TessarelImpl::host
