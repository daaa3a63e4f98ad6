// tessarel sweep: one BRAM over a range of one field, as a table or a chart.

#include <algorithm>
#include <set>

#include <unistd.h>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"
#include "SweepOutput.h"
#include "SweepXlsx.h"
#include "tessarel/Version.h"
#include "tessarel/text/AsciiText.h"

namespace TessarelImpl::host {

namespace {

// Estimates one BRAM at each step of a varied field and writes the result as a table, a chart or a
// workbook. SweepCommand::run reduces --part, --parts or --family to one list of part names, using
// splitList for the comma-separated form, and copies the options that were given into a
// SweepOptions. runSweep turns these into a request, opens the outputs, computes the sweep,
// renders it and commits the files. Errors in the options are caught before an output is opened,
// and a sweep that cannot be computed ends the run before the commit.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    for (const std::string_view item : TessarelText::splitTrimmed(text, ','))
        items.emplace_back(item);
    return items;
}

}  // namespace

// Returns kExitUsage when the sweep cannot be run or written, and kExitProblems when it was
// written but some points carry notes.
int runSweep(const SweepOptions& options) {
    Console& console = Console::instance();
    // A workbook needs an explicit -o, even when standard output is redirected. "-o -" is accepted
    // as long as standard output is not a terminal: "-o - > book.xlsx" passes, "> book.xlsx" alone
    // is refused.
    if (options.format == "xlsx" &&
        (!options.output || (*options.output == "-" && ::isatty(STDOUT_FILENO)))) {
        console.error("--format xlsx needs -o FILE: a workbook is no text for a terminal");
        return kExitUsage;
    }
    report::SweepRequest request;
    request.parts = options.parts;
    request.curvePerPart = options.curvePerPart;
    request.row = options.row;
    request.vccintV = options.vccint;
    std::string error;
    // setVaried puts the varied fields into the request or explains in error why it cannot.
    // Running it before the outputs are opened keeps a mistyped range from touching them.
    if (!report::setVaried(request, options.vary, error)) {
        console.error(error);
        return kExitUsage;
    }

    // No input file is passed, as a sweep reads none that the user names; the main output and the
    // chart still share one set, so that they are committed together.
    OutputSet outputs({});
    OutputFile& output = outputs.add(options.output.value_or("-"), "-o");
    OutputFile* svg = options.svg ? &outputs.add(*options.svg, "--svg") : nullptr;
    if (!outputs.open())
        return kExitUsage;

    Estimator estimator;
    const std::optional<report::SweepResult> sweep = report::runSweep(request, estimator, error);
    // The estimator's own messages come first, line by line, then the error that ended the sweep.
    // The outputs are left uncommitted.
    if (!sweep) {
        forEachMessageLine(estimator.messages(),
                           [&](std::string_view line) { console.error(line); });
        console.error(error);
        return kExitUsage;
    }

    std::string out;
    const std::string& format = options.format;
    if (format == "csv") {
        report::appendSweepCsv(out, *sweep);
    } else if (format == "json") {
        report::appendSweepJson(out, *sweep, TESSAREL_VERSION_STRING);
    } else if (format == "svg") {
        out = report::sweepSvg(*sweep);
    } else {
        report::appendSweepText(out, *sweep);
    }
    // The messages with their points: in the text and JSON outputs, on
    // standard error beside CSV and SVG.
    if (format == "csv" || format == "svg" || format == "xlsx") {
        // A workbook is treated like CSV and SVG here. The notes are printed before the files are
        // written, so they appear even if a write fails.
        for (const std::string& line : report::sweepNoteLines(*sweep))
            console.error(line);
    }
    // Independent of --format: a table and its chart can come from one run, both drawn from the
    // same sweep result.
    if (options.svg && !svg->write(report::sweepSvg(*sweep)))
        return kExitUsage;
    if (format == "xlsx") {
        // The workbook goes straight into the output's FILE instead of through out, and the writer
        // hands back the cause of a failure in reason.
        if (!output.writeWith([&](std::FILE* file, std::string& reason) {
                return report::writeSweepXlsx(*sweep, file, reason);
            }))
            return kExitUsage;
    } else if (!output.write(out)) {
        return kExitUsage;
    }
    if (!outputs.commit())
        return kExitUsage;
    // Notes at single points do not hold back the output: by now it is committed, and only the
    // status tells a caller to look at the messages.
    return sweep->notes.empty() ? kExitOk : kExitProblems;
}

