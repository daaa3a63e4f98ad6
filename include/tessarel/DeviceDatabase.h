#pragma once

/// @file
/// libTessarelDeviceDb: the device database. It finds device-data files (JSON)
/// on the device path, opens parts by name and reads named values of named
/// sections of a part's device data, whole or as one field of one row.
///
/// Threads: opening parts, listing them and changing the device path may run
/// on several threads at once; one DeviceDataKey is used by one thread at a
/// time. Diagnostics (skipped files, unusable path entries, duplicate parts)
/// go to standard error or to the handler of setDiagnosticHandler().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tessarel/DeviceDbExport.h"

namespace TessarelDeviceDb {
struct DeviceRecord;   // one loaded device file
struct SectionRecord;  // one section of it
class SelectionCache;  // per-key index of the values it has cut into rows
}  // namespace TessarelDeviceDb

/// What a part shares with the other parts of its device: its family.
class TESSAREL_DEVDB_API DevicePartDescription {
public:
    /// The device file's family name; never null, valid while this object lives.
    const char* familyName() const;

protected:
    /// The description of `device`, which it keeps alive.
    explicit DevicePartDescription(std::shared_ptr<const TessarelDeviceDb::DeviceRecord> device);
    ~DevicePartDescription();
    DevicePartDescription(const DevicePartDescription&) = delete;
    DevicePartDescription& operator=(const DevicePartDescription&) = delete;

    std::shared_ptr<const TessarelDeviceDb::DeviceRecord>
        m_device;  ///< the loaded device file, shared
    friend class DeviceDataKey;
};

/// One orderable part: a device with a speed grade.
class TESSAREL_DEVDB_API DevicePart : public DevicePartDescription {
public:
    /// Opens the part that a device file on the device path declares under
    /// `partName` (ASCII letter case ignored). Null when no file declares it or
    /// the name is null. Each call sees the device path as it is then: files
    /// that changed are read again and files that vanished are dropped; a
    /// changed file that fails to load keeps serving its last good version
    /// (a diagnostic says so). Where the kernel reports changes (local file
    /// systems) a call that finds nothing changed checks only the status of
    /// each path entry, whatever the number of files; elsewhere it checks
    /// every file's status. Files are opened non-blocking and read without
    /// any lock held, so a slow or odd file never holds up other threads.
    /// Safe to call from several threads. `flag` and `binding` are accepted for
    /// compatibility and do not change what is opened.
    static std::unique_ptr<DevicePart> open(const char* partName, unsigned char flag = 1,
                                            int binding = 0);
    ~DevicePart();  ///< closes the part; keys made on it stay valid

    char* speedGrade();              ///< the part's own writable copy, never null
    const char* partName() const;    ///< as the device file spells it
    const char* deviceName() const;  ///< the device (die) that the file describes
    const char* fileName() const;    ///< where the part was found

    /// Part `partIndex` of a loaded device: what open() returns; tests and
    /// tools build parts of in-memory records the same way.
    DevicePart(std::shared_ptr<const TessarelDeviceDb::DeviceRecord> device, std::size_t partIndex);

private:
    std::string m_speedGrade;
    std::size_t m_partIndex;
};

/// Accessor of one named section of a part's device data. It keeps the
/// device's data alive, so it stays valid after its part is closed.
class TESSAREL_DEVDB_API DeviceDataKey {
public:
    /// A key on section `sectionName` of `part`'s device data (a section
    /// that the file lacks reads as empty). The three flags are accepted for
    /// compatibility and change nothing.
    DeviceDataKey(const char* sectionName, DevicePart& part, unsigned char flag1,
                  unsigned char flag2, unsigned char flag3);
    /// The same, from what a part shares with its device.
    DeviceDataKey(const char* sectionName, const DevicePartDescription& description,
                  unsigned char flag1, unsigned char flag2, unsigned char flag3);
    ~DeviceDataKey();
    DeviceDataKey(const DeviceDataKey&) = delete;
    DeviceDataKey& operator=(const DeviceDataKey&) = delete;

