// The device registry: which device files the device path holds, which of
// them have been read, and which part each name opens.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "devdata/ChangeWatch.h"
#include "devdata/DeviceFile.h"
#include "devdata/DeviceLoader.h"
#include "devdata/DeviceRecord.h"
#include "devdata/SearchPath.h"
#include "tessarel/DeviceDatabase.h"
#include "tessarel/text/AsciiText.h"

using TessarelDeviceDb::DeviceRecord;

namespace TessarelDeviceDb {
namespace {

struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const DeviceRecord> record;  // null when the file was refused
    std::size_t contentHash = 0;
    bool settled = false;  // see FileStamp::settled
};

struct ServingPart {
    std::shared_ptr<const DeviceRecord> device;
    std::size_t partIndex;
};

using TessarelText::lowerCase;

void writeToStandardError(const char* line, void*) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
}

// A line for the handler. Lines about one version of one file are said once
// per version (`path` and `stamp` tell which); the others once until the
// device path is set again.
struct Diagnostic {
    std::string line;
    std::string path;  // empty for the lines said once
    FileStamp stamp;
};

// What the device path served at one moment. Built without the registry's
// lock (reading files may be slow), published under it, never changed after.
struct Snapshot {
    std::string overridePath;
    std::vector<std::string> entries;
    std::vector<EntryStamp> entryStamps;
    std::uint64_t memoryGeneration = 0;
    ListingCache directories;
    std::unordered_map<std::string, CachedFile> files;    // by path
    std::vector<std::string> fileOrder;                   // regular files, in search order
    std::vector<ServingPart> serving;                     // in search order
    std::unordered_map<std::string, std::size_t> byName;  // lower-case name -> serving
    std::unique_ptr<ChangeWatch> watch;                   // made before anything was read
    bool stale = false;                                   // a change was reported; under the lock

    const ServingPart* find(const char* partName) const {
        const auto found = byName.find(lowerCase(partName));
        return found != byName.end() ? &serving[found->second] : nullptr;
    }
};

// `path` read again (its stamp as listed: `stamp`); what `cached`, its
// previous version, loaded serves again when the text is the same. A broken
// version is said in `diagnostics`; a file that had loaded keeps serving its
// last good version.
CachedFile readChangedFile(const std::string& path, const FileStamp& stamp,
                           const CachedFile* cached, std::vector<Diagnostic>& diagnostics) {
    DeviceFileText read = readDeviceFile(path);
    CachedFile file;
    file.stamp = read.ok ? read.stamp : stamp;
    file.settled = file.stamp.settled();
    std::string reason = std::move(read.reason);
    if (read.ok) {
        file.contentHash = std::hash<std::string>()(read.text);
        if (cached != nullptr && cached->record != nullptr &&
            cached->contentHash == file.contentHash &&
            cached->stamp.sizeBytes == file.stamp.sizeBytes) {
            file.record = cached->record;
            return file;
        }
        LoadResult result = loadDeviceText(read.text, path);
        file.record = std::move(result.record);
        reason = std::move(result.error);
    }
    if (file.record == nullptr) {
        // Each new version of a broken file is reported once. A file that
        // had loaded keeps serving its last good version, so that a file
        // caught while it is rewritten does not make its parts vanish.
        const bool keptLastGood = cached != nullptr && cached->record != nullptr;
        std::string line = "Warning: device file '" + printableText(path) + "' skipped: " + reason;
        if (keptLastGood) {
            file.record = cached->record;
            file.contentHash = cached->contentHash;
            line = "Warning: device file '" + printableText(path) + "' cannot be read again (" +
                   reason + "); its last good version serves";
        }
        diagnostics.push_back({std::move(line), path, file.stamp});
    }
    return file;
}

// The regular files among the listed `paths` into `next.files`, in search
// order into `order` (out): each as `base` had it when its stamp is the same
// and settled, read again otherwise. True when any file was read.
bool readListedFiles(const Snapshot* base, const std::vector<std::string>& paths, Snapshot& next,
                     std::vector<std::string>& order, std::vector<Diagnostic>& diagnostics) {
    bool anyRead = false;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            const std::string reason = notAFileReason(path);
            if (!reason.empty()) {
                diagnostics.push_back(
                    {"Warning: device file '" + printableText(path) + "' skipped: " + reason,
                     {},
                     {}});
            }
            continue;  // vanished since it was listed, a directory, or not a file
        }
        order.push_back(path);
        const FileStamp stamp = FileStamp::of(info);
        const CachedFile* cached = nullptr;
        if (base != nullptr) {
            const auto found = base->files.find(path);
            cached = found != base->files.end() ? &found->second : nullptr;
        }
        if (cached != nullptr && cached->stamp == stamp && cached->settled) {
            next.files.emplace(path, *cached);
            continue;
        }
        anyRead = true;
        next.files.emplace(path, readChangedFile(path, stamp, cached, diagnostics));
    }
    return anyRead;
}

