// getTotalPower() of a bound, valid BRAM model next to the same arithmetic
// with the capacitances already resolved, in the same run. Goals: with
// unchanged inputs the model costs at most four times the bare arithmetic;
// after a single change (clock, width, write mode, ECC, mode, a new binding)
// the setter and the calculation together cost at most twice the unchanged
// calculation. Compare the medians of
//   bench_model_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

// A corvane5 part with the four configuration modes of RAMB18 and RAMB36
// and two ECC entries, in the shape of the bundled device data.
const char kDeviceJson[] = R"({
  "format": "tessarel-device-data", "version": 1, "device": "benchdev", "family": "corvane5",
  "parts": [{"name": "bench-part", "speedGrade": "2"}],
  "sections": {
    "Power_Data": {
      "NUM_BRAM_DATA_ROWS": "6",
      "BRAM_WIDTHS": "1,2,4,9,18,36",
      "BRAM_DATA": "RAMB18_READ_FIRST,10,20,11,21,12,22,13,23,14,24,15,25:RAMB18_WRITE_FIRST,30,40,31,41,32,42,33,43,34,44,35,45:RAMB18_NO_CHANGE,50,60,51,61,52,62,53,63,54,64,55,65:RAMB36_READ_FIRST,70,80,71,81,72,82,73,83,74,84,75,85:RAMB36_WRITE_FIRST,90,99,91,98,92,97,93,96,94,95,95,94:FIFO36,100,110,101,111,102,112,103,113,104,114,105,115",
      "BRAM_ECC": "5,7", "BRAM_ECC_ENC": "11,13", "BRAM_SCALING_FACTOR": "1.25"
    },
    "Power_Manager": {"MIN_VCCINT": "0.95", "MAX_VCCINT": "1.05", "DEFAULT_VCCINT": "1.0"}
  }
})";

// The part, an environment on it and a model bound to it in RAMB36 with
// WRITE_FIRST on port A, READ_FIRST on port B and ECC.
struct BoundModel {
    BoundModel() {
        std::string error;
        if (!TessarelDeviceDb::addDeviceText(kDeviceJson, "bench-device", &error) ||
            !env.setPartName("bench-part")) {
            std::fprintf(stderr, "benchmark part not loaded: %s\n", error.c_str());
            std::abort();
        }
        model.setPowerEnv(&env);
        model.setBramParameters({18, 9, 36, 18, 0.3, 200.0, 150.0, 0.9, 0.8, 0.3, 0.2,
                                 Tessarel::RAMB36, Tessarel::BRAM_ECC_ENC, Tessarel::WRITE_FIRST,
                                 Tessarel::READ_FIRST});
    }
    ~BoundModel() { TessarelDeviceDb::clearDeviceTexts(); }

    PowerEnvImp env;
    PowerBram_ModelImp model;
};

void BM_TotalPower(benchmark::State& state) {
    BoundModel bound;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bound.model.getTotalPower());
    }
}
BENCHMARK(BM_TotalPower);

// Each iteration changes one input between two values that both resolve
// without a message, then calculates.
template <typename Change>
void runAfterChange(benchmark::State& state, Change change) {
    BoundModel bound;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        change(bound, flip);
        benchmark::DoNotOptimize(bound.model.getTotalPower());
    }
}

void BM_TotalPowerAfterClockChange(benchmark::State& state) {
    runAfterChange(state, [](BoundModel& bound, bool flip) {
        bound.model.setPortAClockFreq(flip ? 250.0 : 200.0);
    });
}
BENCHMARK(BM_TotalPowerAfterClockChange);

void BM_TotalPowerAfterWidthChange(benchmark::State& state) {
    runAfterChange(state, [](BoundModel& bound, bool flip) {
        bound.model.setPortAReadBitWidth(flip ? 36 : 18);
    });
}
BENCHMARK(BM_TotalPowerAfterWidthChange);

