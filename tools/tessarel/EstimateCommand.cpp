// tessarel estimate: one BRAM on one part.

#include <string>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

namespace {

// Clearing after printing keeps a line from being shown twice, and from landing among the messages
// that runEstimate collects later and counts as problems.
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
        console.error(unknownPartMessage(options.part));
        return kExitUsage;
    }
    // Messages from a successful open are shown but leave `problems` false, so they alone don't
    // change the exit status.
    forwardToStderr(estimator);
    bool problems = false;
    // A refused Vccint doesn't end the run: the estimate goes on, reports what estimator.vccint()
    // then returns, and exits with kExitProblems. An omitted one skips the call.
    if (options.vccint && !estimator.setVccint(*options.vccint)) {
        forwardToStderr(estimator);
        problems = true;
    }
    BramPower power;
    Tessarel::BramPowerTerms terms{};
    const bool estimated = options.explain ? estimator.explain(options.row, power, terms)
                                           : estimator.estimate(options.row, power);
    if (!estimated) {
        console.error(estimator.unavailableModeMessage(options.row.mode));
        return kExitProblems;
    }
    // The model's report arrives through the same message buffer, so the estimate's own messages
    // are copied and cleared before printReport() runs. Otherwise the two texts would run together
    // and the report's lines would count as problems.
    const std::string messages = estimator.messages();
    estimator.clearMessages();
    std::string report;
    if (options.report) {
        estimator.printReport();
        report = estimator.messages();
        estimator.clearMessages();
    }
    problems = problems || !messages.empty();
    std::string notes;
    estimator.appendReplacementNote(notes);
    const BramRow& row = options.row;
    // A missing clock and one of 0 count the same: no clock A with clock B at 0 adds the note,
    // while clock A at 200 suppresses it whatever B is.
    if ((!row.clockAMhz || *row.clockAMhz == 0.0) && (!row.clockBMhz || *row.clockBMhz == 0.0)) {
        if (!notes.empty())
            notes += '\n';
        notes +=
            "neither port is clocked, so the dynamic power is 0 (give --clock-a-mhz or "
            "--clock-b-mhz)";
    }
    const std::string source = runSource(estimator).dump();
    // The struct is given pointers to `report` and `terms`, null when not asked for, so these
    // locals must outlive the append calls below.
    const EstimateReport estimate{estimator.partName(),
                                  estimator.familyName(),
                                  estimator.vccint(),
                                  options.row.mode,
                                  power,
                                  messages,
                                  options.report ? &report : nullptr,
                                  source,
                                  notes,
                                  options.explain ? &terms : nullptr};
    std::string b;
    if (options.format == OutputFormat::Json) {
        appendEstimateJson(b, estimate);
    } else {
        // Text mode sends the messages to standard error, apart from the result on standard
        // output; a line that occurs 3 times is printed once with " (3 times)".
        forEachDistinctMessageLine(messages, [&](std::string_view line, int times) {
            console.error(times > 1 ? std::string(line) + " (" + std::to_string(times) + " times)"
                                    : std::string(line));
        });
        appendEstimateText(b, estimate);
    }
    if (!writeOutputFile("-", b))
        return kExitUsage;
    return problems ? kExitProblems : kExitOk;
}

namespace {

// The CLI library keeps references to the bound members until parsing is done, so the object must
// stay at one address from construction on.
class EstimateCommand final : public Command {
public:
    EstimateCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand("estimate", "Estimate the power of one BRAM")) {
        m_app->add_option("--part", m_options.part, "Part name (letter case ignored)")->required();
        m_parameters.addTo(m_app);
        // Read as text, since the value may be a number or one of three words; run() parses it.
        m_vccintOption =
            m_app
                ->add_option("--vccint", m_vccint,
                             "Vccint, V, or min, max or default: the part's range (default: "
                             "the part's default)")
                ->type_name("V|min|max|default");
        m_app->footer(
            "Exit status: 0 success, 1 the library reported problems (a refused value or Vccint, a "
            "mode "
            "the part lacks), 2 usage error or unknown part.");
        addFormatOption(m_app, m_format, {"text", "json"});
        m_app->add_flag("--report", m_options.report, "Also print the model's own report");
        m_app->add_flag("--explain", m_options.explain,
                        "Also show every term of the calculation with the formula it feeds (JSON: "
                        "\"explain\")");
        common.addTo(m_app);
    }

    int run() override {
        if (!m_parameters.toRow(m_options.row))
            return kExitUsage;
        // count() tells a given option from an omitted one; when omitted, m_options.vccint stays
        // empty and runEstimate sets no Vccint.
        if (m_vccintOption->count() > 0) {
            VccintChoice choice;
            std::string error;
            if (!parseVccintChoice(m_vccint, choice, error)) {
                Console::instance().error("--vccint: " + error);
                return kExitUsage;
            }
            m_options.vccint = choice;
        }
        m_options.format = formatOf(m_format);
        return runEstimate(m_options);
    }

private:
    EstimateOptions m_options;
    ParameterOptions m_parameters;
    std::string m_vccint;
    CLI::Option* m_vccintOption = nullptr;
    std::string m_format = "text";
};

}  // namespace

std::unique_ptr<Command> addEstimateCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<EstimateCommand>(app, common);
}

}  // namespace TessarelImpl::host
