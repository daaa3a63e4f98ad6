// Bad input for the library's own operations: values no host should pass
// but some will (NaN, infinities, the ends of the 32-bit range, enumerators
// out of range), hostile device data (deep nesting, megabytes, numbers past
// every range, format directives, NUL characters) and device files that
// change under a running host. None may crash or reach undefined behaviour
// (the sanitized run checks that); each gives the result the library
// defines for it.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

using TessarelImpl::test::CapturedDiagnostics;
using TessarelImpl::test::CapturedMessages;
using TessarelImpl::test::deviceJson;
using TessarelImpl::test::ScopedDeviceText;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Family corvane5: RAMB36 allows 1, 2, 4, 9, 18, 36; FIFO18_36 allows 36.
const char kPowerData[] = R"({
    "NUM_BRAM_DATA_ROWS": "3",
    "BRAM_WIDTHS": "1,2,4,9,18,36",
    "BRAM_DATA": "RAMB36_WRITE_FIRST,100,200,110,210,120,220,130,230,140,240,150,250:RAMB36_READ_FIRST,101,201:FIFO18_36,0,0,0,0,0,0,0,0,0,0,300,400",
    "BRAM_ECC": "2147483647,2147483647",
    "BRAM_SCALING_FACTOR": "1.0"})";
const char kPowerManager[] =
    R"({"MIN_VCCINT": "0.95", "MAX_VCCINT": "1.05", "DEFAULT_VCCINT": "1.0"})";

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_env.setPartName("bad-part"));
        ASSERT_TRUE(m_model.setPowerEnv(&m_env));
        ASSERT_TRUE(m_model.setBramMode(Tessarel::RAMB36));
        ASSERT_TRUE(m_model.setPowerEnv(&m_env));  // widths to the mode's default
        m_model.setPortAClockFreq(100.0);
        m_model.setPortBClockFreq(50.0);
    }

    // The total and its text form, computed twice: the second run must
    // agree with the first, whatever the input did to the model.
    double totalTwice() {
        const double first = m_model.getTotalPower();
        std::string text;
        EXPECT_TRUE(m_model.getTotalPower(text));
        EXPECT_FALSE(text.empty());
        const double second = m_model.getTotalPower();
        EXPECT_TRUE(first == second || (std::isnan(first) && std::isnan(second)));
        return first;
    }

    CapturedDiagnostics m_diagnostics;
    ScopedDeviceText m_device{deviceJson("bad-part", "corvane5", kPowerData, kPowerManager)};
    PowerEnvImp m_env;
    PowerBram_ModelImp m_model;
};

struct RateSetter {
    const char* name;
    bool (PowerBram_ModelImp::*set)(double);
    const char* warning;  // printed for a value that is not at most 1.0
};

const RateSetter kRateSetters[] = {
    {"toggle", &PowerBram_ModelImp::setToggleRate,
     "Warning. Can not set toggle rate to greater than 1.0\n"},
    {"enable A", &PowerBram_ModelImp::setPortAEnableRate,
     "Warning:  Can not set enable rate to greater than 1.0\n"},
    {"enable B", &PowerBram_ModelImp::setPortBEnableRate,
     "Warning:  Can not set enable rate to greater than 1.0\n"},
    {"write rate A", &PowerBram_ModelImp::setPortAWriteRate,
     "Warning:  Can not set the write rate to greater than 1.0\n"},
    {"write rate B", &PowerBram_ModelImp::setPortBWriteRate,
     "Warning:  Can not set write rate to greater than 1.0\n"},
};

