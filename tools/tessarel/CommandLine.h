#pragma once

// The command line of the program: each sub-command registers its options
// with CLI11 and runs once they are parsed. main() only dispatches.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace TessarelImpl::host {

// Options that every sub-command has.
class CommonOptions {
public:
    // --device-path PATH on `command`.
    void addTo(CLI::App* command);
    // The --device-path given to whichever sub-command ran.
    std::optional<std::string> devicePath() const;

private:
    std::string m_devicePath;
    std::vector<CLI::Option*> m_options;  // one per sub-command
};

// --format with the given names, the first the default.
CLI::Option* addFormatOption(CLI::App* command, std::string& target,
                             const std::vector<std::string>& names);
OutputFormat formatOf(const std::string& text);

// The parameter options of one BRAM: one per field of the column table that
// is not a design's own column, named with '-' for '_', with the table's help.
// Values are kept as text and parsed the way a design's cells are, so that
// both give the same messages.
class ParameterOptions {
public:
    void addTo(CLI::App* command);
    // The row that the given options describe; false with a message on
    // standard error for a value that is not one.
    bool toRow(BramRow& row) const;

private:
    std::string m_values[kFieldCount];
    CLI::Option* m_options[kFieldCount] = {};
};

class Command {
public:
    explicit Command(CLI::App* app) : m_app(app) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool parsed() const { return m_app->parsed(); }
    // The exit status (see Commands.h).
    virtual int run() = 0;

protected:
    CLI::App* m_app;
};

// Each registers its sub-command on `app`, in the order of the help text.
std::unique_ptr<Command> addPartsCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addEstimateCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addBatchCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addCheckDevicesCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addDiffCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addSweepCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addPlanCommand(CLI::App& app, CommonOptions& common);
std::unique_ptr<Command> addActivityCommand(CLI::App& app, CommonOptions& common);

}  // namespace TessarelImpl::host
