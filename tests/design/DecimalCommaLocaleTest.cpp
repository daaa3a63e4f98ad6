// The design library in a process whose locale has a decimal comma (as every
// desktop application sets one): designs read, powers shown and outputs
// written exactly as in the C locale.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "tessarel/Design.h"

namespace {

using namespace TessarelDesign;

// Sets a locale whose decimal point is a comma for the test's lifetime:
// de_DE.UTF-8 as scripts/setup generates it, else one made here with
// localedef. ok() is false, with the reason, when neither can be had.
class DecimalCommaLocale {
public:
    // Called with a null name, setlocale only reports the current locale. The text is copied
    // because later setlocale calls may overwrite it. An installed locale is tried first, and one
    // is generated only if that fails.
    DecimalCommaLocale() : m_saved(std::setlocale(LC_ALL, nullptr)) {
        if (use())
            return;
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tessarel-locale-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        m_dir = pattern;
        // The output directory must carry the locale's name, because that is how it is found below
        // LOCPATH. With -c, localedef writes its output even if it has warnings.
        const std::string command =
            "localedef -c -i de_DE -f UTF-8 " + m_dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", m_dir.c_str(), 1);
            // LOCPATH has to be set before this second try. The result is kept in m_ok, so it need
            // not be looked at here.
            use();
        }
    }
    // Puts the saved locale back first, then removes the directory the generated one was loaded
    // from.
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, m_saved.c_str());
        if (!m_dir.empty()) {
            ::unsetenv("LOCPATH");
            std::system(("rm -rf " + m_dir).c_str());
        }
    }
    // A copy would restore the locale and remove the directory a second time.
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool ok() const { return m_ok; }

private:
    // A locale of the right name is not enough; its decimal point must really be a comma. The
    // order matters, as localeconv describes the locale in force when it is called.
    bool use() {
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
               std::string(localeconv()->decimal_point) == ",";
        return m_ok;
    }

    std::string m_saved;
    // Stays empty unless a temporary directory was made, which tells the destructor whether there
    // is one to remove.
    std::string m_dir;
    bool m_ok = false;
};

// Gathers all output in memory and reports each write as successful.
struct TextTarget final : OutputTarget {
    bool write(std::string_view data) override {
        text.append(data.data(), data.size());
        return true;
    }
    std::string text;
};

// What the design code reads from a design and writes of it, as text.
std::string readAndWritten() {
    // The numbers come in several spellings, such as 1e2, .5 and 1.0. The comma separates fields
    // here, so it can never stand for a decimal point.
    const std::string design =
        "name,count,mode,width,clock_a_mhz,enable_a,write_rate_a,toggle\n"
        "a,2,RAMB36,36,156.25,0.75,0.5,0.125\n"
        "b,1,RAMB18,18,1e2,.5,0.25,1.0\n";
    struct Collect : DesignSink {
        bool onDesignInfo(const DesignInfo&) override { return true; }
        void onRow(std::int64_t position, const BramRow& row) override {
            text += std::to_string(position) + " " + row.name;
            for (const auto& value : {row.clockAMhz, row.enableA, row.writeRateA, row.toggle}) {
                text += ' ';
                // A field without a value is written as -1, so a number lost in reading changes
                // the text.
                appendNumber(text, value.value_or(-1.0));
            }
            text += '\n';
        }
        // Problems go into the same text as the rows, so a message seen in only one locale makes
        // the comparison fail.
        void onProblem(std::int64_t position, std::string_view message) override {
            text += std::to_string(position) + " problem " + std::string(message) + "\n";
        }
        std::string text;
    } sink;
    readDesignText(design, DesignFormat::Csv, sink);
    readDesignText(
        R"({"part": "p", "vccint": 0.85, "brams": [{"mode": "RAMB36", "clock_a_mhz": 156.25}]})",
        DesignFormat::Json, sink);
    std::string text = sink.text;
    // The values run from tiny to huge to exercise different forms of the power text; 0.0031234 W
    // is shown as 3.12 mW.
    for (const double watts : {0.0031234, 1.5e-5, 0.9996, 1234.5, 1e-15, 6.09e54})
        text += formatPower(watts) + "\n";
    appendNumber(text, 0.85);
    text += "\n";

    BatchHeader header;
    header.design = "d.csv";
    header.part = "p";
    header.family = "f";
    header.vccint = 0.85;
    RowResult row;
    row.position = 2;
    row.name = "a";
    row.count = 2;
    row.mode = Tessarel::RAMB36;
    row.estimated = true;
    // The first figure is the sum of the other three, 0.002 + 0.001 + 0.0001234, and the total
    // below is twice that for a count of 2.
    row.power = {0.0031234, 0.002, 0.001, 0.0001234};
    row.totalW = 0.0062468;
    row.vccint = 0.85;
    BatchSummary summary;
    summary.add(row);
    for (const OutputFormat format : {OutputFormat::Text, OutputFormat::Csv, OutputFormat::Json}) {
        TextTarget target;
        {
            // The writer lives in its own block, so it is gone before the text is taken from the
            // target, which outlives it.
            const auto writer = makeBatchWriter(format, target);
            writer->begin(header);
            writer->row(row, {});
            writer->end(summary);
        }
        text += target.text;
    }
    return text;
}