// A rate is taken when it is at most 1.0 and replaced by 0.5 otherwise; NaN
// is not at most 1.0. A replaced value computes exactly as 0.5 does.
TEST_F(BadInputTest, RatesOutsideEveryRange) {
    struct Case {
        double value;
        bool taken;
    };
    const Case cases[] = {
        {kNaN, false}, {-kNaN, false},
        {kInf, false}, {-kInf, true},
        {kMax, false}, {-kMax, true},
        {kTiny, true}, {-0.0, true},
        {1.0, true},   {std::nextafter(1.0, 2.0), false},
    };
    for (const RateSetter& setter : kRateSetters) {
        (m_model.*setter.set)(0.5);
        const double atHalf = totalTwice();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(setter.name) + " " + std::to_string(c.value));
            CapturedMessages messages;
            EXPECT_EQ((m_model.*setter.set)(c.value), c.taken);
            EXPECT_EQ(messages.text(), c.taken ? "" : setter.warning);
            const double totalW = totalTwice();
            if (!c.taken) {
                EXPECT_EQ(totalW, atHalf);
            }
            m_model.print();
        }
        (m_model.*setter.set)(0.5);
    }
}

// Clocks have no bound: every value is stored, without a message, and the
// calculation carries it through (a NaN clock gives a NaN total).
TEST_F(BadInputTest, ClocksOutsideEveryRange) {
    using Setter = bool (PowerBram_ModelImp::*)(double);
    for (const Setter set :
         {&PowerBram_ModelImp::setPortAClockFreq, &PowerBram_ModelImp::setPortBClockFreq}) {
        for (const double clockMhz : {kNaN, kInf, -kInf, kMax, -kMax, kTiny, -1.0}) {
            SCOPED_TRACE(clockMhz);
            CapturedMessages messages;
            EXPECT_TRUE((m_model.*set)(clockMhz));
            const double totalW = totalTwice();
            if (std::isnan(clockMhz)) {
                EXPECT_TRUE(std::isnan(totalW));
            }
            m_model.print();
            EXPECT_EQ(messages.text().find("Warning"), std::string::npos);
        }
        (m_model.*set)(100.0);
    }
    // The largest clock overflows to an infinite total, written as such; a
    // total of hundreds of digits is written whole.
    m_model.setPortAEnableRate(1.0);
    m_model.setPortAClockFreq(kMax);
    std::string text;
    ASSERT_TRUE(m_model.getTotalPower(text));
    EXPECT_EQ(m_model.getTotalPower(), kInf);
    EXPECT_EQ(text, "inf");
    m_model.setPortAClockFreq(1e300);
    ASSERT_TRUE(m_model.getTotalPower(text));
    const double totalW = m_model.getTotalPower();
    ASSERT_TRUE(std::isfinite(totalW));
    EXPECT_GT(totalW, 1e290);
    EXPECT_GT(text.size(), 290u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), text.size() - 4) << text;
    EXPECT_EQ(text.substr(text.size() - 4), ".000");
}

