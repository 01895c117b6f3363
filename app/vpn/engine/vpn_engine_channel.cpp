/*
 * Keeps the registered channel in a slot and shares its ownership.
 */
#include "vpn/engine/vpn_engine_channel.h"

#include "service_slot.h"

PELORA_SERVICE_SLOT_STORAGE(VpnEngineChannel)

std::shared_ptr<VpnEngineChannel> VpnEngineChannel::current() { return VpnEngineChannelSlot(); }
