#pragma once

// The device families whose rules differ, recognised by a substring search of
// the part's family name. The flags are computed once per part so that the
// power calculation makes no text search.

namespace TessarelImpl {

inline constexpr const char kFamilyCorvane5[] = "corvane5";
inline constexpr const char kFamilyCorvane6[] = "corvane6";
inline constexpr const char kFamilyCorvane4[] = "corvane4";
inline constexpr const char kFamilyPelmora[] = "pelmora";

enum FamilyFlag : unsigned {
    kFamilyFlagCorvane5 = 1u << 0,
    kFamilyFlagCorvane6 = 1u << 1,
    kFamilyFlagCorvane4 = 1u << 2,
    kFamilyFlagPelmora = 1u << 3,
};

// The family words that `familyName` contains; 0 for null.
unsigned familyFlagsOf(const char* familyName);

}  // namespace TessarelImpl
