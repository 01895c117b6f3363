/*
 * Defines the slot that holds the registered CloudStorage implementation.
 */
#include "storage_rest/cloud_storage.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(CloudStorage)
