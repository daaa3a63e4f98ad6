// tessarel: the command-line host of libTessarel. It lists the parts of the
// device path, estimates one BRAM or a design's whole BRAM inventory, and
// checks device-data files.

#include <CLI/CLI.hpp>

#include <cctype>
#include <exception>
#include <optional>
#include <vector>
#include <map>
#include <string>

#include "BramParams.h"
#include "Commands.h"
#include "Console.h"
#include "VersionText.h"

namespace {

using namespace tessarel::host;

const std::map<std::string, OutputFormat> kFormats = {
    {"text", OutputFormat::Text}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}};

// Options shared by every sub-command.
struct Common {
    std::string devicePath;
    std::vector<CLI::Option*> devicePathOptions;  // one per sub-command
};

void addDevicePath(CLI::App* command, Common& common) {
    common.devicePathOptions.push_back(
        command
            ->add_option("--device-path", common.devicePath,
                         "Device data to use instead of TESSAREL_DEVICE_PATH: directories and .json files "
                         "separated by ':'")
            ->type_name("PATH"));
}

std::optional<std::string> devicePathOf(const Common& common) {
    for (const CLI::Option* option : common.devicePathOptions) {
        if (option->count() > 0) return common.devicePath;
    }
    return std::nullopt;
}

CLI::Option* addFormat(CLI::App* command, std::string& target, std::vector<std::string> names) {
    std::string help = "Output format: ";
    for (std::size_t i = 0; i < names.size(); ++i) help += (i ? ", " : "") + names[i];
    return command->add_option("--format", target, help)
        ->check(CLI::IsMember(names, CLI::ignore_case))
        ->default_str(names.front())
        ->type_name("FORMAT");
}

OutputFormat formatOf(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = kFormats.find(lower);
    return found == kFormats.end() ? OutputFormat::Text : found->second;
}

// The parameter options of `estimate`: one per field of the parameter
// table, named with '-' for '_'. Values are kept as text and parsed the way a
// design's cells are, so that both give the same messages.
struct ParameterOptions {
    std::string values[kFieldCount];
    CLI::Option* options[kFieldCount] = {};

    void add(CLI::App* command) {
        static const char* const kHelp[kFieldCount] = {
            "", "",
            "BRAM mode: RAMB9, RAMB18, RAMB18_36, RAMB36, RAMB18SDP, RAMB36SDP, FIFO18, FIFO36, FIFO18_36, "
            "FIFO36_72, CASC, BRAM or FIFO (letter case ignored)",
            "All four port widths, bits", "Port A read width, bits (overrides --width)",
            "Port A write width, bits (overrides --width)", "Port B read width, bits (overrides --width)",
            "Port B write width, bits (overrides --width)", "Port A clock, MHz (default 0)",
            "Port B clock, MHz (default 0)", "Port A enable rate, fraction (default 0.5)",
            "Port B enable rate, fraction (default 0.5)", "Port A write rate, fraction (default 0.5)",
            "Port B write rate, fraction (default 0.5)",
            "Port A write mode: READ_FIRST, WRITE_FIRST, NO_CHANGE or NONE (default WRITE_FIRST)",
            "Port B write mode: READ_FIRST, WRITE_FIRST, NO_CHANGE or NONE (default WRITE_FIRST)",
            "Toggle rate, fraction (default 0.5)",
            "ECC: BRAM_ECC, BRAM_ECC_ENC, BRAM_ECC_DEC, BRAM_ECC_SCRUB or NONE (default NONE)"};
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldInfo& info = fieldInfo(static_cast<Field>(i));
            if (info.batchOnly) continue;
            std::string name = std::string("--") + info.name;
            for (char& c : name) c = c == '_' ? '-' : c;
            options[i] = command->add_option(name, values[i], kHelp[i]);
            options[i]->type_name(info.kind == FieldKind::Fraction || info.kind == FieldKind::ClockMhz ? "NUMBER"
                                  : info.kind == FieldKind::Width                                      ? "BITS"
                                                                                                       : "NAME");
            if (static_cast<Field>(i) == Field::Mode) options[i]->required();
        }
    }

    // The row that the given options describe; false with a message on
    // standard error for a value that is not one.
    bool toRow(BramRow& row) const {
        row.reset();
        std::string error;
        for (int i = 0; i < kFieldCount; ++i) {
            if (options[i] == nullptr || options[i]->count() == 0) continue;
            const std::string& text = values[i];
            if (text.empty()) continue;
            if (!setFieldFromText(row, static_cast<Field>(i), text, error)) {
                Console::instance().error(options[i]->get_name() + ": " + error);
                return false;
            }
        }
        return true;
    }
};

