// Reading device-data documents: what a value's text is, and why a document
// is refused.

#include <gtest/gtest.h>

#include <string>

#include "DevDataFixture.h"
#include "devdata/DeviceLoader.h"

namespace TessarelImpl::test {
namespace {

using TessarelDeviceDb::loadDeviceText;

// The error of a document, "" when it loads.
std::string errorOf(const std::string& json) { return loadDeviceText(json, "t.json").error; }

// The text of key K of section Power_Data when written as `literal`.
std::string valueOf(const std::string& literal) {
    // The literal goes in as raw JSON, so a string case must bring its own quotes: `2` is a number
    // here and `"2"` a string.
    const auto result =
        loadDeviceText(deviceDocument("tp-1", R"({"K": )" + literal + "}"), "t.json");
    EXPECT_EQ(result.error, "") << literal;
    // EXPECT_EQ lets the function go on after a mismatch, so a refused document needs this return
    // before the record is dereferenced. The marker then shows up in the caller's comparison as
    // well.
    if (result.record == nullptr) {
        return "<refused>";
    }
    return result.record->sections.at("Power_Data").values.at("K");
}

TEST(DeviceLoader, ReadsTheDocument) {
    // Fields the format does not define are passed over at both levels: the nested `comment` of
    // the document and the `note` of a part. An empty speed grade is accepted, while
    // RefusedDocuments shows that an empty part name is not.
    const auto result = loadDeviceText(R"({
        "format": "tessarel-device-data", "version": 1, "device": "cv5m40", "family": "corvane5",
        "comment": ["ignored", {"deep": true}],
        "parts": [{"name": "cv5m40-1", "speedGrade": "1", "note": 1}, {"name": "cv5m40-x", "speedGrade": ""}],
        "sections": {"Power_Data": {"A": "1"}, "Power_Manager": {}}})",
                                       "where.json");
    // This has to be an ASSERT: a refused document would leave no record to dereference on the
    // next line.
    ASSERT_EQ(result.error, "");
    const auto& device = *result.record;
    EXPECT_EQ(device.origin, "where.json");
    EXPECT_EQ(device.device, "cv5m40");
    EXPECT_EQ(device.family, "corvane5");
    // The size is asserted before the parts are indexed, so a short list fails the test instead of
    // reading past its end.
    ASSERT_EQ(device.parts.size(), 2u);
    EXPECT_EQ(device.parts[0].name, "cv5m40-1");
    EXPECT_EQ(device.parts[0].speedGrade, "1");
    EXPECT_EQ(device.parts[1].speedGrade, "");
    EXPECT_EQ(device.sections.size(), 2u);
    EXPECT_EQ(device.sections.at("Power_Data").values.at("A"), "1");
    EXPECT_TRUE(device.sections.at("Power_Manager").values.empty());
}

TEST(DeviceLoader, ValueTexts) {
    const struct {
        const char* literal;
        const char* text;
    } cases[] = {
        {R"("  as , it: stands ")", "  as , it: stands "},
        {R"("%n%s%x")", "%n%s%x"},
        {R"("")", ""},
        {R"("cut\u0000here")", "cut"},  // a text ends at its first NUL
        {R"("\u00e9")", "\xc3\xa9"},
        {"2", "2"},
        {"-7", "-7"},
        {"0", "0"},
        {"-0", "0"},
        {"18446744073709551615", "18446744073709551615"},
        {"123456789012345678901234567890",
         "123456789012345678901234567890"},  // integers as written
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"1.0", "1"},  // other numbers: the shortest text that reads back the same
        {"0.1", "0.1"},
        {"2.5E3", "2500"},
        {"1.5e300", "1.5e+300"},
        {"1e-7", "1e-07"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e-999", "0"},  // underflows to zero, which reads back as itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueOf(c.literal), c.text) << c.literal;
    }
}

TEST(DeviceLoader, ValuesOtherThanTextsAndNumbersAreRefused) {
    // `kind` is the wording with its article, as it stands in the middle of the expected message.
    const struct {
        const char* literal;
        const char* kind;
    } cases[] = {
        {"true", "a boolean"}, {"null", "null"}, {"[1]", "an array"}, {R"({"a": 1})", "an object"}};
    for (const auto& c : cases) {
        // A good key comes before the bad one, so the message has to name the key at fault and not
        // just the first of the section. One bad value refuses the whole document.
        EXPECT_EQ(errorOf(deviceDocument(
                      "tp-1", std::string(R"({"OK": "1", "BRAM_DATA": )") + c.literal + "}")),
                  std::string("key 'BRAM_DATA' in section 'Power_Data' is ") + c.kind +
                      ", not a string or a number");
    }
}

