/*
 * Maps a family name to a bit set. The words are tested independently, so one name can set several
 * bits, and precedence is left to the callers.
 */
#include "captable/FamilyRules.h"

#include <cstring>

namespace TessarelImpl {

namespace {

struct FamilyWord {
    const char* word;
    unsigned flag;
};

constexpr FamilyWord kFamilyWords[] = {
    {kFamilyCorvane5, kFamilyFlagCorvane5},
    {kFamilyCorvane6, kFamilyFlagCorvane6},
    {kFamilyCorvane4, kFamilyFlagCorvane4},
    {kFamilyPelmora, kFamilyFlagPelmora},
};

}  // namespace

unsigned familyFlagsOf(const char* familyName) {
    if (familyName == nullptr) {
        return 0;
    }
    unsigned flags = 0;
    for (const FamilyWord& entry : kFamilyWords) {
        // The match is case-sensitive, so an upper-case family name sets no bit.
        if (std::strstr(familyName, entry.word) != nullptr) {
            flags |= entry.flag;
        }
    }
    return flags;
}

}  // namespace TessarelImpl
