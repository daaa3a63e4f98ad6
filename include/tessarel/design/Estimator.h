#pragma once

/// @file
/// The estimator: one environment per part and one model per mode, reused
/// for every row; the parts of a board stay open side by side. What the
/// library prints during the estimator's calls is captured on the calling
/// thread, so that it can go with the row it belongs to.
///
/// An estimator holds no global state of its own: estimators may work on
/// different threads at once, each used by one thread at a time (see
/// Pipeline.h). Results are plain structs (RowResult) that can be made
/// anywhere and merged in order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "tessarel/design/Export.h"

#include "tessarel/PowerTerms.h"
#include "tessarel/Tessarel.h"
#include "tessarel/design/Fields.h"
#include "tessarel/design/Overrides.h"

namespace TessarelDesign {

/// The power of one BRAM instance and its parts, W.
struct BramPower {
    double totalW = 0.0;    ///< one instance: getTotalPower()
    double portAW = 0.0;    ///< port A's part
    double portBW = 0.0;    ///< port B's part
    double routingW = 0.0;  ///< the routing part
};

/// Where a part's Vccint came from.
enum class VccintSource {
    Default,  ///< the part's default
    Design,   ///< the design's "vccint"
    Option    ///< asked of the run (--vccint)
};
/// "default", "design" or "option".
TESSAREL_DESIGN_API const char* vccintSourceName(VccintSource source);

/// The result of one design row: what every sink of a run gets (see
/// Pipeline.h), as plain data that owns its texts.
struct RowResult {
    // What the run reads of every row first, side by side.
    std::int64_t position = -1;                  ///< CSV line or JSON index; -1 for none
    std::int64_t count = 1;                      ///< identical BRAMs
    Tessarel::BRAM_MODE mode = Tessarel::RAMB9;  ///< the row's mode
    /// The row's part in the run's summary (BatchSummary::parts); set by the run.
    int partIndex = 0;
    bool estimated = false;  ///< false: the part does not offer the mode
    bool namedPart = false;  ///< the row gave its own part
    bool unknownPart =
        false;  ///< the row's own part is one that no device file declares (`part` as given)
    bool vccintFromRow = false;  ///< the row gave the Vccint of its part
    /// The row gives no Vccint and was estimated before its part's Vccint
    /// was settled (Estimator::settleVccint): the run may have to estimate
    /// it again at the part's value.
    bool vccintUnsettled = false;
    /// No messages, notes or explanation: the row's numbers say all there is.
    bool quiet = true;
    double totalW = 0.0;          ///< count times power.totalW
    double vccint = 0.0;          ///< V, the part's Vccint for the row
    BramPower power;              ///< one instance
    std::int64_t bramSites = -1;  ///< 36-kbit BRAM sites of the part; -1: not given
    /// The part the row was estimated on, as its device file spells it.
    std::string part;
    std::string messages;  ///< what the library printed for the row
    std::string notes;     ///< the values the library replaced (appendReplacementNote)
    std::string name;      ///< the row's label
    std::string family;    ///< the part's family
    /// Every input as the library used it, when the run was asked for them
    /// (null otherwise; copies of the result share it).
    std::shared_ptr<BramRow> inputs;
    /// The row as it was estimated, when vccintUnsettled (null or stale
    /// otherwise; copies of the result share it).
    std::shared_ptr<BramRow> unsettledRow;
    /// The terms of the row's calculation, for the row the run explains
    /// (null otherwise; copies of the result share them).
    std::shared_ptr<Tessarel::BramPowerTerms> explain;
    /// Vccint current of the row on its part's rail, A.
    double vccintA() const { return vccint > 0.0 ? totalW / vccint : 0.0; }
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

    /// Opens the part and makes it the present one; false when no device
    /// file declares it (the library's message is then in messages()). The
    /// parts of a board stay open: opening one again (letter case ignored)
    /// only makes it the present part again, with its Vccint.
    bool openPart(const std::string& partName);
    /// The present part among those opened, from 0 in the order of opening.
    int partIndex() const;
    /// 36-kbit BRAM sites of the present part; -1 when its device file does
    /// not say.
    std::int64_t bramSites() const { return m_part->bramSites; }
    /// The present Vccint; false when the part's range refuses it (the
    /// library then keeps the default and says so in messages()).
    bool setVccint(double vccintV);
    /// A value, or the part's minimum, maximum or default.
    bool setVccint(const VccintChoice& choice);
    double minVccint() const;  ///< V, the lower bound of the part's range
    double maxVccint() const;  ///< V, the upper bound of the part's range

    /// The open part's name as its device file spells it.
    const std::string& partName() const { return m_part->name; }
    const char* familyName() const;  ///< "" before a part is open
    double vccint() const;           ///< the present Vccint, V
    /// The modes that the part's device data offers, in the order of the
    /// thirteen mode names.
    const std::vector<Tessarel::BRAM_MODE>& availableModes() const { return m_part->modes; }
    /// True when the present part's device data offers `mode`.
    bool offersMode(Tessarel::BRAM_MODE mode) const;
    std::string availableModeList() const;  ///< "FIFO18, RAMB18" or "none"

    /// Estimates one row: the model is bound, given the row's mode, bound
    /// again (so the reset takes the mode's default width), then given the
    /// row's other fields in the order of setBramParameters. False when the
    /// part does not offer the mode (nothing is estimated then) or when the
    /// row's power (one BRAM's, or `count` times it) is not a finite number
    /// (a clock of 1e308 MHz); unavailableModeMessage() tells which.
    ///
    /// There is one model per mode, bound and given its mode when the part
    /// is opened: binding it again per row leaves it in the state that the
    /// whole sequence gives, since a bind resets everything but the mode.
    bool estimate(const BramRow& row, BramPower& power /* out */);
    /// The same, with every term of the calculation in `terms` (out), as the
    /// model's own explainTotalPower gives them: the explained total is the
    /// estimate's, bit for bit.
    bool explain(const BramRow& row, BramPower& power /* out */,
                 Tessarel::BramPowerTerms& terms /* out */);

