/*
 * Defines RemoteConfig's slot; instance() throws MissingServiceError while it is empty.
 */
#include "remote_config/remote_config.h"

#include "service_slot.h"


PELORA_DEFINE_SERVICE_SLOT(RemoteConfig)

