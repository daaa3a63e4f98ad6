// Reading every field of every row of a large device-data value through the
// device key: the cost must grow linearly with the number of rows (the value
// is cut into rows and fields once, not once per read).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "captable/PowerDeviceKey.h"
#include "devdata/DeviceRecord.h"

namespace {

constexpr int kFieldsPerRow = 9;  // a name and four read/write capacitance pairs

std::shared_ptr<const TessarelDeviceDb::DeviceRecord> deviceWithRows(int rows) {
    auto device = std::make_shared<TessarelDeviceDb::DeviceRecord>();
    device->origin = "bench";
    device->family = "corvane5";
    device->parts.push_back({"bench-1", "1"});
    std::string value;
    for (int row = 0; row < rows; ++row) {
        value += row == 0 ? "" : ":";
        value += "RAMB18_WRITE_FIRST_" + std::to_string(row);
        for (int field = 1; field < kFieldsPerRow; ++field) {
            value += "," + std::to_string(9000 + row % 1000 + field);
        }
    }
    TessarelDeviceDb::SectionRecord& section = device->sections["Power_Data"];
    section.name = "Power_Data";
    section.values.emplace("BRAM_DATA", std::move(value));
    return device;
}

void BM_ReadEveryFieldOfEveryRow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    DevicePart part(deviceWithRows(rows), 0);
    for (auto _ : state) {
        // A fresh key each time, so that cutting the value is measured too.
        const Power_DeviceKey key("Power_Data", part, 0, 1, 1, 1);
        const int rowCount = key.getKeyRowCount("BRAM_DATA", ':');
        std::size_t bytes = 0;
        for (int row = 0; row < rowCount; ++row) {
            for (int field = 0; field < kFieldsPerRow; ++field) {
                bytes += key.getKeyValue("BRAM_DATA", ':', static_cast<std::int16_t>(row), ',',
                                         static_cast<std::int16_t>(field))
                             .size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetComplexityN(rows);
    state.SetItemsProcessed(state.iterations() * rows * kFieldsPerRow);
}

// Rows are selected by a 16-bit index, so a value has at most 32767 readable rows.
BENCHMARK(BM_ReadEveryFieldOfEveryRow)->Arg(1024)->Arg(4096)->Arg(16384)->Complexity(benchmark::oN);

}  // namespace