    /// Estimates `row` into `result` (out; its storage is reused): the
    /// messages are those the library printed for this row only. A row that
    /// names its part is estimated on that part (opened once, then given to
    /// the function of setPartSetUp()); the others on the first part opened.
    /// With `terms`, the row is explained into them (explain()). A row that
    /// is not estimated has its problem in result.messages. Returns
    /// result.estimated.
    bool estimateRow(std::int64_t position, const BramRow& row, RowResult& result,
                     Tessarel::BramPowerTerms* terms = nullptr);
    /// What is done to a part that estimateRow() opens for the first time,
    /// once it is the present part (its Vccint set, say).
    void setPartSetUp(std::function<void(Estimator&)> setUp) { m_partSetUp = std::move(setUp); }
    /// What is done to the present part before a row that gives its Vccint,
    /// and before each row on the part that gives none until the part's
    /// Vccint is settled (settleVccint()); false refuses the row (the reason
    /// in messages()).
    void setRowVccint(std::function<bool(Estimator&, const BramRow&)> apply) {
        m_rowVccint = std::move(apply);
    }
    /// Whether the present Vccint is the one that every row of the present
    /// part that gives none takes (false when a part is opened). Until it
    /// is, such rows are marked RowResult::vccintUnsettled.
    void settleVccint(bool settled) { m_part->vccintSettled = settled; }
    bool vccintSettled() const { return m_part->vccintSettled; }  ///< see settleVccint()

    /// The values of the last estimate that the library refused and replaced:
    /// "the library used toggle 0.5 instead of 3; width_a_read 9 instead of 7",
    /// appended to `out`; nothing when it replaced none.
    void appendReplacementNote(std::string& out) const;
    /// True when the library replaced a value of the last estimate.
    bool replacedValues() const { return m_replacementCount > 0; }
    /// Every input of the row of the last estimate as the model used it, into
    /// `used` (out): the four port widths (the mode's default where the row
    /// gives none), the replacements, and the defaults of the fields it
    /// omits; the part by its canonical name.
    void usedInputs(const BramRow& row, BramRow& used);

    /// Why the last estimate gave no result: "mode FIFO36 is not available on
    /// part P (its modes: ...)", or, when its power was not finite, that.
    std::string unavailableModeMessage(Tessarel::BRAM_MODE mode) const;
    /// True when the last estimate gave no result because its power was not
    /// a finite number; `power` then holds what the model computed.
    bool lastPowerNotFinite() const { return m_notFinite; }

    /// Prints the model's own report of the last estimate into messages().
    void printReport();

    /// What the library printed since the last clearMessages().
    const std::string& messages() const { return m_messages; }
    void clearMessages() { m_messages.clear(); }  ///< forgets the captured text

private:
    static void receive(const char* text, void* context);
    bool calculate(const BramRow& row, BramPower& power, Tessarel::BramPowerTerms* terms);
    void noteReplacement(Field field, double given, double used);

    struct Replacement {
        Field field;
        double given;
        double used;
    };
    static constexpr int kMaxReplacements = 9;  ///< the toggle, four widths, four rates
    Replacement m_replacements[kMaxReplacements] = {};
    int m_replacementCount = 0;
    std::function<void(Estimator&)> m_partSetUp;
    std::function<bool(Estimator&, const BramRow&)> m_rowVccint;
    bool m_notFinite = false;  ///< the last estimate's power was not finite

    /// One part's environment and models.
    struct PartSlot {
        std::unique_ptr<PowerEnvImp> env = std::make_unique<PowerEnvImp>();
        std::unique_ptr<PowerBram_ModelImp> models[kModeCount];  ///< by mode; null when not offered
        std::string name;                                        ///< as the device file spells it
        std::string key;                                         ///< lower case; empty until opened
        std::string family;                                      ///< the family's name, once opened
        std::vector<Tessarel::BRAM_MODE> modes;
        std::int64_t bramSites = -1;
        bool opened = false;
        bool vccintSettled = false;  ///< see settleVccint()
    };
    std::vector<std::unique_ptr<PartSlot>> m_parts;  ///< never empty
    PartSlot* m_part = nullptr;                      ///< the present one, in m_parts
    PowerBram_ModelImp* m_lastModel = nullptr;       ///< of the last estimate
    std::string m_messages;
};

/// "part 'cv5m40' is not on the device path (near: cv5m40-1, cv5m40-2);
/// 'tessarel parts' lists the parts".
TESSAREL_DESIGN_API std::string unknownPartMessage(std::string_view partName);

/// Calls `line(text, count)` once for each distinct line of captured library
/// text, in the order of first appearance, with the times it appears.
template <typename LineFn>
void forEachDistinctMessageLine(std::string_view text, LineFn&& line);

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

template <typename LineFn>
void forEachDistinctMessageLine(std::string_view text, LineFn&& line) {
    std::vector<std::pair<std::string_view, int>> distinct;
    forEachMessageLine(text, [&](std::string_view each) {
        for (auto& seen : distinct) {
            if (seen.first == each) {
                ++seen.second;
                return;
            }
        }
        distinct.emplace_back(each, 1);
    });
    for (const auto& seen : distinct)
        line(seen.first, seen.second);
}

}  // namespace TessarelDesign