namespace {

class SweepCommand final : public Command {
public:
    SweepCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand(
              "sweep", "Estimate one BRAM over a range of a field: a table or a line chart")) {
        m_partOption = m_app->add_option("--part", m_part, "Part name (letter case ignored)");
        m_partsOption = m_app->add_option("--parts", m_partList, "One curve per part: P1,P2,...")
                            ->type_name("LIST");
        m_familyOption = m_app->add_option(
            "--family", m_family,
            "One curve per part of the families that contain this text (letter case ignored)");
        m_parameters.addTo(m_app);
        m_vccintOption = m_app->add_option("--vccint", m_vccint, "Vccint, V (default: the part's)");
        m_app
            ->add_option(
                "--vary", m_options.vary,
                "FIELD=START:STOP:STEP or FIELD=V1,V2,...: the x axis, one of " +
                    report::varyingFieldList(true) +
                    ". A second --vary gives one curve per value (of these, a write mode or ecc)")
            ->type_name("FIELD=RANGE")
            ->required();
        addFormatOption(m_app, m_options.format, {"text", "csv", "json", "svg", "xlsx"});
        m_svgOption = m_app->add_option("--svg", m_svg, "Also write the line chart (SVG) to FILE")
                          ->type_name("FILE");
        m_outputOption = m_app->add_option("-o,--output", m_output, "Write the output to FILE")
                             ->type_name("FILE");
        m_app->footer(
            "Exit status: 0 success, 1 the library reported problems at some points, 2 usage error "
            "(a bad range, a field that cannot vary, an unknown part).");
        common.addTo(m_app);
    }

    int run() override {
        Console& console = Console::instance();
        // The sum must be exactly one: no selection gives 0, and --part together with --family
        // gives 2, and both are refused.
        const std::size_t given =
            m_partOption->count() + m_partsOption->count() + m_familyOption->count();
        if (given != 1) {
            console.error("give one of --part NAME, --parts P1,P2,... or --family TEXT");
            return kExitUsage;
        }
        if (m_partOption->count() > 0) {
            m_options.parts = {m_part};
        } else if (m_partsOption->count() > 0) {
            m_options.parts = splitList(m_partList);
            m_options.curvePerPart = true;
            // Compares names in lower case, because letter case does not distinguish parts:
            // "--parts Abc,ABC" is refused as a repeat. The message shows the second spelling as
            // it was typed.
            std::set<std::string> seen;
            for (const std::string& part : m_options.parts) {
                if (part.empty() || !seen.insert(lowerCase(part)).second) {
                    console.error("--parts: " +
                                  std::string(part.empty() ? "an empty part name"
                                                           : "'" + printable(part) + "' twice"));
                    return kExitUsage;
                }
            }
        } else {
            // The family text is resolved to part names here, so runSweep needs no notion of
            // families. Unlike in the parts command, a family without parts is an error, since
            // there would be no curve to compute.
            for (const TessarelDeviceDb::PartInfo& part : listParts(m_family))
                m_options.parts.push_back(part.name);
            m_options.curvePerPart = true;
            if (m_options.parts.empty()) {
                console.error("no part of a family matching '" + printable(m_family) +
                              "' is on the device path");
                return kExitUsage;
            }
        }
        // Fills the fixed fields of the BRAM; a failure ends the command before runSweep opens any
        // output.
        if (!m_parameters.toRow(m_options.row))
            return kExitUsage;
        // Only the count can tell an absent --vccint from a typed 0, as m_vccint starts at 0.0.
        // Left unset, the voltage is the part's own.
        if (m_vccintOption->count() > 0)
            m_options.vccint = m_vccint;
        // runSweep compares the format with lower-case names. Left as "CSV", it would match none
        // of them and come out as text.
        m_options.format = lowerCase(m_options.format);
        if (m_svgOption->count() > 0)
            m_options.svg = m_svg;
        if (m_outputOption->count() > 0)
            m_options.output = m_output;
        return runSweep(m_options);
    }

private:
    SweepOptions m_options;
    ParameterOptions m_parameters;
    // Raw values from the parser. run() moves them into m_options only where the matching option
    // was given, so an absent option leaves its field there untouched; --vary and --format are
    // bound to m_options directly.
    std::string m_part, m_partList, m_family, m_svg, m_output;
    double m_vccint = 0.0;
    // These point to options owned by the CLI app and are kept for their counts, so the app must
    // outlive the command.
    CLI::Option* m_partOption = nullptr;
    CLI::Option* m_partsOption = nullptr;
    CLI::Option* m_familyOption = nullptr;
    CLI::Option* m_vccintOption = nullptr;
    CLI::Option* m_svgOption = nullptr;
    CLI::Option* m_outputOption = nullptr;
};

}  // namespace

std::unique_ptr<Command> addSweepCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<SweepCommand>(app, common);
}

}  // namespace TessarelImpl::host
