// A row's inputs written back as design cells, for outputs that read back
// as the design they came from.

#include "FormatWriters.h"
#include "tessarel/design/Formatting.h"
#include "tessarel/design/Writers.h"

namespace TessarelDesign {

namespace {

// Every field but "width" and "instance" (a simulation's path, no input of
// the estimate), in the order of the column table, the row's part and its
// Vccint after its name.
template <typename Fn>
void forEachInputField(Fn&& fn) {
    // These three go out ahead of the loop, which then skips Part and Vccint so that neither comes
    // twice.
    fn(Field::Name);
    fn(Field::Part);
    fn(Field::Vccint);
    // Starting at 1 leaves out value 0, which has to be Name's; any other field at 0 would be lost
    // and Name sent twice.
    for (int i = 1; i < kFieldCount; ++i) {
        const Field field = static_cast<Field>(i);
        if (field != Field::Width && field != Field::Part && field != Field::Vccint &&
            field != Field::Instance)
            fn(field);
    }
}

// The value's text; false when the row does not give it.
bool appendValue(std::string& b, const BramRow& row, Field field, bool json) {
    const FieldInfo& info = fieldInfo(field);
    const auto text = [&](std::string_view value) {
        if (json) {
            appendJsonString(b, value);
        } else {
            appendCsvField(b, value);
        }
    };
    switch (info.kind) {
        case FieldKind::Text:
            text(row.name);
            return true;
        case FieldKind::Part:
            if (row.part.empty())
                return false;
            text(row.part);
            return true;
        case FieldKind::Vccint:
            // Only a choice of kind Volts carries a number to write back; any other kind counts as
            // not given.
            if (!row.vccint || row.vccint->kind != VccintChoice::Kind::Volts)
                return false;
            appendNumber(b, row.vccint->volts);
            return true;
        // forEachInputField leaves this field out, so the case only completes the switch.
        case FieldKind::Instance:
            return false;
        case FieldKind::Count:
            appendInteger(b, row.count);
            return true;
        case FieldKind::Mode:
            text(modeName(row.mode));
            return true;
        case FieldKind::Width:
            // `info.bits` points to an optional member of the row, so one case serves each field
            // of this kind; the real and write mode cases below work alike.
            if (!(row.*info.bits))
                return false;
            appendInteger(b, *(row.*info.bits));
            return true;
        case FieldKind::ClockMhz:
        case FieldKind::Fraction:
            if (!(row.*info.real))
                return false;
            appendNumber(b, *(row.*info.real));
            return true;
        case FieldKind::WriteMode:
            if (!(row.*info.writeMode))
                return false;
            text(writeModeName(*(row.*info.writeMode)));
            return true;
        case FieldKind::Ecc:
            if (!row.ecc)
                return false;
            text(eccName(*row.ecc));
            return true;
    }
    return false;
}

}  // namespace

// The list is built on the first call, from the same walk the writers use, and the same vector is
// returned from then on.
const std::vector<Field>& inputFields() {
    static const std::vector<Field> fields = [] {
        std::vector<Field> list;
        forEachInputField([&](Field field) { list.push_back(field); });
        return list;
    }();
    return fields;
}

// No line end is written here or in appendInputsCsv, so the caller can put further columns on the
// same line.
void appendInputsCsvHeader(std::string& b) {
    bool first = true;
    forEachInputField([&](Field field) {
        if (!first)
            b += ',';
        first = false;
        b += fieldInfo(field).name;
    });
}

void appendInputsCsv(std::string& b, const BramRow& row) {
    bool first = true;
    forEachInputField([&](Field field) {
        if (!first)
            b += ',';
        first = false;
        // The result is ignored on purpose: a value not given leaves an empty cell, and its comma
        // still keeps the later cells under their headers.
        appendValue(b, row, field, false);
    });
}

// Writes the members without the braces around them, which are the caller's to add.
void appendInputsJson(std::string& b, const BramRow& row) {
    bool first = true;
    forEachInputField([&](Field field) {
        // The key goes in before it is known whether a value follows. Without one the text is cut
        // back to this length, so a row with no part loses the whole `, "part": ` and the next
        // member follows the name directly.
        const std::size_t start = b.size();
        b += first ? "\"" : ", \"";
        b += fieldInfo(field).name;
        b += "\": ";
        if (appendValue(b, row, field, true)) {
            first = false;
        } else {
            b.resize(start);
        }
    });
}

}  // namespace TessarelDesign