    /// The value of `keyName`, or one field of one of its rows: with both
    /// separators NUL and both indices 0 the whole value; else the value is cut
    /// into rows at rowSep and the row into fields at fieldSep (counted from 0)
    /// and the chosen field is returned. Absent key, row or field, or a
    /// negative index: "". A NUL separator cuts nothing at its level: the
    /// whole text is row (or field) 0 and every other index gives "". Values
    /// hold no NUL (a text in a device file ends at its first NUL). Each value
    /// is cut once per pair of separators, so reading all of a large value
    /// field by field costs one pass over it. A key is used by one thread at a
    /// time.
    std::string lookupValue(const char* keyName, char rowSep, std::int16_t rowIndex, char fieldSep,
                            std::int16_t fieldIndex) const;

    /// The value of the key that an alias target names, with the same selection.
    std::string resolveText(const char* targetText, char rowSep, std::int16_t rowIndex,
                            char fieldSep, std::int16_t fieldIndex) const;

    /// The leading decimal integer of `text` as atoi reads it (0 when there is
    /// none), clamped to the 32-bit range. Unless both separator texts are null
    /// and both indices 0, a row (first character of separator1, index1) and
    /// then a field (separator2, index2) are selected first, as lookupValue
    /// selects; a null separator text acts as a NUL separator.
    std::int32_t toInt32(const char* text, const char* separator1, std::int16_t index1,
                         const char* separator2, std::int16_t index2) const;

    /// "file: section" of the data this key reads.
    std::string location() const;

    /// Number of rows of the value of `keyName` cut at rowSep: 0 for an absent
    /// or empty value, else the separators plus one.
    std::int32_t countRows(const char* keyName, char rowSep) const;

    /// True when `keyName` has a non-empty value: what a whole-value
    /// lookupValue would tell, without copying the value.
    bool hasValue(const char* keyName) const;

private:
    const std::string* findValue(const char* keyName) const;

    std::shared_ptr<const TessarelDeviceDb::DeviceRecord> m_device;
    std::string m_sectionName;
    const TessarelDeviceDb::SectionRecord* m_section;  ///< in m_device; null when absent
    std::unique_ptr<TessarelDeviceDb::SelectionCache> m_cache;
};