TEST_F(BadInputTest, VccintOutsideEveryRange) {
    const std::string refused =
        "WARNING: Vccint value must be between 0.950000 - 1.050000\n"
        "Setting it to the device default of 1.000000 V.\n";
    struct Case {
        double volts;
        bool taken;
    };
    const Case cases[] = {
        {kNaN, false},  {kInf, false},
        {-kInf, false}, {kMax, false},
        {-kMax, false}, {-0.0, false},
        {kTiny, false}, {0.95, true},
        {1.05, true},   {std::nextafter(1.05, 2.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        m_env.setVccint(1.0);
        CapturedMessages messages;
        EXPECT_EQ(m_env.setVccint(c.volts), c.taken);
        EXPECT_EQ(messages.text(), c.taken ? "" : refused);
        EXPECT_EQ(m_env.getVccint(), c.taken ? c.volts : 1.0);
        EXPECT_TRUE(std::isfinite(totalTwice()));
    }
}

// The enumerations are plain ints across the boundary: any value can come.
TEST_F(BadInputTest, EnumeratorsOutOfRange) {
    for (const int value : {13, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(value);
        CapturedMessages messages;
        EXPECT_TRUE(m_model.setPortAWriteMode(static_cast<Tessarel::BRAM_WRITE_MODE>(value)));
        EXPECT_TRUE(m_model.setPortBWriteMode(static_cast<Tessarel::BRAM_WRITE_MODE>(value)));
        EXPECT_TRUE(
            m_model.setBramEccConfigMode(static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(value)));
        EXPECT_EQ(messages.text(), "");
        m_model.print();
        EXPECT_NE(messages.text().find("Write ModeA  \n"), std::string::npos);
        EXPECT_NE(messages.text().find("Ecc Config Mode \n"), std::string::npos);
        messages.clear();

        // No write mode: RAMB36 alone is not in the table.
        totalTwice();
        EXPECT_NE(messages.text().find("ERROR: Config Mode RAMB36 is not found in the cap Table\n"),
                  std::string::npos);
        messages.clear();

        EXPECT_FALSE(m_model.setBramMode(static_cast<Tessarel::BRAM_MODE>(value)));
        EXPECT_EQ(messages.text(),
                  "Error: Invalid BRAM mode eumerator \nError:  Invalid bram Mode \n");
        messages.clear();
        // With no valid mode only the routing power is left.
        const double totalW = totalTwice();
        EXPECT_EQ(totalW, m_model.getRoutingPower());
        EXPECT_NE(messages.text().find("Error:  Invalid bram Mode.\nError:  Invalid bram Mode.\n"),
                  std::string::npos);

        Tessarel::BRAM_PARAMETERS params{};
        params.bramMode = static_cast<Tessarel::BRAM_MODE>(value);
        params.eccConfigMode = static_cast<Tessarel::BRAM_ECC_CONFIG_MODE>(value);
        params.portAWriteMode = static_cast<Tessarel::BRAM_WRITE_MODE>(value);
        params.portBWriteMode = static_cast<Tessarel::BRAM_WRITE_MODE>(value);
        EXPECT_FALSE(m_model.setBramParameters(params));
        totalTwice();

        ASSERT_TRUE(m_model.setBramMode(Tessarel::RAMB36));
        m_model.setPortAWriteMode(Tessarel::WRITE_FIRST);
        m_model.setPortBWriteMode(Tessarel::WRITE_FIRST);
    }
}

// Widths at the ends of the 32-bit range, through every width setter and
// through the record: too wide falls back to the default with the mode's
// message; negative widths are accepted and find no capacitance.
TEST_F(BadInputTest, WidthsAtThe32BitLimits) {
    using Setter = bool (PowerBram_ModelImp::*)(int);
    const Setter setters[] = {
        &PowerBram_ModelImp::setPortAReadBitWidth, &PowerBram_ModelImp::setPortAWriteBitWidth,
        &PowerBram_ModelImp::setPortBReadBitWidth, &PowerBram_ModelImp::setPortBWriteBitWidth};
    for (const Setter set : setters) {
        CapturedMessages messages;
        EXPECT_FALSE((m_model.*set)(INT_MAX));
        EXPECT_EQ(messages.text(),
                  "ERROR: Invalid BRAM width 2147483647 for the mode RAMB36. Configured Widths are "
                  "1 2 4 9 18 36 .\n"
                  "Warning: Setting it to mode default of 1.\n");
        EXPECT_TRUE(std::isfinite(totalTwice()));
        messages.clear();
        EXPECT_TRUE((m_model.*set)(INT_MIN));
        EXPECT_TRUE((m_model.*set)(INT_MIN + 1));
        EXPECT_EQ(messages.text(), "");
        EXPECT_TRUE(std::isfinite(totalTwice()));
    }

    // The single allowed width of FIFO18_36, and the record.
    ASSERT_TRUE(m_model.setBramMode(Tessarel::FIFO18_36));
    Tessarel::BRAM_PARAMETERS params{INT_MAX,
                                     INT_MIN,
                                     INT_MAX - 7,
                                     INT_MIN + 8,
                                     0.5,
                                     100.0,
                                     100.0,
                                     1.0,
                                     1.0,
                                     0.5,
                                     0.5,
                                     Tessarel::FIFO18_36,
                                     Tessarel::BRAM_ECC,
                                     Tessarel::WRITE_FIRST,
                                     Tessarel::WRITE_FIRST};
    CapturedMessages messages;
    EXPECT_FALSE(m_model.setBramParameters(params));
    EXPECT_NE(messages.text().find(
                  "ERROR: Invalid BRAM width 2147483647 for the mode FIFO18_36. it should be "
                  "less than or equal to 36.\nWarning: Setting it to mode default of 36.\n"),
              std::string::npos);
    EXPECT_TRUE(std::isfinite(totalTwice()));
}

// A width stored unchecked while the environment has no table (its part
// could not be opened) is used as it stands once the part is back: the
// routing sum of width and overhead must not overflow, and the ECC addends
// at the top of the 32-bit range must not either.
TEST_F(BadInputTest, UncheckedWidthsOnceThePartIsBack) {
    CapturedMessages messages;
    EXPECT_FALSE(m_env.setPartName("no-such-part"));
    EXPECT_FALSE(m_model.setPortAReadBitWidth(INT_MAX));
    EXPECT_FALSE(m_model.setPortBReadBitWidth(INT_MAX));
    EXPECT_EQ(m_model.getTotalPower(), 0.0);
    EXPECT_EQ(messages.text(),
              "ERROR: creating the device handler. Incorrect part name no-such-part.\n"
              "Internal:  Bram Capacitance Table is ot initialized!!!\n"
              "Internal:  Bram Capacitance Table is ot initialized!!!\n"
              "Internal:  Bram Capacitance Table is ot initialized!!!\n");

    ASSERT_TRUE(m_env.setPartName("bad-part"));
    m_model.setBramEccConfigMode(Tessarel::BRAM_ECC);
    m_model.setPortAEnableRate(1.0);
    m_model.setPortBEnableRate(1.0);
    const double totalW = totalTwice();
    EXPECT_TRUE(std::isfinite(totalW));
    EXPECT_GT(m_model.getRoutingPower(), 0.0);
    // Width 2147483647 + 8 bits at 100 MHz and 50 MHz, toggle 0.5, 1.0 V.
    EXPECT_DOUBLE_EQ(m_model.getRoutingPower(), 2147483655.0 * 150.0 * 0.5 * 0.00018 / 1000.0);
}

// Device data that is hostile in size, depth or range loads or is refused
// with a reason; a part that loads works for every mode.
TEST(BadDeviceData, DepthSizeAndRange) {
    CapturedDiagnostics diagnostics;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string manyRows;
    for (int i = 0; i < 100000; ++i)
        manyRows += "RAMB36_WRITE_FIRST,1,2,3,4:";
    const std::string megabytes(4 * 1024 * 1024, '7');
    // What a part that loads gives: RAMB36 at `widthBits` (0: the mode's
    // default), port A at 200 MHz always enabled, port B unclocked, toggle
    // 0.5 (k = ln 1.5 x 0.33 + 0.85), BRAM_ECC (absent: adds 0), Vccint 1.
    struct Estimate {
        int widthBits;
        double portAW;  // NaN: NaN expected
        double totalW;
        const char* messages;
    };
    struct Case {
        const char* what;
        std::string json;
        const char* refusal;  // part of the reason; null: the device loads
        Estimate estimate;
    };
    const char* const invalidMode = "Error:  Invalid bram Mode.\nError:  Invalid bram Mode.\n";
    const Case cases[] = {
        {"deeply nested unknown field",
         R"({"format": "tessarel-device-data", "version": 1, "device": "d", "family": "corvane5", "nested": )" +
             deep + R"(, "parts": [{"name": "hostile", "speedGrade": "1"}], "sections": {}})",
         "nested deeper than",
         {}},
        {"deeply nested value",
         deviceJson("hostile", "corvane5", R"({"BRAM_DATA": )" + deep + "}"),
         "nested deeper than",
         {}},
        {"a hundred thousand rows",
         deviceJson("hostile", "corvane5",
                    R"({"NUM_BRAM_DATA_ROWS": "100000", "BRAM_WIDTHS": "9,18", "BRAM_DATA": ")" +
                        manyRows + "\"}"),
         // Width 18: (0.5 x 3 + 4 x 0.5) x k x 200e-6 mA; routing 26 x 200 x
         // 0.5 x 0.00018 = 0.468 mW.
         nullptr,
         {18, 6.886624399729859e-07, 0.000468688662439973, ""}},
        {"counts far beyond the data",
         deviceJson(
             "hostile", "corvane5",
             R"({"NUM_BRAM_DATA_ROWS": "2147483647", "BRAM_WIDTHS": "9,18", "BRAM_DATA": "RAMB36,1,2:FIFO18,3,4"})"),
         // Width 9: (0.5 x 1 + 2 x 0.5) x k x 200e-6 mA; routing 0.306 mW.
         nullptr,
         {9, 2.951410457027083e-07, 0.0003062951410457027, ""}},
        {"legacy counts far beyond the data",
         deviceJson(
             "hostile", "pelmora",
             R"({"NUM_BRAM_DATA_ROWS": "2147483647", "NUM_BRAM_DATA_COLS": "2147483647", "BRAM_DATA": "1,2:3"})"),
         // No mode: the routing alone, width 0: 8 x 200 x 0.5 x 0.000305 +
         // 12.5 / 201 mW.
         nullptr,
         {0, 0.0, 0.00030618905472636814, invalidMode}},
        {"numbers past every range",
         deviceJson(
             "hostile", "corvane5",
             R"({"NUM_BRAM_DATA_ROWS": 99999999999999999999999, "BRAM_WIDTHS": "99999999999999999999,-99999999999999999999,36",
                        "BRAM_DATA": "RAMB36,99999999999999999999,-99999999999999999999,1e999,-1e999,2147483647,2147483647",
                        "BRAM_ECC": "2147483647,-2147483648", "BRAM_SCALING_FACTOR": 1e308})",
             R"({"MIN_VCCINT": "-1e999", "MAX_VCCINT": 1e308, "DEFAULT_VCCINT": "nan"})"),
         // The default Vccint is NaN, and so is every power.
         nullptr,
         {0, kNaN, kNaN, ""}},
        {"megabytes of one number",
         deviceJson("hostile", "corvane5",
                    R"({"NUM_BRAM_DATA_ROWS": "1", "BRAM_WIDTHS": ")" + megabytes +
                        R"(", "BRAM_DATA": "RAMB36,)" + megabytes + R"("})"),
         // No row at the default width 1: the routing alone, 9 x 200 x 0.5 x
         // 0.00018 = 0.162 mW.
         nullptr,
         {0, 0.0, 0.162e-3, ""}},
        {"a value of every JSON type",
         deviceJson("hostile", "corvane5",
                    R"({"BRAM_WIDTHS": true, "BRAM_DATA": null, "BRAM_ECC": {"a": 1}})"),
         "'BRAM_WIDTHS' in section 'Power_Data' is a boolean",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const bool added = TessarelDeviceDb::addDeviceText(c.json, "hostile.json", &error);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(added);
            EXPECT_EQ(error.rfind("hostile.json: ", 0), 0u) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(added) << error;
        CapturedMessages messages;
        PowerEnvImp env;
        ASSERT_TRUE(env.setPartName("hostile"));
        {
            PowerBram_ModelImp model;
            model.setPowerEnv(&env);
            model.setBramMode(Tessarel::RAMB36);
            model.setPowerEnv(&env);
            if (c.estimate.widthBits != 0) {
                model.setPortAReadBitWidth(c.estimate.widthBits);
                model.setPortAWriteBitWidth(c.estimate.widthBits);
                model.setPortBReadBitWidth(c.estimate.widthBits);
                model.setPortBWriteBitWidth(c.estimate.widthBits);
            }
            model.setPortAClockFreq(200.0);
            model.setPortAEnableRate(1.0);
            model.setBramEccConfigMode(Tessarel::BRAM_ECC);
            messages.clear();
            const double totalW = model.getTotalPower();
            EXPECT_EQ(messages.text(), c.estimate.messages);
            if (std::isnan(c.estimate.totalW)) {
                EXPECT_TRUE(std::isnan(totalW)) << totalW;
                EXPECT_TRUE(std::isnan(model.getPortAPower())) << model.getPortAPower();
            } else {
                EXPECT_NEAR(model.getPortAPower(), c.estimate.portAW, c.estimate.portAW * 1e-12);
                EXPECT_NEAR(totalW, c.estimate.totalW, c.estimate.totalW * 1e-12);
            }
        }
        // Every mode calculates; the only messages are those of a mode the
        // table lacks.
        PowerBram_ModelImp model;
        for (int mode = Tessarel::RAMB9; mode <= Tessarel::FIFO; ++mode) {
            SCOPED_TRACE(mode);
            const bool known = model.setBramMode(static_cast<Tessarel::BRAM_MODE>(mode));
            model.setPowerEnv(&env);
            model.setPortAClockFreq(200.0);
            model.setBramEccConfigMode(Tessarel::BRAM_ECC);
            messages.clear();
            model.getTotalPower();
            EXPECT_EQ(messages.text(), known ? "" : invalidMode);
            model.print();
        }
        env.setVccint(1.0);
        TessarelDeviceDb::clearDeviceTexts();
    }
}

