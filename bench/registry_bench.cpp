// A warm setPartName (the device path unchanged since the last call) with
// the six sample device files and with 10,000 device files on the path: the
// cost must not grow with the number of files.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "tessarel/DeviceDatabase.h"
#include "tessarel/Tessarel.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory with the sample devices and filler devices up to
// `fileCount` files, set as the device path while it lives.
class DevicePathOf {
public:
    explicit DevicePathOf(int fileCount) {
        std::string pattern = (fs::temp_directory_path() / "tessarel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory");
        }
        m_path = pattern;
        int files = 0;
        for (const fs::directory_entry& sample :
             fs::directory_iterator(TESSAREL_SOURCE_DIR "/devices")) {
            fs::copy_file(sample.path(), fs::path(m_path) / sample.path().filename());
            ++files;
        }
        for (int i = files; i < fileCount; ++i) {
            const std::string name = "filler-" + std::to_string(i);
            std::ofstream(fs::path(m_path) / (name + ".json"))
                << R"({"format": "tessarel-device-data", "version": 1, "device": "fill", )"
                   R"("family": "corvane5", "parts": [{"name": ")"
                << name << R"(", "speedGrade": "1"}], "sections": {}})";
        }
        TessarelDeviceDb::setSearchPath(m_path);
    }
    ~DevicePathOf() {
        TessarelDeviceDb::setSearchPath("");
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
};

void WarmSetPartName(benchmark::State& state) {
    const DevicePathOf path(static_cast<int>(state.range(0)));
    PowerEnvImp env;
    if (!env.setPartName("cv5m40-2")) {  // cold: every file is read once
        state.SkipWithError("cv5m40-2 does not open");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.setPartName("cv5m40-2"));
    }
}
BENCHMARK(WarmSetPartName)->Arg(6)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same with 10,000 files on one and on eight threads at once, each with
// its own environment: a warm call takes no lock for long, so the time per
// call should not grow with the threads.
std::unique_ptr<DevicePathOf> g_sharedPath;

void WarmSetPartNameOnThreads(benchmark::State& state) {
    if (state.thread_index() == 0) {
        g_sharedPath = std::make_unique<DevicePathOf>(10000);
    }
    PowerEnvImp env;
    for (auto _ : state) {  // every thread starts once the path is set up
        benchmark::DoNotOptimize(env.setPartName("cv5m40-2"));
    }
    if (state.thread_index() == 0) {  // every thread has stopped
        g_sharedPath.reset();
    }
}
BENCHMARK(WarmSetPartNameOnThreads)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
