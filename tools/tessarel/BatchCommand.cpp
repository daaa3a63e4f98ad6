// tessarel batch: a design's whole BRAM inventory, on one part or on the
// parts of a board, on one thread or several.

#include <unistd.h>

#include <algorithm>

#include "ActivityFill.h"
#include "CommandLine.h"
#include "Console.h"

namespace TessarelImpl::host {

namespace {

// Turns the command line of `batch` into one BatchOptions and hands it to runBatch(). The
// constructor registers the options with CLI11, which at parse time writes into the members by
// address, some straight into m_options and others into separate fields. run() then copies or
// parses those fields into m_options, refuses combinations that cannot work, and with --activity
// first fills the design from the simulation and points the run at the result. The steps of run()
// build on each other: the format is set before the checks that test it, and the jobs before the
// simulation that takes them.
class BatchCommand final : public Command {
public:
    BatchCommand(CLI::App& app, CommonOptions& common)
        : Command(app.add_subcommand(
              "batch",
              "Estimate a design's whole BRAM inventory from a CSV, JSON, xlsx or ods file")) {
        m_app
            ->add_option("DESIGN", m_options.design,
                         "Design file (.csv, .json, .xlsx or .ods; '-' for standard input)")
            ->required();
        m_app
            ->add_option("--sheet", m_options.read.sheet,
                         "A workbook's sheet that holds the design, by name or 1-based number "
                         "(default: the first whose header names two design columns)")
            ->type_name("NAME|NUMBER");
        m_partOption = m_app->add_option("--part", m_part, "Part name (overrides the design's)");
        m_app
            ->add_option("--vccint", m_vccint,
                         "Vccint of a part, over the design's: PART=V, all=V, or V alone "
                         "for a design of one part; V is volts or min, max or default "
                         "(repeatable)")
            ->type_name("[PART=]V")
            ->take_all();
        m_app
            ->add_option("--set", m_sets,
                         "What-if: FIELD=VALUE for every row, over the design's value (repeatable)")
            ->type_name("FIELD=VALUE")
            ->take_all();
        m_app
            ->add_option(
                "--scale", m_scales,
                "What-if: multiply a clock or rate of every row, FIELD=FACTOR (repeatable)")
            ->type_name("FIELD=FACTOR")
            ->take_all();
        addFormatOption(m_app, m_format, {"text", "csv", "json", "xlsx"});
        m_outputOption = m_app->add_option("-o,--output", m_output, "Write the output to FILE")
                             ->type_name("FILE");
        m_app
            ->add_option(
                "--explain", m_explainRow,
                "Also show every term of one row's calculation: ROW is its line number (JSON: "
                "index) or its name")
            ->type_name("ROW");
        m_app->add_flag(
            "--with-inputs", m_options.withInputs,
            "CSV and JSON: every input of a row as used beside its powers, so that the output "
            "reads back as the same design");
        m_summaryOption =
            m_app
                ->add_option("--summary", m_summary,
                             "Also write the summary per part and mode (counts, sites, watts, "
                             "amperes) as CSV to FILE")
                ->type_name("FILE");
        m_app->footer(
            "Exit status: 0 every row estimated without messages, 1 bad rows, library messages, a "
            "refused "
            "Vccint or more BRAM sites than a part has, 2 usage error, unknown part or unusable "
            "design.");
        // The range starts at 1, which leaves 0 free for run() to pass on when the option is not
        // given.
        m_jobsOption =
            m_app
                ->add_option("-j,--jobs", m_jobs,
                             "Estimate on N threads (default: the CPUs this process may use); "
                             "the output is the same for every N")
                ->type_name("N")
                ->check(CLI::Range(1, kMaxJobs));
        m_htmlOption =
            m_app->add_option("--html", m_html, "Also write an HTML report of the design to FILE")
                ->type_name("FILE");
        m_app
            ->add_option("--activity", m_activity,
                         "First fill the design's activity from a simulation (VCD): see "
                         "`tessarel activity`, whose options --ports, --ports-file, --from, "
                         "--to and --report-json apply")
            ->type_name("SIMULATION");
        // These stay unparsed texts until run(), which parses them only when --activity names a
        // simulation.
        addActivityOptions(m_app, m_activityTexts);
        common.addTo(m_app);
    }