// The parts that `next` serves: the in-memory devices first, then the files
// in search order; the first declaration of a name serves, and a later one
// is said in `diagnostics`.
void indexParts(Snapshot& next, const std::vector<std::shared_ptr<const DeviceRecord>>& memory,
                std::vector<Diagnostic>& diagnostics) {
    const auto addDevice = [&](const std::shared_ptr<const DeviceRecord>& device) {
        for (std::size_t i = 0; i < device->parts.size(); ++i) {
            const std::string& name = device->parts[i].name;
            const auto inserted = next.byName.emplace(lowerCase(name), next.serving.size());
            if (inserted.second) {
                next.serving.push_back({device, i});
                continue;
            }
            const DeviceRecord& first = *next.serving[inserted.first->second].device;
            diagnostics.push_back({"Warning: part '" + printableText(name) + "' is declared by '" +
                                       printableText(first.origin) + "' and by '" +
                                       printableText(device->origin) + "'; the one in '" +
                                       printableText(first.origin) + "' serves",
                                   {},
                                   {}});
        }
    };
    for (const auto& device : memory) {
        addDevice(device);
    }
    for (const std::string& path : next.fileOrder) {
        const auto file = next.files.find(path);
        if (file != next.files.end() && file->second.record != nullptr) {
            addDevice(file->second.record);
        }
    }
}

// Reads what changed since `base` (null: everything) into a new snapshot.
std::shared_ptr<Snapshot> buildSnapshot(
    const std::shared_ptr<Snapshot>& base, std::string overridePath,
    std::vector<std::string> entries,
    const std::vector<std::shared_ptr<const DeviceRecord>>& memory, std::uint64_t memoryGeneration,
    std::vector<Diagnostic>& diagnostics) {
    auto next = std::make_shared<Snapshot>();
    next->overridePath = std::move(overridePath);
    next->entries = std::move(entries);
    next->memoryGeneration = memoryGeneration;
    next->watch = std::make_unique<ChangeWatch>();
    DeviceFileListing listing = listDeviceFiles(
        next->entries, base != nullptr ? &base->directories : nullptr, next->watch.get());
    next->directories = std::move(listing.directories);
    next->entryStamps = std::move(listing.entryStamps);
    for (std::string& problem : listing.problems) {
        diagnostics.push_back({std::move(problem), {}, {}});
    }
    for (const std::string& link : listing.links) {
        next->watch->watch(link);  // the target's changes are not the directory's
    }

    std::vector<std::string> order;
    const bool anyRead = readListedFiles(base.get(), listing.files, *next, order, diagnostics);

    // Where changes go unreported every call gets here: when nothing changed,
    // what is published stays.
    if (base != nullptr && !anyRead && !next->watch->complete() && order == base->fileOrder &&
        next->entries == base->entries && next->overridePath == base->overridePath &&
        next->memoryGeneration == base->memoryGeneration) {
        return base;
    }
    next->fileOrder = std::move(order);
    indexParts(*next, memory, diagnostics);
    return next;
}

class Registry {
public:
    static Registry& instance() {
        static Registry registry;
        return registry;
    }

    // Held only to read or swap what is published: never while files are
    // read or the handler runs.
    std::mutex mutex;
    std::string overridePath;
    std::vector<std::shared_ptr<const DeviceRecord>> memoryDevices;
    std::uint64_t memoryGeneration = 1;
    DiagnosticHandler handler = &writeToStandardError;
    void* handlerContext = nullptr;

