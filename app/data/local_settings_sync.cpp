/*
 * Defines the slot that holds whichever sync implementation is current.
 */
#include "data/local_settings_sync.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_PROVIDED_DEFAULT(LocalSettingsSync)
