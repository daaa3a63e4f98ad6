// tessarel activity: a design's clocks, enable, write and toggle rates from a
// simulation (VCD or SAIF), written back into the design.

#include "ActivityFill.h"
#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

bool addActivityOptions(CLI::App* app, ActivityOptionTexts& texts) {
    app->add_option("--ports", texts.ports,
                    "Signal names of the port roles, ROLE=NAME,... (roles clk_a, en_a, we_a, "
                    "din_a, dout_a and _b; !NAME: active-low); repeatable")
        ->type_name("ROLE=NAME,...");
    app->add_option("--ports-file", texts.portsFile,
                    "A port map file: one ROLE=NAME a line, '#' comments")
        ->type_name("FILE");
    app->add_option("--from", texts.from, "Start of the window (with a unit: 10us)")
        ->type_name("TIME");
    app->add_option("--to", texts.to, "End of the window (with a unit: 2ms)")->type_name("TIME");
    app->add_option("--report-json", texts.reportJson,
                    "Also write the coverage report (signals found, counts, window) as JSON")
        ->type_name("FILE");
    return true;
}

bool activityOptionsOf(const ActivityOptionTexts& texts, ActivityFillOptions& options) {
    std::string error;
    if (!texts.portsFile.empty() && !options.ports.readFile(texts.portsFile, error)) {
        Console::instance().error("--ports-file: " + error);
        return false;
    }
    for (const std::string& list : texts.ports) {
        if (!options.ports.assign(list, error)) {
            Console::instance().error("--ports: " + error);
            return false;
        }
    }
    const auto time = [&](const std::string& text, const char* option,
                          std::optional<double>& seconds) {
        if (text.empty())
            return true;
        double value = 0.0;
        if (!TessarelActivity::parseTime(text, value, error)) {
            Console::instance().error(std::string(option) + ": " + error);
            return false;
        }
        seconds = value;
        return true;
    };
    if (!time(texts.from, "--from", options.window.fromSeconds) ||
        !time(texts.to, "--to", options.window.toSeconds))
        return false;
    if (options.window.fromSeconds && options.window.toSeconds &&
        *options.window.toSeconds <= *options.window.fromSeconds) {
        Console::instance().error("--to must come after --from");
        return false;
    }
    if (!texts.reportJson.empty())
        options.reportJson = texts.reportJson;
    return true;
}

namespace {

class ActivityCommand final : public Command {
public:
    ActivityCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand(
              "activity",
              "Fill a design's clocks, enable, write and toggle rates from a simulation (VCD "
              "or SAIF)")) {
        m_app
            ->add_option("SIMULATION", m_options.simulation, "The simulation: a .vcd or .saif file")
            ->required();
        m_app
            ->add_option("--design", m_options.design,
                         "Design file (.csv or .json; '-' for standard input); its rows name "
                         "their BRAM in the 'instance' column")
            ->required();
        m_app->add_option("-o,--output", m_output, "Write the filled design to FILE")
            ->type_name("FILE");
        addActivityOptions(m_app, m_texts);
        m_app->footer(
            "Exit status: 0 every row filled, 1 a row could not be filled completely, 2 usage "
            "error or unusable simulation or design (nothing written).");
        common.addTo(m_app);
    }

    int run() override {
        if (!activityOptionsOf(m_texts, m_options))
            return kExitUsage;
        std::string filled;
        const int status = fillDesignActivity(m_options, filled);
        if (status == kExitUsage)
            return status;
        if (!writeOutputFile(m_output.empty() ? "-" : m_output, filled))
            return kExitUsage;
        return status;
    }

private:
    ActivityFillOptions m_options;
    ActivityOptionTexts m_texts;
    std::string m_output;
};

}  // namespace

std::unique_ptr<Command> addActivityCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<ActivityCommand>(app, common);
}

}  // namespace TessarelImpl::host
