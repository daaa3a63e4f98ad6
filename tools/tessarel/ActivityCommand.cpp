// tessarel activity: a design's clocks, enable, write and toggle rates from a
// simulation (VCD or SAIF), written back into the design.

#include <sys/stat.h>

#include "ActivityFill.h"
#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace TessarelImpl::host {

// Each option is bound by reference to a field of texts, which the parser fills later, so texts
// must outlive the parse. The values stay raw strings here; activityOptionsOf turns them into
// settings and reports bad ones.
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

// Returns false after printing the first error found. By then options may already hold part of the
// input, such as the port file's roles, so a caller must drop it on failure.
bool activityOptionsOf(const ActivityOptionTexts& texts, ActivityFillOptions& options) {
    std::string error;
    if (!texts.portsFile.empty() && !options.ports.readFile(texts.portsFile, error)) {
        Console::instance().error("--ports-file: " + error);
        return false;
    }
    // The lists are applied after the port file and in the order kept in texts.ports.
    for (const std::string& list : texts.ports) {
        if (!options.ports.assign(list, error)) {
            Console::instance().error("--ports: " + error);
            return false;
        }
    }
    // An empty text succeeds without touching the optional, so a bound that was not given stays
    // unset, which differs from a bound of zero.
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
    // The order is checked only when both bounds are set; testing the optionals rather than their
    // values keeps a start of 0 in the comparison. An empty window is refused too: --from 10us
    // --to 10us fails because the two are equal.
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
    // The parser keeps references to m_options, m_texts and m_output, so the object must stay at
    // the same address until parsing is done.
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
                         "Design file (.csv, .json, .xlsx or .ods; '-' for standard input); its "
                         "rows name their BRAM in the 'instance' column. A workbook is left as "
                         "it is: its sheet's rows are written filled as a CSV design")
            ->required();
        m_app
            ->add_option("--sheet", m_options.sheet,
                         "A workbook's sheet that holds the design, by name or 1-based number "
                         "(default: the first whose header names design columns)")
            ->type_name("SHEET");
        m_app->add_option("-o,--output", m_output, "Write the filled design to FILE")
            ->type_name("FILE");
        // The range check applies to a value typed by the user, so -j 0 is refused; without the
        // option, m_options.threads keeps its initial value.
        m_app
            ->add_option("-j,--jobs", m_options.threads,
                         "Threads that read a large VCD file (default: every CPU; 1: one; the "
                         "results are the same)")
            ->type_name("N")
            ->check(CLI::Range(1, kMaxJobs));
        addActivityOptions(m_app, m_texts);
        m_app->footer(
            "Exit status: 0 every row filled, 1 a row could not be filled completely, 2 usage "
            "error or unusable simulation or design (nothing written).");
        common.addTo(m_app);
    }

    // Checks that can refuse the run come before writeOutputFile, so a usage error leaves no
    // output. A partial fill is still written, and its status is returned afterwards.
    int run() override {
        if (!activityOptionsOf(m_texts, m_options))
            return kExitUsage;
        // The filled design is CSV or JSON: never a workbook, nor over one.
        if (isWorkbookName(m_output)) {
            Console::instance().error("-o " + m_output +
                                      ": the filled design is written as CSV (a workbook's "
                                      "too) or JSON, not as a workbook: give -o FILE.csv");
            return kExitUsage;
        }
        std::string filled;
        bool asCsv = false;
        const int status = fillDesignActivity(m_options, filled, &asCsv);
        if (status == kExitUsage)
            return status;
        if (asCsv) {
            // The earlier test went by the output's name; this one compares the files themselves.
            // If out.csv is a link to book.xlsx, it passes the first test and is stopped here.
            if (sameFile(m_output, m_options.design)) {
                Console::instance().error("-o " + m_output +
                                          ": the workbook itself is never written over: give "
                                          "-o FILE.csv");
                return kExitUsage;
            }
            // This is a notice, not a failure: the run goes on and status is unchanged.
            Console::instance().error("activity: " + m_options.design +
                                      " is left as it is; the rows of its sheet, filled, are "
                                      "written as a CSV design");
        }
        // A failed write replaces the fill's status, so even a completely filled design then ends
        // with kExitUsage.
        if (!writeOutputFile(m_output.empty() ? "-" : m_output, filled))
            return kExitUsage;
        return status;
    }

private:
    // An empty path means -o was not given and is not a workbook.
    static bool isWorkbookName(const std::string& path) {
        return !path.empty() && detectDesignFormat(path, {}) == DesignFormat::Workbook;
    }
    // Compares device and inode, so different spellings, symbolic links and hard links of one file
    // all match. If either stat fails, as for an output that does not exist yet, the answer is
    // false.
    static bool sameFile(const std::string& a, const std::string& b) {
        struct stat sa {};
        struct stat sb {};
        return !a.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
               sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    // The parser writes some fields directly, such as the simulation and design paths;
    // activityOptionsOf adds the ports, window and report from m_texts when run starts.
    ActivityFillOptions m_options;
    ActivityOptionTexts m_texts;
    std::string m_output;
};

}  // namespace

// The caller owns the command and must keep it alive through parsing and run, since app holds
// references into it.
std::unique_ptr<Command> addActivityCommand(CLI::App& app, CommonOptions& common) {
    return std::make_unique<ActivityCommand>(app, common);
}

}  // namespace TessarelImpl::host