TEST(DeviceLoader, RefusedDocuments) {
    // The pieces leave the object open: `head` ends in a comma and `okRest` has no closing brace.
    // A case can therefore drop, replace or repeat a single field while the rest stays valid, and
    // the error can come from that field alone.
    const std::string head = R"({"format": "tessarel-device-data", "version": 1, )";
    const std::string okParts = R"("parts": [{"name": "p", "speedGrade": "1"}])";
    const std::string okRest =
        R"("device": "d", "family": "f", )" + okParts + R"(, "sections": {})";
    // Messages are compared in full, positions included. In the trailing-text case the closing
    // brace is column 56 and `trailing` starts at column 58; `tr` could still begin `true`, so the
    // error falls on the `a` in column 60. For 1e999 the number fills columns 149 to 153, and its
    // last character is the one reported. Version 1.0 is refused although it equals 1, and the
    // message quotes it as written.
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {"[1, 2]", "the top level is not a JSON object"},
        {"\"text\"", "the top level is not a JSON object"},
        {R"({"version": 1})", "missing field 'format'"},
        {R"({"format": 3, "version": 1})", "field 'format' is a number, not a string"},
        {R"({"format": "other-data", "version": 1})",
         "field 'format' is 'other-data', not 'tessarel-device-data'"},
        {R"({"format": "tessarel-device-data"})", "missing field 'version'"},
        {R"({"format": "tessarel-device-data", "version": "1"})",
         "field 'version' is a string, not a number"},
        {R"({"format": "tessarel-device-data", "version": 2})",
         "unsupported version 2 (this reader knows version 1)"},
        {R"({"format": "tessarel-device-data", "version": 1.0})",
         "unsupported version 1.0 (this reader knows version 1)"},
        // A wrong version explains the rest of the document, so it is named first.
        {R"({"sections": {"S": {"K": true}}, "format": "tessarel-device-data", "version": 7})",
         "unsupported version 7 (this reader knows version 1)"},
        {head + R"("family": "f", )" + okParts + R"(, "sections": {}})", "missing field 'device'"},
        {head + R"("device": "d", )" + okParts + R"(, "sections": {}})", "missing field 'family'"},
        {head + R"("device": "d", "family": "", )" + okParts + R"(, "sections": {}})",
         "field 'family' is empty"},
        {head + R"("device": "d", "family": 5, )" + okParts + R"(, "sections": {}})",
         "field 'family' is a number, not a string"},
        {head + R"("device": "d", "family": "f", "sections": {}})", "missing field 'parts'"},
        {head + R"("device": "d", "family": "f", "parts": [], "sections": {}})",
         "field 'parts' is empty"},
        {head + R"("device": "d", "family": "f", "parts": {}, "sections": {}})",
         "field 'parts' is an object, not an array"},
        {head + R"("device": "d", "family": "f", "parts": ["p"], "sections": {}})",
         "parts[0] is a string, not an object"},
        {head +
             R"("device": "d", "family": "f", "parts": [{"name": "p", "speedGrade": "1"}, {"speedGrade": "1"}], "sections": {}})",
         "parts[1] has no field 'name'"},
        {head +
             R"("device": "d", "family": "f", "parts": [{"name": "", "speedGrade": "1"}], "sections": {}})",
         "parts[0] field 'name' is empty"},
        {head +
             R"("device": "d", "family": "f", "parts": [{"name": "p\u0000q", "speedGrade": "1"}], "sections": {}})",
         "parts[0] field 'name' contains a NUL character"},
        {head + R"("device": "d", "family": "f", "parts": [{"name": "p"}], "sections": {}})",
         "parts[0] has no field 'speedGrade'"},
        {head +
             R"("device": "d", "family": "f", "parts": [{"name": "p", "speedGrade": 1}], "sections": {}})",
         "parts[0] field 'speedGrade' is a number, not a string"},
        {head + R"("device": "d", "family": "f", )" + okParts + "}", "missing field 'sections'"},
        {head + R"("device": "d", "family": "f", )" + okParts + R"(, "sections": []})",
         "field 'sections' is an array, not an object"},
        {head + R"("device": "d", "family": "f", )" + okParts + R"(, "sections": {"S": "x"}})",
         "section 'S' is a string, not an object"},
        {head + R"("device": "d", "family": "f", )" + okParts +
             R"(, "sections": {"S": {}, "S": {}}})",
         "section 'S' appears twice"},
        {head + R"("device": "d", "family": "f", )" + okParts +
             R"(, "sections": {"S": {"K": 1, "K": 2}}})",
         "key 'K' in section 'S' appears twice"},
        {head + R"("device": "d", "family": "f", )" + okParts +
             R"(, "sections": {"S": {"K\u0000": 1}}})",
         "key 'K\\x00' in section 'S' contains a NUL character in its name"},
        {head + okRest + R"(, "family": "g"})", "field 'family' appears twice"},
        // Names from the file never break the message's line.
        {head + R"("device": "d", "family": "f", )" + okParts +
             R"(, "sections": {"S": {"bad\nkey": false}}})",
         "key 'bad\\x0akey' in section 'S' is a boolean, not a string or a number"},
        {"{\n  \"format\": \"tessarel-device-data\",\n  \"version\": 1,\n  oops\n}",
         "JSON syntax error at line 4, column 3: syntax error while parsing object key - invalid "
         "literal; last read: '1,<U+000A>  o'; expected string literal"},
        {head + R"("device": "d", "family": "f", )" + okParts +
             R"(, "sections": {"S": {"K": 1e999}}})",
         "number out of range at line 1, column 153 (section 'S', key 'K'): '1e999'"},
        {R"({"format": "tessarel-device-data", "version": 1, "x": 1} trailing)",
         "JSON syntax error at line 1, column 60: syntax error while parsing value - invalid "
         "literal; last read: '1} tra'; expected end of input"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.json), c.error) << c.json;
    }
}

