/*
 * Builds the inputs of the device-data tests in two forms: finished records that skip parsing, and
 * JSON text that goes through the loader. The scratch directory puts such text on disk under a
 * name of its own, and removes the tree on destruction.
 */
#include "DevDataFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace TessarelImpl::test {

std::shared_ptr<const TessarelDeviceDb::DeviceRecord> makeDevice(const Values& values,
                                                                 const std::string& section) {
    auto device = std::make_shared<TessarelDeviceDb::DeviceRecord>();
    device->origin = "memory.json";
    device->device = "tdev";
    device->family = "corvane5";
    device->parts.push_back({"tp-1", "1"});
    TessarelDeviceDb::SectionRecord& record = device->sections[section];
    record.name = section;
    for (const auto& [key, value] : values) {
        record.values.emplace(key, value);
    }
    return device;
}

std::string deviceDocument(const std::string& partName, const std::string& sectionJson) {
    // Both arguments are pasted in unescaped, so a caller can pass JSON escapes or deliberately
    // unfinished JSON.
    return R"({"format": "tessarel-device-data", "version": 1, "device": "tdev", )"
           R"("family": "corvane5", "parts": [{"name": ")" +
           partName + R"(", "speedGrade": "1"}], "sections": {"Power_Data": )" + sectionJson + "}}";
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessarel-devdata-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` must be writable and afterwards holds the
    // real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory");
    }
    m_path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDirectory::write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // A file that did not open is caught here too, since writing to it sets the stream's fail
    // state.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file.string();
}

}  // namespace TessarelImpl::test