    // What the device path serves now. When nothing was reported changed
    // (the directories are watched) this costs a status check per path
    // entry, whatever the number of files. Diagnostics to emit once no lock
    // is held are added to `lines`.
    std::shared_ptr<const Snapshot> current(std::vector<std::string>& lines) {
        std::shared_ptr<Snapshot> base;
        std::string path;
        std::vector<std::shared_ptr<const DeviceRecord>> memory;
        std::uint64_t generation = 0;
        std::uint64_t ticket = 0;
        bool stale = false;
        std::string emptyGivenBy;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            base = m_current;
            path = overridePath;
            emptyGivenBy = givenEmptyBy;
            generation = memoryGeneration;
            if (base != nullptr && !base->stale && base->watch->changed()) {
                base->stale = true;
            }
            stale = base == nullptr || base->stale || base->overridePath != path ||
                    base->memoryGeneration != generation;
            if (stale) {
                memory = memoryDevices;
            }
            ticket = ++m_nextTicket;
        }
        std::string namedNothing;
        bool bundled = false;
        std::vector<std::string> entries = effectiveSearchEntries(path, &namedNothing, &bundled);
        if (bundled && !(emptyGivenBy.empty() && namedNothing.empty())) {
            noteSampleData(emptyGivenBy.empty() ? namedNothing : emptyGivenBy, lines);
        }
        if (!stale && entries == base->entries) {
            bool same = true;
            for (std::size_t i = 0; i < entries.size() && same; ++i) {
                same = entryStamp(entries[i]) == base->entryStamps[i];
            }
            if (same) {
                return base;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            memory = memoryDevices;
            generation = memoryGeneration;
        }
        std::vector<Diagnostic> diagnostics;
        std::shared_ptr<Snapshot> next = buildSnapshot(base, std::move(path), std::move(entries),
                                                       memory, generation, diagnostics);

        const std::lock_guard<std::mutex> lock(mutex);
        if (ticket < m_publishedTicket) {
            return m_current;  // a call that began later published already
        }
        for (Diagnostic& diagnostic : diagnostics) {
            if (diagnostic.path.empty()) {
                if (m_reported.insert(diagnostic.line).second) {
                    lines.push_back(std::move(diagnostic.line));
                }
                continue;
            }
            // Not when a call that read the same version said it already.
            bool said = false;
            if (m_current != nullptr) {
                const auto found = m_current->files.find(diagnostic.path);
                said = found != m_current->files.end() && found->second.stamp == diagnostic.stamp;
            }
            if (!said) {
                lines.push_back(std::move(diagnostic.line));
            }
        }
        m_current = next;
        m_publishedTicket = ticket;
        return next;
    }

    // After the device path or the in-memory devices change.
    void forgetReports() { m_reported.clear(); }

    // The user's own device-path option when it named nothing; see
    // setSearchPath.
    std::string givenEmptyBy;

private:
    Registry() = default;

    // The sample data serves although `source` gave a device path: said once.
    void noteSampleData(const std::string& source, std::vector<std::string>& lines) {
        std::string line = sampleDataNote(source);
        const std::lock_guard<std::mutex> lock(mutex);
        if (m_reported.insert(line).second) {
            lines.push_back(std::move(line));
        }
    }

    std::shared_ptr<Snapshot> m_current;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_publishedTicket = 0;
    std::set<std::string> m_reported;  // lines said once, until the path is set again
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

void setSearchPath(const std::string& path) { setSearchPath(path, nullptr); }

void setSearchPath(const std::string& path, const char* givenBy) {
    const bool namesNothing = path.find_first_not_of(':') == std::string::npos;
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.overridePath = givenBy != nullptr && namesNothing ? std::string() : path;
    registry.givenEmptyBy =
        givenBy != nullptr && namesNothing ? std::string(givenBy) : std::string();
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
    const std::shared_ptr<const Snapshot> snapshot = registry.current(diagnostics);
    for (const ServingPart& serving : snapshot->serving) {
        const DeviceRecord& device = *serving.device;
        const PartRecord& part = device.parts[serving.partIndex];
        parts.push_back({part.name, part.speedGrade, device.family, device.device, device.origin,
                         part.bramSites});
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
    ++registry.memoryGeneration;
    return true;
}

void clearDeviceTexts() {
    Registry& registry = Registry::instance();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.memoryDevices.clear();
    ++registry.memoryGeneration;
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
    const auto snapshot = registry.current(diagnostics);
    if (const TessarelDeviceDb::ServingPart* serving = snapshot->find(partName)) {
        part = std::make_unique<DevicePart>(serving->device, serving->partIndex);
    }
    TessarelDeviceDb::emit(diagnostics);
    return part;
}

char* DevicePart::speedGrade() { return m_speedGrade.data(); }

const char* DevicePart::partName() const { return m_device->parts[m_partIndex].name.c_str(); }

const char* DevicePart::deviceName() const { return m_device->device.c_str(); }

const char* DevicePart::fileName() const { return m_device->origin.c_str(); }
