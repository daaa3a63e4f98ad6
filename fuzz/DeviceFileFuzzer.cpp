// Any bytes twice over. First as a device file: added as an in-memory
// device, every part it declares opened by an environment, and a power
// calculation of every BRAM mode with a spread of widths, write modes and ECC
// configurations; a repeated calculation and a copy of the model must agree
// with the first, and the breakdown must hold the total. Then as the recipe
// of a capacitance table: written out as a device file and read back, every
// capacitance and ECC addend must come back in the port powers.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

using namespace Tessarel;

// Widths around and beyond every family's allowed widths, bits.
constexpr int kWidthsBits[] = {1, 4, 9, 18, 36, 72, 0, -1, 5, 73};
constexpr int kMaxPartsPerFile = 3;

struct Variant {
    int readWidthBits;
    int writeWidthBits;
    BRAM_WRITE_MODE writeModeA;
    BRAM_WRITE_MODE writeModeB;
    BRAM_ECC_CONFIG_MODE ecc;
};

bool sameResult(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The total again, from a repeated calculation and from a copy of the model;
// the breakdown holds it as its one row.
void checkTotal(PowerBram_ModelImp& model, double totalW, std::vector<Power_Intf>& rows) {
    TessarelImpl::fuzz::check(model.getDetailedPower(rows) && rows.size() == 1 &&
                                  sameResult(rows[0].dynamicPower, totalW),
                              "the breakdown holds the total as its one row");
    TessarelImpl::fuzz::check(sameResult(model.getTotalPower(), totalW),
                              "a repeated calculation gives the same total");
    PowerBram_ModelImp copy(model);
    TessarelImpl::fuzz::check(sameResult(copy.getTotalPower(), totalW),
                              "a copy of the model gives the same total");
}

void estimateEveryMode(PowerEnvImp& env) {
    PowerBram_ModelImp model;
    std::string totalText;
    std::vector<Power_Intf> rows;
    for (int mode = RAMB9; mode <= FIFO; ++mode) {
        model.setBramMode(static_cast<BRAM_MODE>(mode));
        model.setPowerEnv(&env);  // widths to the mode's default
        checkTotal(model, model.getTotalPower(), rows);
        for (std::size_t i = 0; i < sizeof kWidthsBits / sizeof kWidthsBits[0]; ++i) {
            const Variant variant{kWidthsBits[i], kWidthsBits[(i + 3) % 10],
                                  static_cast<BRAM_WRITE_MODE>(i % 4),
                                  static_cast<BRAM_WRITE_MODE>((i + 1) % 4),
                                  static_cast<BRAM_ECC_CONFIG_MODE>(i % 5)};
            BRAM_PARAMETERS params{};
            params.portAReadBitWidth = variant.readWidthBits;
            params.portAWriteBitWidth = variant.writeWidthBits;
            params.portBReadBitWidth = variant.writeWidthBits;
            params.portBWriteBitWidth = variant.readWidthBits;
            params.toggleRate = 0.1 * static_cast<double>(i);
            params.portAClockFreq = 50.0 * static_cast<double>(i + 1);
            params.portBClockFreq = 25.0 * static_cast<double>(i);
            params.portAEnableRate = 1.0;
            params.portBEnableRate = 0.25;
            params.portAWriteRate = 0.5;
            params.portBWriteRate = 1.0;
            params.bramMode = static_cast<BRAM_MODE>(mode);
            params.eccConfigMode = variant.ecc;
            params.portAWriteMode = variant.writeModeA;
            params.portBWriteMode = variant.writeModeB;
            model.setBramParameters(params);
            checkTotal(model, model.getTotalPower(), rows);
        }
        TessarelImpl::fuzz::check(model.getTotalPower(totalText) && !totalText.empty(),
                                  "the total has a text form");
    }
    model.print();
}

// ------------------------------------------------ a table written and read

// Modes and write modes as the device data names them.
struct NamedMode {
    BRAM_MODE mode;
    const char* name;
};
constexpr NamedMode kTableModes[] = {
    {RAMB18, "RAMB18"}, {RAMB36, "RAMB36"},       {FIFO18, "FIFO18"},
    {FIFO36, "FIFO36"}, {RAMB36SDP, "RAMB36SDP"},
};
constexpr const char* kWriteModeSuffixes[] = {"_READ_FIRST", "_WRITE_FIRST", "_NO_CHANGE",
                                              ""};  // by BRAM_WRITE_MODE
constexpr const char* kEccKeys[] = {"BRAM_ECC", "BRAM_ECC_ENC", "BRAM_ECC_DEC",
                                    "BRAM_ECC_SCRUB"};  // by value
// corvane4 allows these widths in every mode.
constexpr int kTableWidthsBits[] = {1, 2, 4, 9, 18, 36};
constexpr const char* kVccintTexts[] = {"0.95", "1.0", "1.05"};
constexpr int kMaxTableRows = 8;

struct Capacitances {
    int read;
    int write;
};

// Builds a table from the input, writes it as a device file, and checks that
// a model reads back each capacitance and ECC addend: corvane4 at toggle
// rate 1 has k = 1, so a port at enable rate 1 and 1000 MHz draws
// (C + E) x s x V x 1e-3 mA, whose power is that x V / 1000 W.
void writtenTableReadsBack(const std::uint8_t* data, std::size_t size) {
    TessarelImpl::fuzz::InputReader input(data, size);
    std::vector<int> widths(static_cast<std::size_t>(input.numberIn(1, 6)));
    for (int& width : widths)
        width = kTableWidthsBits[input.numberIn(0, 5)];
    std::string widthText;
    for (const int width : widths)
        widthText += (widthText.empty() ? "" : ",") + std::to_string(width);

    // Configuration-mode name -> its capacitances per width; a name given
    // again replaces the earlier row.
    std::map<std::string, std::vector<Capacitances>> table;
    std::set<std::string> modesListed;
    std::string dataText;
    const int rowCount = input.numberIn(1, kMaxTableRows);
    for (int row = 0; row < rowCount; ++row) {
        const int modeIndex = input.numberIn(0, 4);
        const std::string name =
            std::string(kTableModes[modeIndex].name) + kWriteModeSuffixes[input.numberIn(0, 3)];
        std::vector<Capacitances> caps;
        dataText += (row == 0 ? "" : ":") + name;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const Capacitances c{input.number<std::int16_t>(), input.number<std::int16_t>()};
            caps.push_back(c);
            dataText += "," + std::to_string(c.read) + "," + std::to_string(c.write);
        }
        table[name] = caps;
        modesListed.insert(kTableModes[modeIndex].name);
    }
    Capacitances ecc[4] = {};
    std::string eccText;
    for (int i = 0; i < 4; ++i) {
        if (!input.flag())
            continue;
        ecc[i] = {input.number<std::int16_t>(), input.number<std::int16_t>()};
        eccText += std::string(", \"") + kEccKeys[i] + "\": \"" + std::to_string(ecc[i].read) +
                   "," + std::to_string(ecc[i].write) + "\"";
    }
    const double scaling = 0.25 * input.numberIn(1, 8);
    const char* const vccintText = kVccintTexts[input.numberIn(0, 2)];
    const double vccintV = std::strtod(vccintText, nullptr);
    char scalingText[32];
    std::snprintf(scalingText, sizeof scalingText, "%.2f", scaling);

    const std::string powerData = "{\"NUM_BRAM_DATA_ROWS\": \"" + std::to_string(rowCount) +
                                  "\", \"BRAM_WIDTHS\": \"" + widthText + "\", \"BRAM_DATA\": \"" +
                                  dataText + "\", \"BRAM_SCALING_FACTOR\": \"" + scalingText +
                                  "\"" + eccText + "}";
    const std::string powerManager =
        std::string("{\"MIN_VCCINT\": \"0.9\", \"MAX_VCCINT\": \"1.1\", \"DEFAULT_VCCINT\": \"") +
        vccintText + "\"}";
    TessarelDeviceDb::clearDeviceTexts();
    std::string error;
    const bool added = TessarelDeviceDb::addDeviceText(
        TessarelImpl::fuzz::deviceText("\"corvane4\"", powerData, powerManager), "written-table",
        &error);
    TessarelImpl::fuzz::check(added, "a written table loads");
    {
        PowerEnvImp env;
        TessarelImpl::fuzz::check(env.setPartName("fz-part"), "the part of a written table opens");
        for (const NamedMode& named : kTableModes) {
            if (modesListed.count(named.name) == 0)
                continue;
            const BRAM_WRITE_MODE writeModes[2] = {
                static_cast<BRAM_WRITE_MODE>(input.numberIn(0, 3)),
                static_cast<BRAM_WRITE_MODE>(input.numberIn(0, 3))};
            const auto eccMode = static_cast<BRAM_ECC_CONFIG_MODE>(input.numberIn(0, 4));
            const int width = widths[static_cast<std::size_t>(
                input.numberIn(0, static_cast<int>(widths.size()) - 1))];
            const Capacitances addend = eccMode < BRAM_ECC_NONE ? ecc[eccMode] : Capacitances{0, 0};

            // Per port, the row that the lookup must find: the suffixed name,
            // else the bare one; its first pair at the width.
            Capacitances expected[2] = {};
            for (int port = 0; port < 2; ++port) {
                auto found =
                    table.find(std::string(named.name) + kWriteModeSuffixes[writeModes[port]]);
                if (found == table.end())
                    found = table.find(named.name);
                if (found == table.end())
                    continue;
                for (std::size_t i = 0; i < widths.size(); ++i) {
                    if (widths[i] == width) {
                        expected[port] = found->second[i];
                        break;
                    }
                }
            }

            PowerBram_ModelImp model;
            model.setPowerEnv(&env);
            TessarelImpl::fuzz::check(model.setBramMode(named.mode),
                                      "a mode of the written table is accepted");
            model.setPowerEnv(&env);
            TessarelImpl::fuzz::check(
                model.setPortAReadBitWidth(width) && model.setPortAWriteBitWidth(width) &&
                    model.setPortBReadBitWidth(width) && model.setPortBWriteBitWidth(width),
                "a width of the written table is accepted");
            model.setToggleRate(1.0);
            model.setPortAClockFreq(1000.0);
            model.setPortBClockFreq(1000.0);
            model.setPortAEnableRate(1.0);
            model.setPortBEnableRate(1.0);
            model.setPortAWriteMode(writeModes[0]);
            model.setPortBWriteMode(writeModes[1]);
            model.setBramEccConfigMode(eccMode);
            // Writes only on one port, reads only on the other, then the
            // other way round; each twice, as a first and a repeated
            // calculation.
            for (const bool aWrites : {false, true, true, false}) {
                model.setPortAWriteRate(aWrites ? 1.0 : 0.0);
                model.setPortBWriteRate(aWrites ? 0.0 : 1.0);
                model.getTotalPower();
                for (int port = 0; port < 2; ++port) {
                    const bool writes = (port == 0) == aWrites;
                    const double sum = writes ? double(expected[port].write) + addend.write
                                              : double(expected[port].read) + addend.read;
                    const double expectedW = sum * scaling * vccintV * vccintV * 1e-6;
                    const double actualW =
                        port == 0 ? model.getPortAPower() : model.getPortBPower();
                    TessarelImpl::fuzz::check(
                        std::fabs(actualW - expectedW) <= std::fabs(expectedW) * 1e-9,
                        writes ? "a port draws the written write capacitance and ECC addend"
                               : "a port draws the written read capacitance and ECC addend");
                }
            }
        }
    }
    TessarelDeviceDb::clearDeviceTexts();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TessarelImpl::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TessarelDeviceDb::clearDeviceTexts();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!TessarelDeviceDb::addDeviceText(text, "fuzz-input", &error)) {
        TessarelImpl::fuzz::check(!error.empty(), "a refused device file comes with a reason");
        writtenTableReadsBack(data, size);
        return 0;
    }
    const std::vector<TessarelDeviceDb::PartInfo> parts = TessarelDeviceDb::listParts();
    int opened = 0;
    for (const TessarelDeviceDb::PartInfo& part : parts) {
        if (++opened > kMaxPartsPerFile)
            break;
        PowerEnvImp env;
        if (!env.setPartName(part.name.c_str()))
            continue;
        env.setVccint(env.getDefaultVccint());
        estimateEveryMode(env);
        // A copy shares the part; the source letting go must not disturb it.
        PowerEnvImp copy(env);
        env.deleteAllPointers();
        estimateEveryMode(copy);
    }
    TessarelDeviceDb::clearDeviceTexts();
    writtenTableReadsBack(data, size);
    return 0;
}