// Format directives and NUL characters in names and device data are only
// ever printed as data.
TEST(BadDeviceData, FormatDirectivesAndNulCharacters) {
    CapturedDiagnostics diagnostics;
    const ScopedDeviceText device(deviceJson(
        "%n%s%x%n", "%s%n corvane5 %n",
        R"({"NUM_BRAM_DATA_ROWS": "2", "BRAM_WIDTHS": "9,36",
            "BRAM_DATA": "%n%s_WRITE_FIRST,1,2,3,4:RAMB36_WRITE_FIRST,10,20,30,40\u0000,99,99",
            "BRAM_ECC": "5,6\u0000%n"})",
        R"({"%N%S_DEFAULT_VCCINT": "0.9", "MIN_VCCINT": "0.8\u0000%n", "MAX_VCCINT": "1.1"})",
        "%n%s"));

    CapturedMessages messages;
    PowerEnvImp env;
    EXPECT_FALSE(env.setPartName("%s%s%s%n"));
    EXPECT_EQ(messages.text(),
              "ERROR: creating the device handler. Incorrect part name %s%s%s%n.\n");
    messages.clear();

    // Part names ignore letter case; the speed grade qualifies in upper case.
    ASSERT_TRUE(env.setPartName("%N%S%X%N"));
    EXPECT_STREQ(env.getFamilyName(), "%s%n corvane5 %n");
    EXPECT_EQ(env.getDefaultVccint(), 0.9);
    EXPECT_FALSE(env.setVccint(0.79));
    EXPECT_TRUE(env.setVccint(0.8));  // the minimum reads up to the NUL

    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&env));
    messages.clear();
    EXPECT_FALSE(model.setBramMode(Tessarel::RAMB9));
    EXPECT_EQ(messages.text(), "Error:  Invalid bram Mode RAMB9\n");
    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB36));
    model.setPortAClockFreq(100.0);
    model.setPortAEnableRate(1.0);
    model.setPortAWriteRate(0.0);
    model.setPortAReadBitWidth(36);
    model.setBramEccConfigMode(Tessarel::BRAM_ECC);
    messages.clear();
    // 30 read capacitance + 5 ECC at 100 MHz, 0.8 V, toggle factor of corvane5 at 0.5.
    const double k = std::log(1.5) * 0.33 + 0.85;
    const double portAmA = 35.0 * 0.8 * k * 1.0 * 100.0 * 0.000001;
    model.getTotalPower();
    EXPECT_DOUBLE_EQ(model.getPortAPower(), portAmA * 0.8 / 1000.0);
    model.print();
    EXPECT_EQ(messages.text().find("%n"), std::string::npos) << messages.text();
}

