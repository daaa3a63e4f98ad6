// A value and a selection through the device database and the device key:
// row and field selection of any text with any separators and indices,
// speed-grade qualifiers, aliases and the integer reader. The selection of
// a plain value is checked against a straightforward reference.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "captable/PowerDeviceKey.h"
#include "tessarel/DeviceDatabase.h"

namespace {

using nlohmann::json;

// Field `fieldIndex` of row `rowIndex` of `value`, rows cut at every
// `rowSep` and fields at every `fieldSep`; "" past the end.
std::string referenceSelection(const std::string& value, char rowSep, int rowIndex, char fieldSep,
                               int fieldIndex) {
    auto piece = [](const std::string& text, char sep, int index) {
        std::size_t begin = 0;
        for (int i = 0; i < index; ++i) {
            const std::size_t next = text.find(sep, begin);
            if (next == std::string::npos)
                return std::string();
            begin = next + 1;
        }
        const std::size_t end = text.find(sep, begin);
        return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    };
    // A row past the last is empty, and so is every field of it.
    std::size_t rows = 1;
    for (char c : value)
        rows += c == rowSep ? 1 : 0;
    if (static_cast<std::size_t>(rowIndex) >= rows)
        return std::string();
    return piece(piece(value, rowSep, rowIndex), fieldSep, fieldIndex);
}

std::string jsonText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TessarelImpl::fuzz::quietStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TessarelImpl::fuzz::InputReader input(data, size);
    const char rowSep = input.number<char>();
    const std::int16_t rowIndex = input.number<std::int16_t>();
    const char fieldSep = input.number<char>();
    const std::int16_t fieldIndex = input.number<std::int16_t>();
    const int qualifierCount = input.numberIn(-1, 4);
    const bool keyIsBramData = input.flag();
    const bool asNumber = input.flag();
    std::vector<std::string> qualifiers;
    for (int i = 0; i < qualifierCount; ++i)
        qualifiers.push_back(input.text(12));
    const std::string aliasKey = input.text(12);
    const std::string aliasTarget = input.text(12);
    std::string keyName = keyIsBramData ? std::string("BRAM_DATA") : input.text(24);
    // Key names are looked up as C texts: keep them printable ASCII, so that
    // the name looked up is the name stored.
    for (char& c : keyName) {
        if (c < 0x20 || c > 0x7e)
            c = '_';
    }
    const std::string qualifiedValue = input.text(256);
    const std::string value = input.rest();

    // The section holds the value under its name, under the first
    // qualifier's name, and under the alias target.
    json section = json::object();
    if (asNumber) {
        section[keyName] = json::parse(value, nullptr, false);
        if (!section[keyName].is_number())
            section[keyName] = value;
    } else {
        section[keyName] = value;
    }
    if (!qualifiers.empty())
        section[qualifiers[0] + "_" + keyName] = qualifiedValue;
    section[aliasTarget] = qualifiedValue;
    const std::string text =
        TessarelImpl::fuzz::deviceText("\"corvane5\"", jsonText(section), "{}");

    TessarelDeviceDb::clearDeviceTexts();
    if (!TessarelDeviceDb::addDeviceText(text, "fuzz-input", nullptr))
        return 0;
    const std::unique_ptr<DevicePart> part = DevicePart::open("FZ-PART");
    TessarelImpl::fuzz::check(part != nullptr, "an added part opens by its name in upper case");

    // The stored text, as the JSON reader decoded it.
    const json decoded = json::parse(jsonText(section));
    const json stored = decoded.at(keyName);
    // The database keeps a text up to its first NUL, as a C text reads.
    std::string storedText = stored.is_string() ? stored.get<std::string>() : std::string();
    storedText.resize(std::min(storedText.size(), storedText.find('\0')));

    {
        DeviceDataKey plain("Power_Data", *part, 1, 1, 1);
        plain.location();
        const std::string whole = plain.lookupValue(keyName.c_str(), '\0', 0, '\0', 0);
        TessarelImpl::fuzz::check(!stored.is_string() || whole == storedText,
                                  "the whole value is the stored text");
        const std::string selected =
            plain.lookupValue(keyName.c_str(), rowSep, rowIndex, fieldSep, fieldIndex);
        if (stored.is_string() && rowSep != '\0' && fieldSep != '\0' && rowIndex >= 0 &&
            fieldIndex >= 0) {
            TessarelImpl::fuzz::check(
                selected == referenceSelection(storedText, rowSep, rowIndex, fieldSep, fieldIndex),
                "the selection is the field of the row");
        }
        plain.countRows(keyName.c_str(), rowSep);
        const std::string rowSepText(1, rowSep);
        const std::string fieldSepText(1, fieldSep);
        plain.toInt32(whole.c_str(), nullptr, 0, nullptr, 0);
        plain.toInt32(whole.c_str(), rowSepText.c_str(), rowIndex, fieldSepText.c_str(),
                      fieldIndex);
        plain.resolveText(aliasTarget.c_str(), rowSep, rowIndex, fieldSep, fieldIndex);
    }

    Power_DeviceKey key("Power_Data", *part, qualifierCount, 1, 1, 1);
    for (int i = -1; i <= static_cast<int>(qualifiers.size()); ++i) {
        // The slots below 0 and past the last must be ignored.
        const std::size_t slot = static_cast<std::size_t>(i < 0 ? 0 : i);
        key.setQualifier(i, slot < qualifiers.size() ? qualifiers[slot].c_str() : "X");
    }
    std::vector<char> name(keyName.begin(), keyName.end());
    name.push_back('\0');
    key.getKeyValue(name.data(), rowSep, rowIndex, fieldSep, fieldIndex);
    key.getKeyInt(name.data());
    key.getKeyRowCount(name.data(), rowSep);

    key.addAlias(aliasKey.c_str(), aliasTarget.c_str());
    key.addAlias(keyName.c_str(), aliasTarget.c_str());
    TessarelImpl::fuzz::check(key.findAlias(keyName.c_str()) != nullptr, "an added alias is found");
    const std::string viaAlias =
        key.getKeyValue(name.data(), rowSep, rowIndex, fieldSep, fieldIndex);
    const std::string target =
        key.resolveText(aliasTarget.c_str(), rowSep, rowIndex, fieldSep, fieldIndex);
    TessarelImpl::fuzz::check(keyName != name.data() || viaAlias == target,
                              "an alias reads its target");
    const std::string sep1(1, rowSep);
    const std::string sep2(1, fieldSep);
    key.getKeyInt(name.data(), sep1.c_str(), rowIndex, sep2.c_str(), fieldIndex);
    key.removeAlias(keyName.c_str());
    key.removeAlias(aliasKey.c_str());
    TessarelImpl::fuzz::check(key.aliases().empty(), "removed aliases are gone");
    key.setQualifierCount(qualifierCount);
    key.getKeyValue(name.data(), rowSep, rowIndex, fieldSep, fieldIndex);

    TessarelDeviceDb::clearDeviceTexts();
    return 0;
}