int run(int argc, char** argv) {
    CLI::App app{"Estimates the power of the block RAMs of a programmable-logic design.", "tessarel"};
    app.set_version_flag("--version", versionText, "Print the versions of the program and library and the device data in use");
    app.require_subcommand(1);
    app.footer("Exit status: 0 success, 1 the estimate ran but reported problems, 2 usage error or unusable input.\n"
               "Device data: --device-path, else TESSAREL_DEVICE_PATH, else the bundled sample devices.");

    Common common;
    int status = kExitOk;

    PartsOptions parts;
    std::string partsFamily;
    std::string partsFormat = "text";
    CLI::App* partsCommand = app.add_subcommand("parts", "List the parts that the device path serves");
    CLI::Option* familyOption = partsCommand->add_option(
        "--family", partsFamily, "Only parts whose family contains this text (letter case ignored)");
    addFormat(partsCommand, partsFormat, {"text", "json"});
    addDevicePath(partsCommand, common);

    EstimateOptions estimate;
    ParameterOptions parameters;
    std::string estimateFormat = "text";
    double estimateVccint = 0.0;
    CLI::App* estimateCommand = app.add_subcommand("estimate", "Estimate the power of one BRAM");
    estimateCommand->add_option("--part", estimate.part, "Part name (letter case ignored)")->required();
    parameters.add(estimateCommand);
    CLI::Option* estimateVccintOption =
        estimateCommand->add_option("--vccint", estimateVccint, "Vccint, V (default: the part's)");
    addFormat(estimateCommand, estimateFormat, {"text", "json"});
    estimateCommand->add_flag("--report", estimate.report, "Also print the model's own report");
    addDevicePath(estimateCommand, common);

    BatchOptions batch;
    std::string batchFormat = "text";
    std::string batchPart;
    std::string batchOutput;
    double batchVccint = 0.0;
    CLI::App* batchCommand = app.add_subcommand(
        "batch", "Estimate a design's whole BRAM inventory from a CSV or JSON file");
    batchCommand->add_option("DESIGN", batch.design, "Design file (.csv or .json; '-' for standard input)")
        ->required();
    CLI::Option* batchPartOption =
        batchCommand->add_option("--part", batchPart, "Part name (overrides the design's)");
    CLI::Option* batchVccintOption =
        batchCommand->add_option("--vccint", batchVccint, "Vccint, V (overrides the design's)");
    addFormat(batchCommand, batchFormat, {"text", "csv", "json"});
    CLI::Option* outputOption = batchCommand->add_option("-o,--output", batchOutput, "Write the output to FILE")
                                    ->type_name("FILE");
    addDevicePath(batchCommand, common);

    CheckDevicesOptions check;
    CLI::App* checkCommand = app.add_subcommand(
        "check-devices", "Check device-data files and report every problem, by file and key");
    checkCommand->add_option("PATH", check.paths, "Device files or directories (default: the device path)");
    addDevicePath(checkCommand, common);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    applyDevicePath(devicePathOf(common));
    if (partsCommand->parsed()) {
        if (familyOption->count() > 0) parts.family = partsFamily;
        parts.format = formatOf(partsFormat);
        status = runParts(parts);
    } else if (estimateCommand->parsed()) {
        if (!parameters.toRow(estimate.row)) return kExitUsage;
        if (estimateVccintOption->count() > 0) estimate.vccint = estimateVccint;
        estimate.format = formatOf(estimateFormat);
        status = runEstimate(estimate);
    } else if (batchCommand->parsed()) {
        if (batchPartOption->count() > 0) batch.part = batchPart;
        if (batchVccintOption->count() > 0) batch.vccint = batchVccint;
        if (outputOption->count() > 0) batch.output = batchOutput;
        batch.format = formatOf(batchFormat);
        status = runBatch(batch);
    } else if (checkCommand->parsed()) {
        status = runCheckDevices(check);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        Console::instance().error(std::string("internal error: ") + e.what());
        return kExitUsage;
    }
}