TEST(DeviceLoader, DeepNestingIsRefusedWithoutRecursing) {
    // The brackets are never closed, so getting the depth message and not a syntax error at the
    // end of the text shows that reading stops at the limit. A reader that called itself once per
    // level could exhaust the stack at 100000 levels.
    const std::string deep(100000, '[');
    EXPECT_EQ(errorOf(R"({"format": "tessarel-device-data", "version": 1, "x": )" + deep),
              "values are nested deeper than 64 levels");
    // The same nesting inside a section value: the message now also says where it was, which the
    // unknown field `x` above does not get.
    EXPECT_EQ(errorOf(deviceDocument("tp-1", R"({"K": )" + deep)),
              "values are nested deeper than 64 levels (section 'Power_Data', key 'K')");
    // Nesting within the limit is only ignored where the format allows it.
    std::string ok;
    // 60 arrays inside the document's own object make 61 levels, below the limit of 64.
    for (int i = 0; i < 60; ++i)
        ok += "[";
    for (int i = 0; i < 60; ++i)
        ok += "]";
    const std::string document = deviceDocument("tp-1");
    // Dropping the last character removes the brace that closes the document, so `extra` becomes
    // one more top-level field and the added brace closes it again.
    EXPECT_EQ(errorOf(document.substr(0, document.size() - 1) + R"(, "extra": )" + ok + "}"), "");
}

TEST(DeviceLoader, LargeTexts) {
    // The same 4194304 digits are used twice: in quotes they are a text and must come back whole,
    // without quotes they are a number.
    const std::string megabytes(4 * 1024 * 1024, '7');
    EXPECT_EQ(valueOf("\"" + megabytes + "\""), megabytes);
    // An integer of four million digits is beyond every range: refused, and
    // the message stays short.
    const std::string error = errorOf(deviceDocument("tp-1", R"({"K": )" + megabytes + "}"));
    // rfind with position 0 tests for a prefix and looks nowhere else in the string. The failure
    // output is cut to 200 characters so that a wrong message cannot flood the log with digits.
    EXPECT_EQ(error.rfind("number out of range at line 1", 0), 0u) << error.substr(0, 200);
    // The bound proves that the number is shortened when quoted: in full it would add four million
    // characters.
    EXPECT_LT(error.size(), 300u);

    // One byte over the limit. Spaces alone are no JSON document either, so the size message shows
    // that the length is checked before the syntax.
    const std::string tooLarge(TessarelDeviceDb::kMaxDeviceTextBytes + 1, ' ');
    EXPECT_EQ(errorOf(tooLarge), "larger than 64 MiB, the limit for device data");
}

}  // namespace
}  // namespace TessarelImpl::test
