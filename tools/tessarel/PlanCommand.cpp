// tessarel plan: logical memories built from a part's blocks for the least
// power (or the fewest sites), within the part's sites.

#include <string>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"
#include "PlanChart.h"
#include "tessarel/design/Memories.h"
#include "tessarel/design/PlanOutput.h"

namespace TessarelImpl::host {

namespace {

// Plans how logical memories are built from block RAMs and writes the plan as text, JSON, CSV or a
// design, with an optional SVG chart of one memory. The parser fills this struct through the
// references that PlanCommand registers, and run() hands it to runPlan. That function prepares the
// outputs, reads the memories, settles the part, plans, renders and commits, in that order.
// Unusable input ends the run before the commit, while problems with single rows or memories are
// reported, leave the output in place and only change the exit status.
struct PlanCommandOptions {
    std::string memories;
    std::string part;
    std::string objective = "power";
    std::optional<std::int64_t> maxSites;
    std::string spread = "even";
    std::string format = "text";
    std::string output = "-";
    std::optional<std::string> svg;     // --svg FILE
    std::optional<std::string> memory;  // --memory NAME: the memory of the chart
};

// Returns kExitUsage for everything that stops the run, kExitProblems when the plan was written
// but some row or memory had trouble, and kExitOk otherwise.
int runPlan(const PlanCommandOptions& options) {
    Console& console = Console::instance();
    console.takeDeviceDiagnostics();
    // Every output checked against the memories file and each other before
    // anything is read; all replaced together at the end.
    OutputSet outputs({options.memories});
    // This reference is used again after the second add, so OutputSet has to keep earlier files at
    // a stable address as it grows.
    OutputFile& output = outputs.add(options.output, "-o");
    // Null exactly when --svg is absent; the later svg->write relies on that by testing
    // options.svg first.
    OutputFile* svg = options.svg ? &outputs.add(*options.svg, "--svg") : nullptr;
    if (!outputs.open())
        return kExitUsage;
    const TessarelDesign::MemoriesInput input = TessarelDesign::readMemoriesFile(options.memories);
    // An unusable input ends the run. Problems in a usable one are only printed here, and planning
    // goes on with the memories that were read; they count again below, where the exit status is
    // settled.
    if (!input.usable) {
        console.error(input.error);
        return kExitUsage;
    }
    for (const std::string& problem : input.problems)
        console.error(problem);
    // --part wins over the part named in the file: with --part A and a file that names B, part is
    // A. If neither gives one, part stays empty.
    std::string part = options.part.empty() ? input.part.value_or("") : options.part;
    if (part.empty()) {
        // Without a common part each memory must name its own, and the first that does not ends
        // the run. An input with no memories passes this loop, so part can still be empty further
        // down even though no memory names one.
        for (const TessarelDesign::LogicalMemory& memory : input.memories) {
            if (memory.ports.part.empty()) {
                console.error("no part: give --part, or a part for every memory");
                return kExitUsage;
            }
        }
    }

    TessarelDesign::PlanOptions planOptions;
    planOptions.objective = options.objective == "sites" ? TessarelDesign::PlanObjective::Sites
                                                         : TessarelDesign::PlanObjective::Power;
    planOptions.spread = options.spread == "all" ? TessarelDesign::AddressSpread::All
                                                 : TessarelDesign::AddressSpread::Even;
    // Stays unset when --max-sites is absent, which keeps "no limit given" apart from an explicit
    // limit of 0.
    planOptions.maxSites = options.maxSites;
    TessarelDesign::Estimator estimator;
    // Opening the common part here reports an unknown name before any planning. With an empty part
    // nothing is opened, and the planner receives the empty name.
    if (!part.empty() && !estimator.openPart(part)) {
        console.error(TessarelDesign::unknownPartMessage(part));
        return kExitUsage;
    }
    const TessarelDesign::Plan plan =
        TessarelDesign::planMemories(estimator, part, input.memories, planOptions);

    std::string text;
    if (options.format == "json") {
        std::string source;
        // With neither a common part nor a planned memory there is nothing to describe, and
        // front() would have no element, so source stays empty.
        if (!part.empty() || !plan.memories.empty()) {
            // runSource describes whichever part the estimator has open, so the wanted one is
            // opened again after planning. Without a common part that is the first memory's: for
            // memories on A and then B, the source names only A.
            estimator.openPart(part.empty() ? plan.memories.front().part : part);
            source = runSource(estimator).dump();
        }
        text = TessarelDesign::planJson(plan, source);
    } else if (options.format == "csv") {
        text = TessarelDesign::planCsv(plan);
    } else if (options.format == "design") {
        text = TessarelDesign::planDesign(plan);
    } else {
        text = TessarelDesign::planText(plan);
    }
    // Collects the input problems, the notes and the unplanned memories into one flag for the exit
    // status. None of them stops the output from being written.
    bool problems = !input.problems.empty();
    for (const TessarelDesign::MemoryPlan& memory : plan.memories) {
        if (!memory.note.empty()) {
            console.error(printable(memory.memory.name) + ": " + memory.note);
            problems = true;
        }
        // A negative chosen marks a memory without a selected arrangement, and problem then holds
        // the reason. The test is separate from the one for the note, so one memory can print both
        // lines.
        if (memory.chosen < 0) {
            console.error(printable(memory.memory.name) + ": " + memory.problem);
            problems = true;
        }
    }
    if (options.svg) {
        const TessarelDesign::MemoryPlan* charted = nullptr;
        for (const TessarelDesign::MemoryPlan& memory : plan.memories) {
            // Without --memory the first planned memory is charted. With it the name must match
            // exactly, letter case included, and the first of several equal names wins. The option
            // has no effect unless --svg is given.
            if (!options.memory || memory.memory.name == *options.memory) {
                charted = &memory;
                break;
            }
        }
        // This return comes before the main output is written and before the commit, so a wrong
        // --memory name costs the plan as well as the chart.
        if (charted == nullptr) {
            console.error(options.memory ? "no memory named " + *options.memory + " to chart"
                                         : std::string("no memory to chart"));
            return kExitUsage;
        }
        if (!svg->write(report::planChartSvg(*charted)))
            return kExitUsage;
    }
    // The commit comes last and runs only if the write succeeded; the chart, if asked for, has
    // been written by then. Moving it up would replace files before all of their content is known
    // to be written.
    if (!output.write(text) || !outputs.commit())
        return kExitUsage;
    return problems ? kExitProblems : kExitOk;
}

class PlanCommand final : public Command {
public:
    // The options are bound by reference to members of this object, so it must stay at one address
    // from here until parsing is over. addPlanCommand ensures that by building it on the heap.
    PlanCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand(
              "plan",
              "Build logical memories from a part's block RAMs for the least power or the "
              "fewest sites")) {
        m_app
            ->add_option("MEMORIES", m_options.memories,
                         "Logical memories, CSV or JSON ('-' for standard input): name, depth, "
                         "width, kind and the ports' clocks and rates")
            ->required();
        m_app->add_option("--part", m_options.part,
                          "The part (a memory may name its own: a board)");
        m_app
            ->add_option("--objective", m_options.objective,
                         "power: the least power within the sites (default); sites: the fewest "
                         "sites")
            ->check(CLI::IsMember({"power", "sites"}));
        m_app
            ->add_option("--max-sites", m_options.maxSites,
                         "36-kbit sites available on each part (default: the part's own count)")
            ->check(CLI::Range(std::int64_t{0}, std::int64_t{1000000000}))
            ->type_name("N");
        m_app
            ->add_option("--address-spread", m_options.spread,
                         "even: each of D depth slices sees 1/D of the accesses (default); all: "
                         "every slice is enabled on every access")
            ->check(CLI::IsMember({"even", "all"}));
        // These names must match the comparisons in runPlan, where any format it does not
        // recognise is rendered as text.
        m_app
            ->add_option("--format", m_options.format,
                         "text (default), json, csv, or design: the chosen blocks as a design "
                         "for 'batch'")
            ->check(CLI::IsMember({"text", "json", "csv", "design"}));
        m_app
            ->add_option("-o,--output", m_options.output,
                         "Write to FILE instead of standard output")
            ->type_name("FILE");
        m_app
            ->add_option("--svg", m_options.svg,
                         "Also write a chart of one memory's arrangements, power against sites, "
                         "to FILE (SVG)")
            ->type_name("FILE");
        m_app
            ->add_option("--memory", m_options.memory,
                         "The memory that --svg charts (default: the first)")
            ->type_name("NAME");
        m_app->footer(
            "Exit status: 0 every memory planned, 1 some memory has no arrangement or does not "
            "fit, or a row was left out, 2 usage error or unusable input.");
        common.addTo(m_app);
    }

    int run() override { return runPlan(m_options); }

private:
    PlanCommandOptions m_options;
};

}  // namespace

std::unique_ptr<Command> addPlanCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<PlanCommand>(app, common);
}

}  // namespace TessarelImpl::host
