// The device registry: which device files the device path holds, which of
// them have been read, and which part each name opens.

#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "devdata/DeviceLoader.h"
#include "devdata/DeviceRecord.h"
#include "devdata/SearchPath.h"
#include "tessarel/DeviceDatabase.h"

using TessarelDeviceDb::DeviceRecord;

namespace TessarelDeviceDb {
namespace {

// What tells that a file changed on disk since it was read.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t sizeBytes = 0;
    struct timespec modified = {};
    struct timespec changed = {};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && sizeBytes == other.sizeBytes &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const DeviceRecord> record;  // null when the file was refused
    std::size_t contentHash = 0;
    // A file modified within the last few seconds may change again within
    // the same timestamp tick without its stamp showing it; until it has
    // settled, its content is compared as well.
    bool settled = false;
};

constexpr std::time_t kSettleSeconds = 2;

bool isSettled(const FileStamp& stamp) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t latest = std::max(stamp.modified.tv_sec, stamp.changed.tv_sec);
    return now.tv_sec - latest > kSettleSeconds;
}

struct ServingPart {
    std::shared_ptr<const DeviceRecord> device;
    std::size_t partIndex;
};

std::string lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

void writeToStandardError(const char* line, void*) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
}

// Reads a whole file; on failure returns false with the reason.
bool readFile(const std::string& path, const FileStamp& stamp, std::string& text,
              std::string& reason) {
    if (static_cast<std::uint64_t>(stamp.sizeBytes) > kMaxDeviceTextBytes) {
        reason = "larger than " + std::to_string(kMaxDeviceTextBytes / (1024 * 1024)) +
                 " MiB, the limit for device data";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    text.resize(static_cast<std::size_t>(stamp.sizeBytes));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        reason = "cannot be read";
        return false;
    }
    // The file may have grown since it was stat'ed; take the rest too, still
    // within the limit.
    char extra[4096];
    while (in.read(extra, sizeof extra) || in.gcount() > 0) {
        text.append(extra, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxDeviceTextBytes) {
            reason = "larger than " + std::to_string(kMaxDeviceTextBytes / (1024 * 1024)) +
                     " MiB, the limit for device data";
            return false;
        }
    }
    return true;
}

class Registry {
public:
    static Registry& instance() {
        static Registry registry;
        return registry;
    }

    std::mutex mutex;
    std::string overridePath;
    std::vector<std::shared_ptr<const DeviceRecord>> memoryDevices;
    bool memoryChanged = true;
    DiagnosticHandler handler = &writeToStandardError;
    void* handlerContext = nullptr;

    // Brings the registry in line with the device path: stats every device
    // file, re-reads those that changed, drops those that vanished. Returns
    // the diagnostics to emit once the lock is released.
    std::vector<std::string> refresh() {
        std::vector<std::string> diagnostics;
        const DeviceFileListing listing = listDeviceFiles(effectiveSearchEntries(overridePath));
        for (const std::string& problem : listing.problems) {
            reportOnce(problem, diagnostics);
        }

        bool changed = memoryChanged || listing.files != m_fileOrder;
        std::unordered_map<std::string, CachedFile> files;
        for (const std::string& path : listing.files) {
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                changed = true;  // vanished since it was listed
                continue;
            }
            const FileStamp stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
            const auto cached = m_files.find(path);
            const bool sameStamp = cached != m_files.end() && cached->second.stamp == stamp;
            if (sameStamp && cached->second.settled) {
                files.emplace(path, std::move(cached->second));
                continue;
            }
            CachedFile file;
            file.stamp = stamp;
            file.settled = isSettled(stamp);
            std::string text;
            std::string reason;
            if (readFile(path, stamp, text, reason)) {
                file.contentHash = std::hash<std::string>()(text);
                if (sameStamp && cached->second.contentHash == file.contentHash) {
                    file.record = std::move(cached->second.record);
                    files.emplace(path, std::move(file));
                    continue;
                }
                LoadResult result = loadDeviceText(text, path);
                file.record = std::move(result.record);
                reason = std::move(result.error);
            }
            if (file.record == nullptr) {
                // Each new version of a broken file is reported once.
                diagnostics.push_back("Warning: device file '" + printableText(path) +
                                      "' skipped: " + reason);
            }
            changed = true;
            files.emplace(path, std::move(file));
        }
        m_files = std::move(files);
        m_fileOrder = listing.files;
        if (changed) {
            rebuildServing(diagnostics);
            memoryChanged = false;
        }
        return diagnostics;
    }

    const ServingPart* find(const char* partName) const {
        const auto found = m_byName.find(lowerCase(partName));
        return found != m_byName.end() ? &m_serving[found->second] : nullptr;
    }

    const std::vector<ServingPart>& serving() const { return m_serving; }

    void forgetReports() { m_reported.clear(); }

