// The rules of the two sections that the library reads: "Power_Data" (the
// capacitance table in either layout, the ECC addends, the scaling factor)
// and "Power_Manager" (the Vccint range, per speed grade or for all parts).

#include "devdata/SectionChecks.h"

#include "devdata/DeviceLoader.h"
#include "tessarel/text/AsciiText.h"
#include "vocab/Vocabulary.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <set>

namespace TessarelDeviceDb {

namespace {

namespace keys = TessarelImpl::devkeys;

// "Power_Data/KEY" and "Power_Manager/KEY", where a problem stands.
std::string dataKey(std::string_view key) {
    return std::string(keys::kPowerDataSection) + "/" + std::string(key);
}
std::string managerKey(std::string_view key) {
    return std::string(keys::kPowerManagerSection) + "/" + std::string(key);
}

// Every key of "Power_Data" that the library reads.
bool isPowerDataKey(std::string_view key) {
    // Must name every key that the checks below look up, or checkPowerData would report a key as
    // unknown and check its value as well. ECC configurations without a name have no key and are
    // skipped.
    for (const char* name :
         {keys::kNumRows, keys::kWidths, keys::kData, keys::kNumCols, keys::kScalingFactor}) {
        if (key == name)
            return true;
    }
    for (const TessarelImpl::EccInfo& ecc : TessarelImpl::kEccConfigs) {
        if (ecc.name[0] != '\0' && key == ecc.name)
            return true;
    }
    return false;
}

// "_READ_FIRST, _WRITE_FIRST or _NO_CHANGE".
std::string suffixList() {
    std::vector<std::string> suffixes;
    for (const TessarelImpl::WriteModeInfo& writeMode : TessarelImpl::kWriteModes) {
        if (writeMode.suffix[0] != '\0')
            suffixes.push_back(writeMode.suffix);
    }
    std::string list;
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        // The last suffix is joined with " or ", those between with ", ". With three suffixes, i =
        // 1 adds ", " and i = 2 adds " or "; a single suffix gets no separator.
        list += i == 0 ? "" : i + 1 == suffixes.size() ? " or " : ", ";
        list += suffixes[i];
    }
    return list;
}

// The order matters: checkPowerManager uses index 0 as the minimum, 1 as the maximum and 2 as the
// default.
constexpr const char* kVccintKeys[] = {keys::kMinVccint, keys::kMaxVccint, keys::kDefaultVccint};

using TessarelText::split;

// Accepts one leading sign and then at least one digit, so "-5" and "+5" pass while "+" and "" do
// not. There is no limit on length, and callers that want no negative numbers must test for '-'
// themselves.
bool isWholeNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A number as the library reads it (the whole text), when it is finite.
std::optional<double> decimal(std::string_view text) {
    // from_chars does not accept a leading '+', so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached: for "1.0V" parsing stops at the 'V', and the text counts as no
    // number although 1.0 was read.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A number whose value the library reads as infinite or NaN ("inf", "nan",
// "1e999"): the whole text a number, but not a finite one.
bool isNonFiniteNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A text with anything after the number is no number at all, so it is left to the caller's
    // "not a number" case.
    if (text.empty() || end != text.data() + text.size())
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Beyond a double's range: infinite unless the exponent is negative.
        const std::size_t exponent = text.find_first_of("eE");
        // In "1e999" the character after the 'e' is '9', so the value is too large and the answer
        // is true. In "1e-999" it is '-', so the value is too small and the answer is false.
        return exponent == std::string_view::npos || exponent + 1 >= text.size() ||
               text[exponent + 1] != '-';
    }
    return ec == std::errc() && !std::isfinite(value);
}

// "1 field", "3 fields".
std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A configuration-mode name that a model can look up: one of the thirteen
// mode names, alone or with a write-mode suffix.
// One of the mode names exactly (the table is read directly: this library
// sits below the one that compiles the vocabulary's lookups).
bool isModeName(std::string_view name) {
    for (const TessarelImpl::ModeInfo& mode : TessarelImpl::kModes) {
        if (name == mode.name)
            return true;
    }
    return false;
}

bool isConfigModeName(std::string_view name) {
    if (isModeName(name))
        return true;
    for (const TessarelImpl::WriteModeInfo& writeMode : TessarelImpl::kWriteModes) {
        const std::string_view s(writeMode.suffix);
        // The name must be longer than the suffix, so "_NO_CHANGE" alone is no mode name. The
        // first suffix that matches decides the answer: what stands before it must be a mode name
        // exactly.
        if (!s.empty() && name.size() > s.size() && name.substr(name.size() - s.size()) == s) {
            return isModeName(name.substr(0, name.size() - s.size()));
        }
    }
    return false;
}

