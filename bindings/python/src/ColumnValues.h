#pragma once

// One column of estimate_many's rows, converted once while the interpreter
// is held and then read without it, row after row, on the run's threads.
// A numeric array is read where numpy keeps it; any other column becomes
// one small index per cell into the column's distinct values, each text
// parsed once, as the design library reads that field's text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "HostApi.h"

namespace TessarelImpl::python {

// One distinct value of a column that is not a numeric array.
struct ColumnEntry {
    enum Kind : std::uint8_t { Omitted, Number, Integer, Parsed, Refused } kind = Omitted;
    double number = 0.0;     // Number, Integer
    std::uint32_t slot = 0;  // Parsed: in Column::parsed; Refused: in Column::refusals
};

struct Column {
    std::string name;  // as given
    design::Field field = design::Field::Name;
    // The column's storage: a numeric array, its objects.
    pybind11::object kept;
    // A numeric array: its numbers (NaN leaves a cell out).
    const double* numbers = nullptr;
    bool integers = false;  // the numbers came from an integer array
    // Cells of Python objects, or fixed-width numpy texts of `itemBytes`
    // each, until readObjectCells() sorts them out.
    PyObject* const* objects = nullptr;
    const char* fixedTexts = nullptr;
    std::size_t itemBytes = 0;
    // Any other column: each cell's entry.
    std::vector<std::uint32_t> cells;
    std::vector<ColumnEntry> entries;
    std::vector<design::BramRow> parsed;  // each accepted text, as the field fills a row
    std::vector<std::string> refusals;    // the design library's words, or the type's

    // The value of cell `row` into `target`; false with `error` when the
    // design library refuses it.
    bool apply(std::size_t row, design::BramRow& target, std::string& error) const {
        if (numbers != nullptr) {
            const double number = numbers[row];
            if (std::isnan(number))
                return true;
            return design::setFieldFromNumber(target, field, number, integers, error);
        }
        const ColumnEntry& entry = entries[cells[row]];
        switch (entry.kind) {
            case ColumnEntry::Omitted:
                return true;
            case ColumnEntry::Number:
                return design::setFieldFromNumber(target, field, entry.number, false, error);
            case ColumnEntry::Integer:
                return design::setFieldFromNumber(target, field, entry.number, true, error);
            case ColumnEntry::Parsed:
                design::copyField(parsed[entry.slot], target, field);
                return true;
            case ColumnEntry::Refused:
                error = refusals[entry.slot];
                return false;
        }
        return true;
    }

    bool given(std::size_t row) const {
        if (numbers != nullptr)
            return !std::isnan(numbers[row]);
        return entries[cells[row]].kind != ColumnEntry::Omitted;
    }
};

// The values of column `name` as a sequence of one value per row: a list,
// a tuple, a 1-dimensional numpy array of numbers or texts (pandas' arrays
// and Series by their to_numpy()). TypeError or ValueError, naming the
// column, for anything else.
pybind11::object columnValues(const std::string& name, const pybind11::handle& values);

// The column `values` (from columnValues(), one value per row) of the
// design field `field`, converted; one of Python objects or numpy texts is
// converted by readObjectCells().
Column readColumn(std::string name, design::Field field, const pybind11::handle& values);

// The cells of the columns of Python objects and numpy texts sorted out:
// each object and text looked at once, however many cells hold it; the cells
// of several columns indexed on up to `threads` threads at once, while the
// caller holds the interpreter.
void readObjectCells(std::vector<Column>& columns, std::size_t rowCount, int threads);

}  // namespace TessarelImpl::python