    int run() override {
        // count() tells an option that was given from one left out, even if its text is empty; the
        // design's own part stands unless --part was given.
        if (m_partOption->count() > 0)
            m_options.part = m_part;
        std::string error;
        // The texts are added in the order given, and the first one refused ends the command here,
        // before runBatch() has opened any output.
        for (const std::string& vccint : m_vccint) {
            if (!m_options.vccint.add(vccint, error)) {
                Console::instance().error("--vccint: " + error);
                return kExitUsage;
            }
        }
        for (const std::string& set : m_sets) {
            if (!m_options.overrides.addSet(set, error)) {
                Console::instance().error("--set: " + error);
                return kExitUsage;
            }
        }
        for (const std::string& scale : m_scales) {
            if (!m_options.overrides.addScale(scale, error)) {
                Console::instance().error("--scale: " + error);
                return kExitUsage;
            }
        }
        if (m_outputOption->count() > 0)
            m_options.output = m_output;
        if (m_htmlOption->count() > 0)
            m_options.html = m_html;
        // The initial 1 in m_jobs is never used as a default: without -j the run gets 0. With `-j
        // 4` it gets 4.
        m_options.jobs = m_jobsOption->count() > 0 ? m_jobs : 0;
        if (m_summaryOption->count() > 0)
            m_options.summaryFile = m_summary;
        // Tested by text and not by count(), so an empty ROW is the same as no --explain.
        if (!m_explainRow.empty())
            m_options.explainRow = m_explainRow;
        m_options.format = formatOf(m_format);
        m_options.sayRowMessages = m_options.format != OutputFormat::Json;
        m_options.sayExplanation = m_options.format == OutputFormat::Csv;
        // Text is also the default format, so --with-inputs without a --format ends here as well.
        if (m_options.withInputs && m_options.format == OutputFormat::Text) {
            Console::instance().error(
                "--with-inputs needs --format csv, json or xlsx: a text table is no design");
            return kExitUsage;
        }
        // Without -o a workbook is refused even when standard output is a pipe or a file. An
        // explicit `-o -` is accepted there, and refused only when standard output is a terminal.
        if (m_options.format == OutputFormat::Xlsx &&
            (!m_options.output || (*m_options.output == "-" && ::isatty(STDOUT_FILENO)))) {
            Console::instance().error(
                "--format xlsx needs -o FILE: a workbook is no text for a terminal");
            return kExitUsage;
        }
        // Declared outside the block below because its destructor removes the temporary directory:
        // the copy has to last until runBatch() has returned.
        FilledDesignCopy filled;
        int activityStatus = kExitOk;
        if (!m_activity.empty()) {
            ActivityFillOptions activity;
            activity.simulation = m_activity;
            activity.design = m_options.design;
            activity.sheet = m_options.read.sheet;
            activity.threads = m_options.jobs;
            if (!activityOptionsOf(m_activityTexts, activity))
                return kExitUsage;
            activityStatus = filled.make(activity);
            // Only unusable input stops here. A status of 1, some row not filled completely, lets
            // the estimate go on and is merged into the exit status at the end.
            if (activityStatus == kExitUsage)
                return activityStatus;
            // The run reads the filled copy; every output names the user's design.
            m_options.displayName = m_options.design == "-" ? "<stdin>" : m_options.design;
            // runBatch() gives its OutputSet these names together with m_options.design. As that
            // is about to become the path of the copy, the user's own design and the simulation
            // have to be listed here or the set would not know them.
            m_options.otherInputs = {m_options.design, m_activity};
            // Replaced only after the original name has been used for the display name and the
            // inputs. For a design of `-`, standard input was already consumed by make(), so the
            // run must not be sent to it again.
            m_options.design = filled.path();
            // With this set, runBatch() reads through the function instead of opening the file by
            // itself, which is how a workbook's rows get their filled fields. `filled` is captured
            // by reference and must outlive the run; the read options are a copy.
            m_options.designRead = [&filled, read = m_options.read](DesignSink& sink,
                                                                    const ReadProgress& progress) {
                return filled.read(sink, progress, read);
            };
        }
        const int status = runBatch(m_options);
        // The worse status wins: a clean estimate (0) of a design with an incompletely filled row
        // (1) exits with 1.
        return status == kExitUsage ? status : std::max(status, activityStatus);
    }

private:
    // CLI11 writes the design, the sheet and the inputs flag directly in here; run() sets the
    // rest.
    BatchOptions m_options;
    std::string m_activity;
    ActivityOptionTexts m_activityTexts;
    // This is the real default. addFormatOption() only shows the first name of its list in the
    // help, so the two have to agree.
    std::string m_format = "text";
    std::string m_part;
    std::string m_output;
    std::vector<std::string> m_vccint;
    std::vector<std::string> m_sets;
    std::vector<std::string> m_scales;
    std::string m_html;
    int m_jobs = 1;
    // The app owns the options; these pointers are kept so that run() can ask whether each was
    // given.
    CLI::Option* m_jobsOption = nullptr;
    std::string m_summary;
    std::string m_explainRow;
    CLI::Option* m_summaryOption = nullptr;
    CLI::Option* m_partOption = nullptr;
    CLI::Option* m_outputOption = nullptr;
    CLI::Option* m_htmlOption = nullptr;
};

}  // namespace

// CLI11 holds the addresses of the object's members, so the command lives on the heap at a fixed
// place and has to be kept until it has run.
std::unique_ptr<Command> addBatchCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<BatchCommand>(app, common);
}

}  // namespace TessarelImpl::host
