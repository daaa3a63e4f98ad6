// tessarel estimate: one BRAM on one part.

#include <string>

#include "CommandLine.h"
#include "Console.h"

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
    const EstimateReport estimate{options.part,
                                  estimator.familyName(),
                                  estimator.vccint(),
                                  options.row.mode,
                                  power,
                                  messages,
                                  options.report ? &report : nullptr};
    std::string b;
    if (options.format == OutputFormat::Json) {
        appendEstimateJson(b, estimate);
    } else {
        forEachMessageLine(messages, [&](std::string_view line) { console.error(line); });
        appendEstimateText(b, estimate);
    }
    std::fwrite(b.data(), 1, b.size(), stdout);
    if (std::fflush(stdout) != 0) {
        console.error("cannot write the output");
        return kExitUsage;
    }
    return problems ? kExitProblems : kExitOk;
}

namespace {

// The parameter options: one per field of the column table, named with '-'
// for '_', with the table's help. Values are kept as text and parsed the way
// a design's cells are, so that both give the same messages.
class EstimateCommand final : public Command {
public:
    EstimateCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand("estimate", "Estimate the power of one BRAM")) {
        m_app->add_option("--part", m_options.part, "Part name (letter case ignored)")->required();
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldInfo& info = fieldInfo(static_cast<Field>(i));
            if (info.batchOnly)
                continue;
            std::string name = std::string("--") + info.name;
            for (char& c : name)
                c = c == '_' ? '-' : c;
            m_parameters[i] = m_app->add_option(name, m_values[i], fieldHelp(info.field));
            m_parameters[i]->type_name(typeName(info.kind));
            if (info.field == Field::Mode)
                m_parameters[i]->required();
        }
        m_vccintOption = m_app->add_option("--vccint", m_vccint, "Vccint, V (default: the part's)");
        addFormatOption(m_app, m_format, {"text", "json"});
        m_app->add_flag("--report", m_options.report, "Also print the model's own report");
        common.addTo(m_app);
    }

    int run() override {
        if (!toRow(m_options.row))
            return kExitUsage;
        if (m_vccintOption->count() > 0)
            m_options.vccint = m_vccint;
        m_options.format = formatOf(m_format);
        return runEstimate(m_options);
    }

private:
    static const char* typeName(FieldKind kind) {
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

    // The row that the given options describe; false with a message on
    // standard error for a value that is not one.
    bool toRow(BramRow& row) const {
        row.reset();
        std::string error;
        for (int i = 0; i < kFieldCount; ++i) {
            if (m_parameters[i] == nullptr || m_parameters[i]->count() == 0)
                continue;
            const std::string& text = m_values[i];
            if (text.empty())
                continue;
            if (!setFieldFromText(row, static_cast<Field>(i), text, error)) {
                Console::instance().error(m_parameters[i]->get_name() + ": " + error);
                return false;
            }
        }
        return true;
    }

    EstimateOptions m_options;
    std::string m_values[kFieldCount];
    CLI::Option* m_parameters[kFieldCount] = {};
    double m_vccint = 0.0;
    CLI::Option* m_vccintOption = nullptr;
    std::string m_format = "text";
};

}  // namespace

std::unique_ptr<Command> addEstimateCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<EstimateCommand>(app, common);
}

}  // namespace tessarel::host