TEST(TessarelLocale, DesignsAndOutputAreTheSameInADecimalCommaLocale) {
    // The reference text is made before the locale changes. The two checks after it make sure it
    // holds real numbers, so that two equally empty texts could not pass.
    const std::string inC = readAndWritten();
    EXPECT_NE(inC.find("2 a 156.25 0.75 0.5 0.125\n"), std::string::npos) << inC;
    EXPECT_NE(inC.find("3.12 mW"), std::string::npos) << inC;
    std::string inGerman;
    {
        const DecimalCommaLocale locale;
        ASSERT_TRUE(locale.ok())
            << "no locale with a decimal comma: run scripts/setup (it generates de_DE.UTF-8)";
        char shown[16];
        // Without this proof that printf formatting now uses a comma, the comparison could pass
        // with no change of locale at all.
        std::snprintf(shown, sizeof shown, "%.2f", 3.12);
        ASSERT_STREQ(shown, "3,12");  // the locale is in force
        inGerman = readAndWritten();
    }
    EXPECT_EQ(inGerman, inC);
}

// A workbook written with a row's inputs, read back as a design: its
// numbers are those written, whatever locale was in force when it was made.
std::string workbookReadBack(const char* path) {
    RowResult row;
    row.position = 2;
    row.name = "a";
    row.count = 2;
    row.mode = Tessarel::RAMB36;
    row.estimated = true;
    row.part = "p";
    row.vccint = 0.85;
    row.totalW = 0.0062468;
    // The inputs are what the workbook is later read back from; the object must exist before its
    // fields are set.
    row.inputs = std::make_shared<BramRow>();
    row.inputs->name = "a";
    row.inputs->count = 2;
    row.inputs->mode = Tessarel::RAMB36;
    row.inputs->clockAMhz = 156.25;
    row.inputs->enableA = 0.75;
    row.inputs->vccint = VccintChoice{VccintChoice::Kind::Volts, 0.85};
    BatchSummary summary;
    summary.add(row);
    TextTarget target;
    {
        const auto writer = makeBatchWriter(OutputFormat::Xlsx, target, WriterOptions{true});
        writer->begin(BatchHeader{});
        writer->row(row, {});
        writer->end(summary);
        EXPECT_TRUE(writer->ok()) << writer->failure();
    }
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. Binary mode keeps the workbook's bytes unchanged.
    std::ofstream(path, std::ios::binary) << target.text;
    struct Collect : DesignSink {
        bool onDesignInfo(const DesignInfo&) override { return true; }
        void onRow(std::int64_t, const BramRow& read) override {
            appendNumber(text, read.clockAMhz.value_or(-1.0));
            text += ' ';
            appendNumber(text, read.enableA.value_or(-1.0));
            text += ' ';
            appendNumber(text, read.vccint ? read.vccint->volts : -1.0);
        }
        void onProblem(std::int64_t, std::string_view message) override {
            text += " problem " + std::string(message);
        }
        std::string text;
    } sink;
    const ReadResult read = readDesignFile(path, sink);
    // A workbook that cannot be read returns its error as the text, so the failed comparison shows
    // the cause.
    return read.usable ? sink.text : "unreadable: " + read.error;
}

TEST(TessarelLocale, AWorkbookWrittenInADecimalCommaLocaleHoldsTheNumbers) {
    char path[] = "/tmp/tessarel-locale-book-XXXXXX";
    // Creates the file and leaves it open; the descriptor is closed because the workbook is
    // written and read by path.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string inGerman;
    {
        const DecimalCommaLocale locale;
        ASSERT_TRUE(locale.ok())
            << "no locale with a decimal comma: run scripts/setup (it generates de_DE.UTF-8)";
        // Both the writing and the reading happen while the comma is in force; the result is
        // compared after the old locale is back.
        inGerman = workbookReadBack(path);
    }
    std::remove(path);
    EXPECT_EQ(inGerman, "156.25 0.75 0.85");
}

}  // namespace
