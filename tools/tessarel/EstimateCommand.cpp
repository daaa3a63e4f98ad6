// tessarel estimate: one BRAM on one part.

#include <string>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace tessarel::host {

namespace {

void forwardToStderr(Estimator& estimator) {
    forEachMessageLine(estimator.messages(),
                       [](std::string_view line) { Console::instance().error(line); });
    estimator.clearMessages();
}

}  // namespace

int runEstimate(const EstimateOptions& options) {
    Console& console = Console::instance();
    Estimator estimator;
    if (!estimator.openPart(options.part)) {
        forwardToStderr(estimator);
        console.error("part '" + printable(options.part) +
                      "' is not on the device path; 'tessarel parts' lists the parts");
        return kExitUsage;
    }
    forwardToStderr(estimator);
    bool problems = false;
    if (options.vccint && !estimator.setVccint(*options.vccint)) {
        forwardToStderr(estimator);
        problems = true;
    }
    BramPower power;
    if (!estimator.estimate(options.row, power)) {
        console.error(estimator.unavailableModeMessage(options.row.mode));
        return kExitProblems;
    }
    const std::string messages = estimator.messages();
    estimator.clearMessages();
    std::string report;
    if (options.report) {
        estimator.printReport();
        report = estimator.messages();
        estimator.clearMessages();
    }
    problems = problems || !messages.empty();
    const std::string source = runSource(estimator).dump();
    const EstimateReport estimate{options.part,
                                  estimator.familyName(),
                                  estimator.vccint(),
                                  options.row.mode,
                                  power,
                                  messages,
                                  options.report ? &report : nullptr,
                                  source};
    std::string b;
    if (options.format == OutputFormat::Json) {
        appendEstimateJson(b, estimate);
    } else {
        forEachMessageLine(messages, [&](std::string_view line) { console.error(line); });
        appendEstimateText(b, estimate);
    }
    if (!writeOutputFile("-", b)) return kExitUsage;
    return problems ? kExitProblems : kExitOk;
}

namespace {

class EstimateCommand final : public Command {
public:
    EstimateCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand("estimate", "Estimate the power of one BRAM")) {
        m_app->add_option("--part", m_options.part, "Part name (letter case ignored)")->required();
        m_parameters.addTo(m_app);
        m_vccintOption = m_app->add_option("--vccint", m_vccint, "Vccint, V (default: the part's)");
        addFormatOption(m_app, m_format, {"text", "json"});
        m_app->add_flag("--report", m_options.report, "Also print the model's own report");
        common.addTo(m_app);
    }

    int run() override {
        if (!m_parameters.toRow(m_options.row))
            return kExitUsage;
        if (m_vccintOption->count() > 0)
            m_options.vccint = m_vccint;
        m_options.format = formatOf(m_format);
        return runEstimate(m_options);
    }

private:
    EstimateOptions m_options;
    ParameterOptions m_parameters;
    double m_vccint = 0.0;
    CLI::Option* m_vccintOption = nullptr;
    std::string m_format = "text";
};

}  // namespace

std::unique_ptr<Command> addEstimateCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<EstimateCommand>(app, common);
}

}  // namespace tessarel::host
