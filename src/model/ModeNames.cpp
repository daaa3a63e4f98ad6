// The names by which the model stores its modes: the texts of the public
// enumerations (src/vocab/Vocabulary.h), which are also the keys of the
// capacitance table. The setters store the vocabulary's names directly;
// these private operations stay because the exported class defines them
// (setPowerEnv and the refusal of an out-of-range mode still use them).

#include <string>

#include "frame/MessageTexts.h"
#include "frame/Messages.h"
#include "tessarel/Tessarel.h"
#include "vocab/Vocabulary.h"

std::string PowerBram_ModelImp::getBramMode(Tessarel::BRAM_MODE mode) {
    const TessarelImpl::ModeInfo* const info = TessarelImpl::modeInfo(mode);
    if (info == nullptr) {
        TessarelImpl::report(TessarelImpl::text::kInvalidModeEnumerator);
        return std::string();
    }
    return info->name;
}

// WRITE_MODE_NONE has the empty name, as has any value past the list.
std::string PowerBram_ModelImp::getWriteMode(Tessarel::BRAM_WRITE_MODE writeMode) {
    const TessarelImpl::WriteModeInfo* const info = TessarelImpl::writeModeInfo(writeMode);
    return info != nullptr ? std::string(info->name) : std::string();
}

// BRAM_ECC_NONE has the empty name, as has any value past the list.
std::string PowerBram_ModelImp::getEccConfigMode(Tessarel::BRAM_ECC_CONFIG_MODE eccMode) {
    const TessarelImpl::EccInfo* const info = TessarelImpl::eccInfo(eccMode);
    return info != nullptr ? std::string(info->name) : std::string();
}
