#pragma once

/// @file
/// The estimator: one environment for the design's part and one model per
/// mode, reused for every row. What the library prints during the
/// estimator's calls is captured on the calling thread, so that it can go
/// with the row it belongs to.
///
/// An estimator holds no global state of its own: estimators may work on
/// different threads at once, each used by one thread at a time (see
/// Parallel.h). Results are plain structs (RowResult) that can be made
/// anywhere and merged in order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "tessarel/design/Export.h"

#include "tessarel/Tessarel.h"
#include "tessarel/design/Fields.h"

namespace TessarelDesign {

/// The power of one BRAM instance and its parts, W.
struct BramPower {
    double totalW = 0.0;    ///< one instance: getTotalPower()
    double portAW = 0.0;    ///< port A's part
    double portBW = 0.0;    ///< port B's part
    double routingW = 0.0;  ///< the routing part
};

/// The estimate of one design row, as plain data that owns its texts.
struct RowResult {
    std::int64_t position = -1;  ///< CSV line or JSON index; -1 for none
    std::string name;                            ///< the row's label
    std::int64_t count = 1;                      ///< identical BRAMs in the row
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the row's mode
    bool estimated = false;  ///< false: the part does not offer the mode
    BramPower power;         ///< one instance
    double totalW = 0.0;     ///< count times power.totalW
    std::string messages;    ///< what the library printed for the row
};

/// One part's power environment and one model per mode that the part
/// offers, reused for every row; the library's messages that its calls raise
/// are captured into messages(). Not copyable; used by one thread at a time,
/// while estimators on other threads keep their own.
class TESSAREL_DESIGN_API Estimator {
public:
    /// The library's messages raised by an estimator's calls are captured on
    /// the calling thread only (Tessarel::ScopedMessageCapture), so that
    /// estimators on different threads each keep their own; the process-wide
    /// handler is never touched.
    Estimator();
    ~Estimator();  ///< releases the part's environment and models
    Estimator(const Estimator&) = delete;
    Estimator& operator=(const Estimator&) = delete;

    /// Opens the part; false when no device file declares it (the library's
    /// message is then in messages()).
    bool openPart(const std::string& partName);
    /// The present Vccint; false when the part's range refuses it (the
    /// library then keeps the default and says so in messages()).
    bool setVccint(double vccintV);

    const std::string& partName() const { return m_partName; }  ///< as given to openPart(); "" before
    const char* familyName() const;  ///< "" before a part is open
    double vccint() const;           ///< V
    /// The modes that the part's device data offers, in the order of the
    /// thirteen mode names.
    const std::vector<Tessarel::BRAM_MODE>& availableModes() const { return m_availableModes; }
    bool offersMode(Tessarel::BRAM_MODE mode) const;  ///< whether availableModes() holds `mode`
    std::string availableModeList() const;  ///< "FIFO18, RAMB18" or "none"

    /// Estimates one row: the model is bound, given the row's mode, bound
    /// again (so the reset takes the mode's default width), then given the
    /// row's other fields in the order of setBramParameters. False when the
    /// part does not offer the mode; nothing is estimated then.
    ///
    /// There is one model per mode, bound and given its mode when the part
    /// is opened: binding it again per row leaves it in the state that the
    /// whole sequence gives, since a bind resets everything but the mode.
    bool estimate(const BramRow& row, BramPower& power /* out */);

    /// Estimates `row` into `result` (out; its storage is reused): the
    /// messages are those the library printed for this row only. Returns
    /// result.estimated.
    bool estimateRow(std::int64_t position, const BramRow& row, RowResult& result);

    /// "mode FIFO36 is not available on part P (its modes: ...)".
    std::string unavailableModeMessage(Tessarel::BRAM_MODE mode) const;

    /// Prints the model's own report of the last estimate into messages().
    void printReport();

    /// What the library printed since the last clearMessages().
    const std::string& messages() const { return m_messages; }
    void clearMessages() { m_messages.clear(); }  ///< forgets the captured text

private:
    static void receive(const char* text, void* context);

    std::unique_ptr<PowerEnvImp> m_env;
    std::unique_ptr<PowerBram_ModelImp> m_models[kModeCount];  ///< by mode; null when not offered
    PowerBram_ModelImp* m_lastModel = nullptr;                 ///< of the last estimate
    std::string m_partName;
    std::vector<Tessarel::BRAM_MODE> m_availableModes;
    std::string m_messages;
};

/// Calls `line` for each line of captured library text, without its line end.
template <typename LineFn>
void forEachMessageLine(std::string_view text, LineFn&& line) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            line(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace TessarelDesign