private:
    Registry() = default;

    void reportOnce(const std::string& line, std::vector<std::string>& diagnostics) {
        if (m_reported.insert(line).second) {
            diagnostics.push_back(line);
        }
    }

    // In-memory devices first, then the files in search order; the first
    // declaration of a name serves.
    void rebuildServing(std::vector<std::string>& diagnostics) {
        m_serving.clear();
        m_byName.clear();
        const auto addDevice = [&](const std::shared_ptr<const DeviceRecord>& device) {
            for (std::size_t i = 0; i < device->parts.size(); ++i) {
                const std::string& name = device->parts[i].name;
                const auto inserted = m_byName.emplace(lowerCase(name), m_serving.size());
                if (inserted.second) {
                    m_serving.push_back({device, i});
                    continue;
                }
                const DeviceRecord& first = *m_serving[inserted.first->second].device;
                reportOnce("Warning: part '" + printableText(name) + "' is declared by '" +
                               printableText(first.origin) + "' and by '" +
                               printableText(device->origin) + "'; the one in '" +
                               printableText(first.origin) + "' serves",
                           diagnostics);
            }
        };
        for (const auto& device : memoryDevices) {
            addDevice(device);
        }
        for (const std::string& path : m_fileOrder) {
            const auto file = m_files.find(path);
            if (file != m_files.end() && file->second.record != nullptr) {
                addDevice(file->second.record);
            }
        }
    }

    std::unordered_map<std::string, CachedFile> m_files;  // by path
    std::vector<std::string> m_fileOrder;                 // device files in search order
    std::vector<ServingPart> m_serving;                   // in search order
    std::unordered_map<std::string, std::size_t> m_byName;  // lower-case name -> m_serving
    std::set<std::string> m_reported;  // path problems and duplicates already reported
};

// Hands diagnostics to the handler outside the registry's lock, so that a
// handler may call back into the database.
void emit(const std::vector<std::string>& diagnostics) {
    if (diagnostics.empty()) {
        return;
    }
    DiagnosticHandler handler;
    void* context;
    {
        Registry& registry = Registry::instance();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        handler = registry.handler;
        context = registry.handlerContext;
    }
    for (const std::string& line : diagnostics) {
        handler(line.c_str(), context);
    }
}

}  // namespace

void setDiagnosticHandler(DiagnosticHandler handler, void* context) {
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.handler = handler != nullptr ? handler : &writeToStandardError;
    registry.handlerContext = handler != nullptr ? context : nullptr;
}

void setSearchPath(const std::string& path) {
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.overridePath = path;
    registry.forgetReports();
}

std::vector<std::string> searchPathEntries() {
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return effectiveSearchEntries(registry.overridePath);
}

std::vector<PartInfo> listParts() {
    Registry& registry = Registry::instance();
    std::vector<PartInfo> parts;
    std::vector<std::string> diagnostics;
    {
        const std::lock_guard<std::mutex> lock(registry.mutex);
        diagnostics = registry.refresh();
        for (const ServingPart& serving : registry.serving()) {
            const DeviceRecord& device = *serving.device;
            const PartRecord& part = device.parts[serving.partIndex];
            parts.push_back({part.name, part.speedGrade, device.family, device.device, device.origin, part.bramSites});
        }
    }
    emit(diagnostics);
    return parts;
}

bool addDeviceText(const std::string& jsonText, const std::string& origin, std::string* error) {
    LoadResult result = loadDeviceText(jsonText, origin);
    if (result.record == nullptr) {
        if (error != nullptr) {
            *error = printableText(origin) + ": " + result.error;
        }
        return false;
    }
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.memoryDevices.push_back(std::move(result.record));
    registry.memoryChanged = true;
    return true;
}

void clearDeviceTexts() {
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.memoryDevices.clear();
    registry.memoryChanged = true;
}

std::string validateDeviceText(const std::string& jsonText) {
    return loadDeviceText(jsonText, std::string()).error;
}

}  // namespace TessarelDeviceDb

DevicePartDescription::DevicePartDescription(std::shared_ptr<const DeviceRecord> device)
    : m_device(std::move(device)) {}

DevicePartDescription::~DevicePartDescription() = default;

const char* DevicePartDescription::familyName() const { return m_device->family.c_str(); }

DevicePart::DevicePart(std::shared_ptr<const DeviceRecord> device, std::size_t partIndex)
    : DevicePartDescription(std::move(device)),
      m_speedGrade(m_device->parts.at(partIndex).speedGrade),
      m_partIndex(partIndex) {}

DevicePart::~DevicePart() = default;

std::unique_ptr<DevicePart> DevicePart::open(const char* partName, unsigned char, int) {
    if (partName == nullptr) {
        return nullptr;
    }
    using TessarelDeviceDb::Registry;
    Registry& registry = Registry::instance();
    std::unique_ptr<DevicePart> part;
    std::vector<std::string> diagnostics;
    {
        const std::lock_guard<std::mutex> lock(registry.mutex);
        diagnostics = registry.refresh();
        if (const TessarelDeviceDb::ServingPart* serving = registry.find(partName)) {
            part = std::make_unique<DevicePart>(serving->device, serving->partIndex);
        }
    }
    TessarelDeviceDb::emit(diagnostics);
    return part;
}

char* DevicePart::speedGrade() { return m_speedGrade.data(); }

const char* DevicePart::partName() const { return m_device->parts[m_partIndex].name.c_str(); }

const char* DevicePart::deviceName() const { return m_device->device.c_str(); }

const char* DevicePart::fileName() const { return m_device->origin.c_str(); }