//// The device database's functions: text operations, the device path, the
/// listing of parts, in-memory devices and validation.
namespace TessarelDeviceDb {

/// ASCII letters of `text` to upper case, in place; null is ignored.
TESSAREL_DEVDB_API void upperCaseInPlace(char* text);

/// The form of a section or key name that the database compares. Names are
/// upper-case letters, digits and underscores and come back unchanged; the
/// text is never written.
TESSAREL_DEVDB_API const char* normalizeName(const char* name);

/// A part as the device path serves it (see listParts()): plain data that
/// owns its texts.
struct PartInfo {
    std::string name;        ///< the part's name as its device file spells it
    std::string speedGrade;  ///< the part's speed grade as the device file gives it
    std::string family;      ///< the family of the part's device
    std::string device;      ///< the device the part belongs to
    std::string file;  ///< the device file that serves it, or the origin of an in-memory device
    /// 36-kbit BRAM sites of the part, from the device file's "bramSites";
    /// -1 when the file does not give them.
    std::int64_t bramSites = -1;
};

/// Receives the database's diagnostics (skipped files, unusable path entries,
/// duplicate parts), one line per call without line end; each problem is
/// reported once, a broken file again when it changes. The handler is called
/// outside the database's lock, so it may call the database. A null handler
/// restores the default, which writes to standard error (never to standard
/// output, which belongs to the library's messages and the host's output).
using DiagnosticHandler = void (*)(const char* line, void* context);
/// Installs `handler` (process-wide) for the database's diagnostics; `context`
/// is passed to every call. Null restores the default (standard error).
TESSAREL_DEVDB_API void setDiagnosticHandler(DiagnosticHandler handler, void* context);

/// The device path: entries separated by ':', each a directory (its *.json
/// files) or one .json file. An empty text restores the default: the variable
/// TESSAREL_DEVICE_PATH, and when that is unset or empty the bundled devices.
TESSAREL_DEVDB_API void setSearchPath(const std::string& path);
/// The same for a path that the user gave, `givenBy` naming where (an option
/// such as "--device-path"): a text that names no entry ("" or ":") restores
/// the default, and when the bundled sample data then serves, a diagnostic
/// says so once. (The variable TESSAREL_DEVICE_PATH set to such a text is
/// named the same way.)
TESSAREL_DEVDB_API void setSearchPath(const std::string& path, const char* givenBy);
/// The entries of the device path in force, in search order: those of
/// setSearchPath(), else of TESSAREL_DEVICE_PATH, else the bundled devices'
/// directory.
TESSAREL_DEVDB_API std::vector<std::string> searchPathEntries();

/// Every part the device path serves (and the in-memory devices), in search
/// order; a name declared twice is listed once, by the declaration that
/// serves. Files that changed on disk are read again.
TESSAREL_DEVDB_API std::vector<PartInfo> listParts();

/// Adds a device from JSON text without a file; `origin` names it in messages
/// and in location(). In-memory devices are searched before the device path.
/// Returns false, with the reason in `error` (when not null), for invalid data.
TESSAREL_DEVDB_API bool addDeviceText(const std::string& jsonText, const std::string& origin,
                                      std::string* error);
/// Removes every device that addDeviceText() added; parts already open keep their data.
TESSAREL_DEVDB_API void clearDeviceTexts();

/// Checks one device-data text as the loader does. Returns "" when it is valid,
/// else the reason (with line and column for JSON syntax errors).
TESSAREL_DEVDB_API std::string validateDeviceText(const std::string& jsonText);

/// Checking device files: what `tessarel check-devices` prints. Each problem
/// is named by the place where it stands: a top-level field ("format"), a part
/// ("parts[2].name"), a section and key ("Power_Data/BRAM_DATA"), or "" for
/// the whole file. Texts are as the file spells them; a host that prints them
/// escapes control characters.
struct DeviceProblem {
    std::string where;    ///< the place, as above
    std::string message;  ///< what is wrong there, for people
};

/// What checking one device-data text found.
struct DeviceCheck {
    std::vector<DeviceProblem> problems;  ///< none when the file is sound
    std::vector<std::string> partNames;   ///< as the file declares them
    /// Data that the library reads as it stands although no device has it
    /// (a capacitance, scaling factor or Vccint bound not above 0 or not
    /// finite, widths out of order or repeated): estimates from it are not to
    /// be trusted. Warnings do not make a file fail the check.
    std::vector<DeviceProblem> warnings;
};

/// Checks one device-data text and reports every problem it finds. The text
/// is read by the loader itself (the reader that the database uses): every
/// reason for which the database refuses the text is a problem here, named
/// by its place, and nothing it accepts is refused here. The checks of the
/// sections know the names that the estimator reads (its vocabulary of
/// section and key names, BRAM modes, write modes and ECC configurations);
/// that is the one thing this library knows of the estimator.
TESSAREL_DEVDB_API DeviceCheck checkDeviceText(const std::string& jsonText);

/// What checking one device file found.
struct DeviceFileCheck : DeviceCheck {
    std::string file;  ///< the file as listed
};

/// A device-path entry that could not be listed.
struct UncheckedEntry {
    std::string entry;   ///< as given
    std::string reason;  ///< "No such file or directory"
};

/// What checkDeviceFiles() found: every file checked, and the entries that
/// could not be listed.
struct DeviceCheckReport {
    std::vector<DeviceFileCheck> files;       ///< in search order
    std::vector<UncheckedEntry> unreachable;  ///< entries that could not be listed
};

/// Checks every device file of `entries` as the device path would serve them:
/// each directory's *.json files in name order (as the registry lists them:
/// sub-directories left out, anything else checked, and what is not a regular
/// file within the size limit reported as unreadable, never waited on), and
/// each other entry as one file. A part declared again after the file that
/// serves it is a problem of the later file.
TESSAREL_DEVDB_API DeviceCheckReport checkDeviceFiles(const std::vector<std::string>& entries);

}  // namespace TessarelDeviceDb
