#include "vpn_engine/vpn_engine_platform.h"

#include "service_slot.h"

PELORA_SERVICE_SLOT_STORAGE(VpnEnginePlatform)

std::shared_ptr<VpnEnginePlatform> VpnEnginePlatform::current() { return VpnEnginePlatformSlot(); }