// Checks one section and sorts its findings into two lists: problems, for data that the library
// would not read as written, and warnings, for data that it reads but that is implausible. A
// finding does not stop the check, so one run reports as many as it can. checkPowerData needs
// nothing but the section's texts; checkPowerManager also needs m_speedGrades and m_partLabels
// filled in first.
class SectionChecker {
public:
    // Only references are kept, so both lists must outlive the checker. Findings are appended
    // after whatever the lists already hold.
    SectionChecker(std::vector<DeviceProblem>& problems, std::vector<DeviceProblem>& warnings)
        : m_problems(problems), m_warnings(warnings) {}

    void problem(std::string where, std::string message) {
        m_problems.push_back({std::move(where), std::move(message)});
    }
    // Data that the library reads as it stands but that no device has: the
    // estimates it gives are not to be trusted.
    void warning(std::string where, std::string message) {
        m_warnings.push_back({std::move(where), std::move(message)});
    }

    // A value the library reads as a number: a problem when it is none, a
    // warning when it is not finite or (with `positive`) not above 0.
    std::optional<double> number(const std::string& where, const std::string& text,
                                 const std::string& owner) {
        const std::optional<double> value = decimal(text);
        // There are three outcomes besides a good value: "abc" is a problem and gives nullopt,
        // "inf" is a warning and gives nullopt, and "-1" is a warning but is still returned as -1.
        if (!value) {
            if (isNonFiniteNumber(text))
                warning(where, owner + shownInProblem(text) + " is not a finite number");
            else
                problem(where, owner + shownInProblem(text) + " is not a number; it is read as 0");
        } else if (*value <= 0.0) {
            warning(where, owner + shownInProblem(text) + " is not above 0");
        }
        return value;
    }

    static const std::string* find(const std::map<std::string, std::string>& texts,
                                   const char* key) {
        // The pointer leads into the map itself, so it holds only while the map is left unchanged.
        const auto found = texts.find(key);
        return found == texts.end() ? nullptr : &found->second;
    }

    // A count key: a whole number, 0 or more; -1 when absent or not one.
    std::int64_t count(const std::map<std::string, std::string>& texts, const char* key,
                       bool required) {
        // The result -1 tells the caller that there is no count to compare with. A missing key is
        // reported only when `required`; a malformed one is reported in either case.
        const std::string where = dataKey(key);
        const std::string* text = find(texts, key);
        if (text == nullptr) {
            if (required)
                problem(where, "missing; it is read as 0");
            return -1;
        }
        // isWholeNumber lets a minus sign through, hence the second test. It runs first and
        // refuses empty text, which makes front() valid.
        if (!isWholeNumber(*text) || text->front() == '-') {
            problem(where, shownInProblem(*text) + " is not a whole number of 0 or more");
            return -1;
        }
        // Nine characters always fit, so stoll cannot overflow and throw; longer texts are not
        // converted and stand for 999999999.
        return text->size() > 9 ? 999999999 : std::stoll(*text);
    }

    // Reports unknown keys, compares the row count with the table, then hands the rows to the
    // check for the layout in use, and last checks the optional ECC and scaling keys. Only the
    // findings are kept; no parsed table is built.
    void checkPowerData(const std::map<std::string, std::string>& texts) {
        for (const auto& [key, text] : texts) {
            if (!isPowerDataKey(key))
                problem(dataKey(key), "unknown key; the library does not read it");
            (void)text;
        }
        const std::int64_t rows = count(texts, keys::kNumRows, true);
        const std::string* widths = find(texts, keys::kWidths);
        const std::string* data = find(texts, keys::kData);
        // These are views into the text held by `texts`, not copies. When the table is missing the
        // list stays empty, so the layout check still examines its other keys and simply visits no
        // rows.
        std::vector<std::string_view> dataRows;
        if (data == nullptr) {
            problem(dataKey(keys::kData), "missing: the table has no capacitances");
        } else {
            dataRows = split(*data, keys::kRowSep);
            // A negative `rows` means that the count was absent or malformed, which count() has
            // already reported; comparing would add a second, misleading problem.
            if (rows >= 0 && static_cast<std::int64_t>(dataRows.size()) != rows) {
                problem(dataKey(keys::kData), counted(dataRows.size(), "row") + ", but " +
                                                  std::string(keys::kNumRows) + " is " +
                                                  std::to_string(rows));
            }
        }
        // The presence of the widths key alone selects the layout, even when its text is empty.
        if (widths != nullptr) {
            checkListLayout(*widths, dataRows, texts);
        } else {
            checkLegacyLayout(dataRows, texts);
        }
        for (const TessarelImpl::EccInfo& ecc : TessarelImpl::kEccConfigs) {
            // The pointer is null both for a configuration without a name and for a key the
            // section does not have, so ECC keys are optional.
            if (const std::string* text = ecc.name[0] != '\0' ? find(texts, ecc.name) : nullptr)
                checkEcc(ecc.name, *text);
        }
        if (const std::string* factor = find(texts, keys::kScalingFactor))
            number(dataKey(keys::kScalingFactor), *factor, "");
    }