void BM_TotalPowerAfterWriteModeChange(benchmark::State& state) {
    runAfterChange(state, [](BoundModel& bound, bool flip) {
        bound.model.setPortAWriteMode(flip ? Tessarel::READ_FIRST : Tessarel::WRITE_FIRST);
    });
}
BENCHMARK(BM_TotalPowerAfterWriteModeChange);

void BM_TotalPowerAfterEccChange(benchmark::State& state) {
    runAfterChange(state, [](BoundModel& bound, bool flip) {
        bound.model.setBramEccConfigMode(flip ? Tessarel::BRAM_ECC : Tessarel::BRAM_ECC_ENC);
    });
}
BENCHMARK(BM_TotalPowerAfterEccChange);

void BM_TotalPowerAfterModeChange(benchmark::State& state) {
    runAfterChange(state, [](BoundModel& bound, bool flip) {
        bound.model.setBramMode(flip ? Tessarel::RAMB18 : Tessarel::RAMB36);
    });
}
BENCHMARK(BM_TotalPowerAfterModeChange);

// A new binding resets the parameters; the calculation after it resolves
// everything again.
void BM_TotalPowerAfterRebinding(benchmark::State& state) {
    runAfterChange(state, [](BoundModel& bound, bool) { bound.model.setPowerEnv(&bound.env); });
}
BENCHMARK(BM_TotalPowerAfterRebinding);

// The inputs of the bare arithmetic: what the model resolves from the table
// (capacitances with their ECC addends, the scaling factor) and its own
// parameters.
struct ResolvedInputs {
    int readSumA, writeSumA, readSumB, writeSumB;
    double scaling, vccintV, toggleRate;
    double clockAMhz, clockBMhz, enableA, enableB, writeRateA, writeRateB;
    int readWidthA, readWidthB;
};

double portCurrentMa(int readSum, int writeSum, double s, double k, double v, double e, double f,
                     double w) {
    return ((1 - w) * (readSum * s) + (writeSum * s) * w) * ((((v * k) * e) * f) * 0.000001);
}

// The model's formulas for a two-port corvane5 mode, nothing looked up.
double bareTotalW(const ResolvedInputs& in) {
    double k = std::log(in.toggleRate + 1) * 0.33 + 0.85;
    if (k > 1.0) {
        k = 1.0;
    }
    const double iA = portCurrentMa(in.readSumA, in.writeSumA, in.scaling, k, in.vccintV,
                                    in.enableA, in.clockAMhz, in.writeRateA);
    const double iB = portCurrentMa(in.readSumB, in.writeSumB, in.scaling, k, in.vccintV,
                                    in.enableB, in.clockBMhz, in.writeRateB);
    const double portAW = (iA * in.vccintV) / 1000;
    const double portBW = (iB * in.vccintV) / 1000;
    const double routingMw =
        ((static_cast<double>(in.readWidthA + 8) * in.clockAMhz) * in.enableA +
         (static_cast<double>(in.readWidthB + 8) * in.clockBMhz) * in.enableB) *
        in.toggleRate * 0.00018;
    return (portBW + portAW) + (routingMw * in.vccintV) / 1000;
}

// RAMB36_WRITE_FIRST at 18 / 9 bits for port A, RAMB36_READ_FIRST at
// 36 / 18 bits for port B, BRAM_ECC_ENC 11 / 13: what BoundModel resolves.
const ResolvedInputs kResolved{94 + 11, 96 + 13, 75 + 11, 84 + 13, 1.25, 1.0, 0.3, 200.0,
                               150.0,   0.9,     0.8,     0.3,     0.2,  18,  36};

void BM_BareArithmetic(benchmark::State& state) {
    {
        // Both sides compute the same total, or the comparison means nothing.
        BoundModel bound;
        if (bound.model.getTotalPower() != bareTotalW(kResolved)) {
            state.SkipWithError("the bare arithmetic and the model disagree");
            return;
        }
    }
    ResolvedInputs inputs = kResolved;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inputs);  // keeps the inputs opaque
        benchmark::DoNotOptimize(bareTotalW(inputs));
    }
}
BENCHMARK(BM_BareArithmetic);

}  // namespace
