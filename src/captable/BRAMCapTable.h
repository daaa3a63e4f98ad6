#pragma once

// One part's BRAM capacitance table: for each configuration mode (a BRAM mode
// name, alone or with a write-mode suffix) one row per configured port width
// with a read and a write capacitance, the ECC addends, a scaling factor, the
// base BRAM modes of the device data and the widths each mode allows.
// Capacitances are the integers of the device data (fF in the bundled data).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "captable/ResolvedLookups.h"

class Power_DeviceKey;

struct CapRow {
    std::int32_t width;     // port width, bits
    std::int32_t readCap;   // capacitance at that width for a read
    std::int32_t writeCap;  // capacitance at that width for a write
};

struct EccCaps {
    // Always 0 and read by nothing; kept because the table's defined data
    // model has it.
    std::int32_t reserved;
    std::int32_t readCap;   // added to the read capacitance
    std::int32_t writeCap;  // added to the write capacitance
};

class BRAMCapTable {
public:
    // Ordered by whole text; the transparent comparator lets lookups use
    // string views without building a string.
    using CapMap = std::map<std::string, std::vector<CapRow>, std::less<>>;
    using EccMap = std::map<std::string, EccCaps, std::less<>>;
    using ModeSet = std::set<std::string, std::less<>>;
    using ModeWidthMap = std::map<std::string, std::set<std::int32_t>, std::less<>>;

    // Reads the table from a key on the part's "Power_Data" section; keeps no
    // reference to the key.
    explicit BRAMCapTable(const Power_DeviceKey& key);
    ~BRAMCapTable();
    BRAMCapTable(const BRAMCapTable&) = delete;
    BRAMCapTable& operator=(const BRAMCapTable&) = delete;

    // Adds the base mode of a configuration-mode name to the BRAM modes.
    void addBramMode(std::string_view configModeName);

    // Mode and width rules of the part's family (null: nothing changes).
    void buildModeWidths(const char* familyName);
    bool hasBramMode(std::string_view modeName) const;
    bool isValidWidth(std::string_view modeName, int widthBits) const;
    int getDefaultWidth(std::string_view modeName) const;
    int getNearestWidth(std::string_view modeName, int widthBits) const;

    // `isWrite` of getCapacitance: which capacitance of the row.
    static constexpr int kReadCapacitance = 0;
    static constexpr int kWriteCapacitance = 1;

    // Lookups of the power calculation; they allocate nothing.
    int getCapacitance(int widthBits, std::string_view modeName, std::string_view writeModeName,
                       int isWrite) const;
    void getEccCapacitance(std::string_view eccModeName, int& readCap /* out */,
                           int& writeCap /* out */) const;
    // The rows that getCapacitance reads for a mode and write mode: those of
    // the mode with the write mode's suffix, else of the mode alone; null
    // when neither is in the map. Prints nothing.
    const std::vector<CapRow>* findConfigRows(std::string_view modeName,
                                              std::string_view writeModeName) const;
    // The same rows with their configuration-mode name; null when neither
    // name is in the map.
    const CapMap::value_type* findConfigEntry(std::string_view modeName,
                                              std::string_view writeModeName) const;

    // The lookups above resolved for every mode, write mode, allowed width
    // and ECC configuration of the vocabulary; kept up to date by the
    // constructor, buildModeWidths and addBramMode.
    const TessarelImpl::ResolvedTable& resolved() const { return m_resolved; }

    // Read only by tests, kept because the table's defined data model holds
    // them: the counts, the legacy matrix and the configured widths.
    std::int32_t numRows() const { return m_numRows; }
    std::int32_t numCols() const { return m_numCols; }
    // Entry (row, col) of the legacy-layout matrix; 0 past the stored data.
    std::int32_t legacyCap(std::int64_t row, std::int64_t col) const;
    bool hasLegacyMatrix() const { return m_hasLegacyMatrix; }
    const CapMap& capMap() const { return m_capMap; }
    const std::vector<std::int32_t>& widths() const { return m_widths; }
    const ModeSet& bramModes() const { return m_bramModes; }
    const EccMap& eccCaps() const { return m_eccCaps; }
    double scalingFactor() const { return m_scalingFactor; }
    const ModeWidthMap& modeWidths() const { return m_modeWidths; }

private:
    void readListLayout(const Power_DeviceKey& key);
    void readLegacyLayout(const Power_DeviceKey& key);
    void readEccAddends(const Power_DeviceKey& key);

    std::int32_t m_numRows = 0;  // "BRAM_DATA" rows to read
    std::int32_t m_numCols = 0;  // numbers per row, legacy layout only
    // The legacy matrix, m_numRows x m_numCols, stored only as far as the
    // device data reaches: row r holds the entries m_legacyCaps[
    // m_legacyRowStarts[r] .. m_legacyRowStarts[r + 1]), as many as the
    // data's row r has fields (at most m_numCols); every other entry is 0.
    // Memory is thus bounded by the data, whatever the counts say.
    bool m_hasLegacyMatrix = false;
    std::vector<std::size_t> m_legacyRowStarts;  // stored rows + 1 offsets
    std::vector<std::int32_t> m_legacyCaps;
    CapMap m_capMap;
    std::vector<std::int32_t> m_widths;  // bits, "BRAM_WIDTHS" order
    ModeSet m_bramModes;
    EccMap m_eccCaps;
    double m_scalingFactor = 1.0;
    ModeWidthMap m_modeWidths;  // bits, ascending per mode
    TessarelImpl::ResolvedTable m_resolved;
};