    // Checks the layout in which a row is a mode name followed by a read and a write capacitance
    // for each listed width. The widths are checked first, because their number decides how many
    // fields of a row are read.
    void checkListLayout(const std::string& widthsText,
                         const std::vector<std::string_view>& dataRows,
                         const std::map<std::string, std::string>& texts) {
        const std::string where = dataKey(keys::kWidths);
        if (find(texts, keys::kNumCols) != nullptr) {
            problem(dataKey(keys::kNumCols), "is read only in the legacy layout (without " +
                                                 std::string(keys::kWidths) + ")");
        }
        const std::vector<std::string_view> widthRows = split(widthsText, keys::kRowSep);
        if (widthRows.size() > 1)
            problem(where, std::string("only the first row is read; the text after '") +
                               keys::kRowSep + "' is ignored");
        // front() relies on split returning at least one element for any text, the empty one
        // included; the same holds for the rows below.
        std::vector<std::string_view> widths = split(widthRows.front(), keys::kFieldSep);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (widths[i].empty()) {
                problem(where,
                        "field " + std::to_string(i) + " is empty; no width after it is read");
                // Cutting the list here makes `pairs` count only the widths that are read: with
                // the fields 9, 18, empty, 72 it becomes 2. The loop must end at once, as its
                // later indexes no longer exist.
                widths.resize(i);
                break;
            }
            // Zero and negative numbers fail the "at least 1" test. Such a width is reported but
            // stays in the list, so it still takes up a pair of capacitances in every row.
            if (!isWholeNumber(widths[i]) || widths[i].front() == '-' ||
                decimal(widths[i]).value_or(0) < 1) {
                problem(where, "field " + std::to_string(i) + " " + shownInProblem(widths[i]) +
                                   " is not a width in bits");
            } else if (i > 0 && isWholeNumber(widths[i - 1]) &&
                       decimal(widths[i]).value_or(0) <= decimal(widths[i - 1]).value_or(0)) {
                // Equal widths are caught too: for 9, 18, 18 field 2 is warned about, since 18 <=
                // 18. A previous field that is not a whole number is skipped, having been reported
                // on its own.
                warning(where, "field " + std::to_string(i) + " " + shownInProblem(widths[i]) +
                                   " does not follow " + shownInProblem(widths[i - 1]) +
                                   ": widths are listed from narrowest to widest, each once");
            }
        }
        const std::size_t pairs = widths.size();
        // Maps a mode name to the latest row that used it.
        std::map<std::string, std::size_t> seen;
        for (std::size_t j = 0; j < dataRows.size(); ++j) {
            const std::vector<std::string_view> fields = split(dataRows[j], keys::kFieldSep);
            const std::string name(fields.front());
            const std::string rowWhere = dataKey(keys::kData);
            const std::string rowLabel =
                "row " + std::to_string(j) + (name.empty() ? "" : " (" + name + ")");
            if (name.empty()) {
                problem(rowWhere, rowLabel + ": no configuration-mode name");
            } else if (!isConfigModeName(name)) {
                problem(rowWhere, rowLabel + ": " + shownInProblem(name) +
                                      " is not a mode name, alone or with " + suffixList());
            }
            if (!name.empty()) {
                // emplace leaves an existing entry alone, so on a repeat `previous` still points
                // at the earlier row, as the message needs.
                const auto [previous, added] = seen.emplace(name, j);
                if (!added) {
                    problem(rowWhere, rowLabel + ": the name is also in row " +
                                          std::to_string(previous->second) +
                                          "; only the later row is kept");
                    // Moved on only after the message is built. If rows 1, 4 and 6 share a name,
                    // row 4 is reported against row 1 and row 6 against row 4.
                    previous->second = j;
                }
            }
            // The first field is the name. With 3 widths a complete row has 6 capacitance fields,
            // or 7 fields in all.
            const std::size_t caps = fields.size() - 1;
            if (caps % 2 != 0) {
                problem(rowWhere, rowLabel + ": " + counted(caps, "capacitance field") +
                                      ", an odd number: the last read capacitance has no write "
                                      "capacitance");
            }
            // Independent of the odd-number test above: with 3 widths, 7 capacitance fields give
            // both problems, the second one saying that only 6 are read.
            if (caps > 2 * pairs) {
                problem(rowWhere, rowLabel + ": " + counted(caps, "capacitance field") + ", but " +
                                      std::string(keys::kWidths) + " has " +
                                      counted(pairs, "width") + ", so only " +
                                      std::to_string(2 * pairs) + " are read");
            } else if (caps < 2 * pairs && caps % 2 == 0) {
                // Reached only for even numbers: with 3 widths, 4 fields are reported as
                // capacitances for 2 of the 3. An odd number such as 5 has already had its own
                // problem.
                problem(rowWhere,
                        rowLabel + ": read and write capacitances for " + std::to_string(caps / 2) +
                            " of the " + std::to_string(pairs) + " widths of " +
                            std::string(keys::kWidths) + "; the other widths find no capacitance");
            }
            // Starts at 1 to pass over the name and stops after the fields that belong to a width;
            // those beyond were covered by the count above and are not checked one by one.
            for (std::size_t k = 1; k < fields.size() && k <= 2 * pairs; ++k) {
                if (fields[k].empty()) {
                    problem(rowWhere, rowLabel + ": field " + std::to_string(k) +
                                          " is empty; the row's list ends before it");
                    // Nothing after an empty field is read, so checking further fields would
                    // report on data without effect.
                    break;
                }
                if (!isWholeNumber(fields[k])) {
                    problem(rowWhere, rowLabel + ": field " + std::to_string(k) + " " +
                                          shownInProblem(fields[k]) + " is not a whole number");
                } else if (fields[k].front() == '-' || decimal(fields[k]).value_or(0) == 0) {
                    // Zero and negative capacitances are valid whole numbers that the library
                    // reads as they stand, hence a warning and not a problem.
                    warning(rowWhere, rowLabel + ": field " + std::to_string(k) + " " +
                                          shownInProblem(fields[k]) +
                                          " is not a capacitance above 0");
                }
            }
        }
    }

    // Checks the layout without a widths key, where rows are plain numbers and the column count is
    // a key of its own. The first field is checked as a number like the others, since these rows
    // carry no mode name, and decimals such as "1.5" are accepted, unlike in the list layout.
    void checkLegacyLayout(const std::vector<std::string_view>& dataRows,
                           const std::map<std::string, std::string>& texts) {
        const std::int64_t cols = count(texts, keys::kNumCols, true);
        for (std::size_t j = 0; j < dataRows.size(); ++j) {
            const std::vector<std::string_view> fields = split(dataRows[j], keys::kFieldSep);
            const std::string rowLabel = "row " + std::to_string(j);
            // As with the rows, a negative count has been reported already and is not compared.
            if (cols >= 0 && static_cast<std::int64_t>(fields.size()) != cols) {
                problem(dataKey(keys::kData), rowLabel + ": " + counted(fields.size(), "field") +
                                                  ", but " + std::string(keys::kNumCols) + " is " +
                                                  std::to_string(cols));
            }
            for (std::size_t k = 0; k < fields.size(); ++k) {
                // decimal() also refuses values that are not finite, so "inf" is a problem here,
                // whereas number() only warns about it.
                if (!decimal(fields[k])) {
                    problem(dataKey(keys::kData), rowLabel + ": field " + std::to_string(k) + " " +
                                                      shownInProblem(fields[k]) +
                                                      " is not a number");
                }
            }
        }
    }

    // Expects a single row of two fields, the read addend and then the write addend. Signed values
    // pass, because isWholeNumber allows a leading '-' and no test for it follows.
    void checkEcc(const char* key, const std::string& text) {
        const std::string where = dataKey(key);
        const std::vector<std::string_view> rows = split(text, keys::kEccRowSep);
        if (rows.size() > 1)
            problem(where, std::string("only the first row is read; the text after '") +
                               keys::kEccRowSep + "' is ignored");
        const std::vector<std::string_view> fields = split(rows.front(), keys::kFieldSep);
        if (fields.size() != 2) {
            problem(where, counted(fields.size(), "field") +
                               " where a read and a write addend are expected");
        }
        // The limit of 2 keeps surplus fields out of the check; the wrong number of them has just
        // been reported.
        for (std::size_t k = 0; k < fields.size() && k < 2; ++k) {
            if (!isWholeNumber(fields[k])) {
                problem(where, "field " + std::to_string(k) + " " + shownInProblem(fields[k]) +
                                   " is not a whole number");
            }
        }
    }

    // Works in two passes: first over the keys present, to find unknown names and bad values, then
    // over the parts, to see which three values each part ends up with. A bad value is thus
    // reported once, however many parts share it.
    void checkPowerManager(const std::map<std::string, std::string>& texts) {
        // The empty prefix stands for the keys that apply to all parts. Being a set, it holds a
        // speed grade shared by several parts once.
        std::set<std::string> prefixes = {""};
        for (const std::string& grade : m_speedGrades)
            prefixes.insert(grade + "_");
        for (const auto& [key, text] : texts) {
            bool known = false;
            for (const std::string& prefix : prefixes) {
                for (const char* name : kVccintKeys)
                    known = known || key == prefix + name;
            }
            if (!known) {
                problem(managerKey(key), "no part reads this key (keys are " +
                                             std::string(keys::kMinVccint) + ", " +
                                             keys::kMaxVccint + " and " + keys::kDefaultVccint +
                                             ", alone or after a part's upper-case speed grade "
                                             "and '_')");
            } else {
                number(managerKey(key), text, "");
            }
        }
        for (std::size_t i = 0; i < m_speedGrades.size(); ++i) {
            std::optional<double> values[3];
            for (int k = 0; k < 3; ++k) {
                // The key with the part's speed grade wins over the bare one, and each of the
                // three is resolved separately. A part of grade "2L" may thus take its minimum
                // from a "2L_" key and its maximum from the common key.
                const std::string* text =
                    find(texts, (m_speedGrades[i] + "_" + kVccintKeys[k]).c_str());
                if (text == nullptr)
                    text = find(texts, kVccintKeys[k]);
                if (text == nullptr) {
                    // Reported under the bare key, as that one would serve every part that has no
                    // value of its own. Index 2 is the default voltage, whose fallback differs
                    // from that of the two limits.
                    problem(managerKey(kVccintKeys[k]), "part " + shownInProblem(m_partLabels[i]) +
                                                            " finds no value (the library takes " +
                                                            (k == 2 ? "1.0" : "0.0") + ")");
                } else {
                    // A text that is no finite number leaves the slot empty without a new report,
                    // since the first pass has already made one.
                    values[k] = decimal(*text);
                }
            }
            // Runs only when all three values were read. The limits themselves are allowed: with
            // 0.95 to 1.05 a default of 1.05 passes and 1.10 is reported. If the minimum exceeds
            // the maximum, no default can pass.
            if (values[0] && values[1] && values[2] &&
                !(*values[0] <= *values[2] && *values[2] <= *values[1])) {
                problem(keys::kPowerManagerSection, "part " + shownInProblem(m_partLabels[i]) +
                                                        ": " + std::string(keys::kDefaultVccint) +
                                                        " lies outside " + keys::kMinVccint + ".." +
                                                        keys::kMaxVccint);
            }
        }
    }

    std::vector<DeviceProblem>& m_problems;
    std::vector<DeviceProblem>& m_warnings;
    std::vector<std::string> m_speedGrades;  // upper case, per accepted part
    // Runs parallel to m_speedGrades: both are read at the same index, so this list must be at
    // least as long.
    std::vector<std::string> m_partLabels;
};

}  // namespace

// Cuts to 40 characters before escaping, so an escape such as \x01 is not split by this cut and
// the result can be longer than 40. A text of 45 characters shows its first 40 followed by "...",
// all within quotes.
std::string shownInProblem(std::string_view text) {
    std::string result = "'" + printableText(text.substr(0, 40));
    if (text.size() > 40)
        result += "...";
    return result + "'";
}

void checkPowerDataSection(const SectionTexts& texts, DeviceCheck& result) {
    // The speed grades stay empty here, as checkPowerData does not use them.
    SectionChecker(result.problems, result.warnings).checkPowerData(texts);
}

void checkPowerManagerSection(const SectionTexts& texts,
                              const std::vector<std::string>& speedGrades,
                              const std::vector<std::string>& partNames, DeviceCheck& result) {
    SectionChecker checker(result.problems, result.warnings);
    // Both lists must be in place before the check starts. They describe the same parts in the
    // same order; with no speed grades, only the bare keys are known and the pass over the parts
    // does nothing.
    checker.m_speedGrades = speedGrades;
    checker.m_partLabels = partNames;
    checker.checkPowerManager(texts);
}

}  // namespace TessarelDeviceDb
