// The port widths that each BRAM mode allows, by device family, and the
// queries of the BRAM model on them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "captable/BRAMCapTable.h"
#include "captable/FamilyRules.h"
#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "vocab/Vocabulary.h"

namespace {

// A short list of allowed widths, bits, ascending.
struct WidthList {
    std::array<std::int32_t, 6> bits;
    std::size_t count;
};

struct ModeRule {
    TessarelImpl::WidthRule rule;
    WidthList widths;
};

constexpr WidthList kCommonWidths = {{1, 2, 4, 9, 18, 36}, 6};
constexpr WidthList kWideOnly = {{72}, 1};

// Families with per-mode rules: a mode's width rule (src/vocab) picks its
// widths; a mode with the rule Other (RAMB9, RAMB36SDP, FIFO36_72, BRAM, ...)
// and a name that is no mode of the vocabulary allow 72 alone.
using TessarelImpl::WidthRule;
constexpr ModeRule kPerModeRules[] = {
    {WidthRule::Ramb18, {{1, 2, 4, 9, 18}, 5}},
    {WidthRule::Ramb36, {{1, 2, 4, 9, 18, 36}, 6}},
    {WidthRule::Fifo18, {{4, 9, 18}, 3}},
    {WidthRule::Fifo36, {{4, 9, 18, 36}, 4}},
    {WidthRule::Fifo18_36, {{36}, 1}},
    {WidthRule::Ramb18Sdp, {{36}, 1}},
    {WidthRule::Casc, {{1}, 1}},
};

struct FamilyRuleSet {
    unsigned familyFlags;  // any of these family words selects the set
    const ModeRule* modeRules;
    std::size_t modeRuleCount;
    const WidthList* otherModes;  // widths of a mode without its own rule
};

// Tested in order; a family name that matches none has no rules. The
// per-mode families come first, so a name that holds words of both kinds
// takes the per-mode rules.
constexpr FamilyRuleSet kFamilyRuleSets[] = {
    {TessarelImpl::kFamilyFlagCorvane5 | TessarelImpl::kFamilyFlagCorvane6, kPerModeRules,
     sizeof kPerModeRules / sizeof kPerModeRules[0], &kWideOnly},
    {TessarelImpl::kFamilyFlagPelmora | TessarelImpl::kFamilyFlagCorvane4, nullptr, 0,
     &kCommonWidths},
};

const FamilyRuleSet* ruleSetOf(unsigned familyFlags) {
    for (const FamilyRuleSet& ruleSet : kFamilyRuleSets) {
        if ((familyFlags & ruleSet.familyFlags) != 0) {
            return &ruleSet;
        }
    }
    return nullptr;
}

const WidthList& widthsOf(const FamilyRuleSet& ruleSet, std::string_view modeName) {
    const TessarelImpl::ModeInfo* const mode =
        TessarelImpl::modeInfo(TessarelImpl::modeIndexOf(modeName));
    if (mode == nullptr) {
        return *ruleSet.otherModes;
    }
    for (std::size_t i = 0; i < ruleSet.modeRuleCount; ++i) {
        if (ruleSet.modeRules[i].rule == mode->widthRule) {
            return ruleSet.modeRules[i].widths;
        }
    }
    return *ruleSet.otherModes;
}

}  // namespace

void BRAMCapTable::buildModeWidths(const char* familyName) {
    if (familyName == nullptr) {
        return;
    }
    const FamilyRuleSet* ruleSet = ruleSetOf(TessarelImpl::familyFlagsOf(familyName));
    if (ruleSet == nullptr) {
        return;
    }
    for (const std::string& modeName : m_bramModes) {
        const WidthList& widths = widthsOf(*ruleSet, modeName);
        m_modeWidths.insert_or_assign(
            modeName,
            std::set<std::int32_t>(widths.bits.begin(), widths.bits.begin() + widths.count));
    }
    m_resolved.build(*this);
}

bool BRAMCapTable::hasBramMode(std::string_view modeName) const {
    return m_bramModes.find(modeName) != m_bramModes.end();
}

bool BRAMCapTable::isValidWidth(std::string_view modeName, int widthBits) const {
    const auto entry = m_modeWidths.find(modeName);
    if (entry == m_modeWidths.end() || entry->second.empty()) {
        return false;
    }
    const std::set<std::int32_t>& allowed = entry->second;
    if (allowed.count(widthBits) != 0) {
        return true;
    }
    const std::int32_t largest = *allowed.rbegin();
    if (widthBits <= largest) {
        // Accepted; a width between allowed widths is snapped when computed.
        return true;
    }
    const std::string mode(modeName);
    if (allowed.size() == 1) {
        TessarelImpl::report(TessarelImpl::text::kWidthAboveOnlyWidth, widthBits, mode.c_str(),
                             largest);
        return false;
    }
    // Every allowed width as "%d ", so the list ends in a space.
    std::string list;
    for (const std::int32_t width : allowed) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%d ", width);
        list += piece;
    }
    TessarelImpl::report(TessarelImpl::text::kWidthNotConfigured, widthBits, mode.c_str(),
                         list.c_str());
    return false;
}

int BRAMCapTable::getDefaultWidth(std::string_view modeName) const {
    const auto entry = m_modeWidths.find(modeName);
    if (entry == m_modeWidths.end() || entry->second.empty()) {
        return 0;
    }
    return *entry->second.begin();
}

int BRAMCapTable::getNearestWidth(std::string_view modeName, int widthBits) const {
    const auto entry = m_modeWidths.find(modeName);
    if (entry == m_modeWidths.end()) {
        return 0;
    }
    return TessarelImpl::nearestWidthIn(entry->second.begin(), entry->second.end(), widthBits);
}