// Device files replaced, broken or removed between two setPartName calls:
// each call sees the files as they are then, and objects built from the
// earlier data keep working on it.
TEST(ChangingDeviceFiles, ReplacedBrokenOrRemovedBetweenCalls) {
    CapturedDiagnostics diagnostics;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tessarel-frame-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "swap.json";
    const auto write = [&](const std::string& text) {
        // Written beside and renamed, as editors and installers do, so that a
        // reader never sees half a file.
        const std::filesystem::path temp = dir / "swap.json.part";
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::rename(temp, file);
    };
    const auto device = [](int readCap) {
        return deviceJson(
            "swap-1", "corvane5",
            R"({"NUM_BRAM_DATA_ROWS": "1", "BRAM_WIDTHS": "36", "BRAM_DATA": "RAMB36,)" +
                std::to_string(readCap) + R"(,0"})",
            R"({"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1"})");
    };
    TessarelDeviceDb::setSearchPath(dir.string());

    write(device(1000));
    PowerEnvImp env;
    ASSERT_TRUE(env.setPartName("swap-1"));
    PowerBram_ModelImp model;
    ASSERT_TRUE(model.setPowerEnv(&env));
    ASSERT_TRUE(model.setBramMode(Tessarel::RAMB36));
    model.setPortAReadBitWidth(36);
    model.setPortAClockFreq(100.0);
    model.setPortAWriteRate(0.0);
    const double totalFirstW = model.getTotalPower();
    const double portFirstW = model.getPortAPower();
    ASSERT_GT(portFirstW, 0.0);
    PowerEnvImp kept(env);  // shares the first table

    // The model reads the new part's table at once.
    write(device(3000));
    ASSERT_TRUE(env.setPartName("swap-1"));
    model.getTotalPower();
    EXPECT_DOUBLE_EQ(model.getPortAPower(), 3.0 * portFirstW);

    PowerBram_ModelImp onKept;
    ASSERT_TRUE(onKept.setPowerEnv(&kept));
    ASSERT_TRUE(onKept.setBramMode(Tessarel::RAMB36));
    onKept.setPortAReadBitWidth(36);
    onKept.setPortAClockFreq(100.0);
    onKept.setPortAWriteRate(0.0);
    EXPECT_EQ(onKept.getTotalPower(), totalFirstW);

    CapturedMessages messages;
    // A broken new version: the last good one (3000) keeps serving.
    write("{ \"format\": \"tessarel-device-data\", \"version\": 1, ");
    EXPECT_TRUE(env.setPartName("swap-1"));
    EXPECT_NE(diagnostics.text().find("swap.json' cannot be read again ("), std::string::npos)
        << diagnostics.text();
    EXPECT_NE(diagnostics.text().find("; its last good version serves"), std::string::npos);
    model.getTotalPower();
    EXPECT_DOUBLE_EQ(model.getPortAPower(), 3.0 * portFirstW);

    write(device(2000));
    EXPECT_TRUE(env.setPartName("swap-1"));
    std::filesystem::remove(file);
    messages.clear();
    EXPECT_FALSE(env.setPartName("swap-1"));
    EXPECT_EQ(messages.text(), "ERROR: creating the device handler. Incorrect part name swap-1.\n");
    EXPECT_EQ(model.getTotalPower(), 0.0);
    EXPECT_EQ(onKept.getTotalPower(), totalFirstW);

    TessarelDeviceDb::setSearchPath("");
    std::filesystem::remove_all(dir);
}

}  // namespace
