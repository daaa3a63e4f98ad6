#pragma once

// An opened part together with the key on one of its sections. The part is
// declared first so that the key, which refers to it, goes first.

#include <memory>
#include <utility>

#include "captable/PowerDeviceKey.h"
#include "tessarel/DeviceDatabase.h"

namespace TessarelImpl {

struct PartDataHolder {
    // The "Power_Data" key has no qualifier slots; its three flags are
    // accepted for compatibility and change nothing.
    static constexpr int kQualifierSlots = 0;
    static constexpr unsigned char kKeyFlag = 1;
    PartDataHolder(std::unique_ptr<DevicePart>&& openedPart, const char* sectionName)
        : part(std::move(openedPart)),
          key(sectionName, *part, kQualifierSlots, kKeyFlag, kKeyFlag, kKeyFlag) {}

    PartDataHolder(const PartDataHolder&) = delete;
    PartDataHolder& operator=(const PartDataHolder&) = delete;

    std::unique_ptr<DevicePart> part;
    Power_DeviceKey key;
};

}  // namespace TessarelImpl
