#include "remote_config/remote_config.h"

#include "service_slot.h"

#include "remote_config/rest_remote_config.h"

PELORA_DEFINE_SERVICE_SLOT(RemoteConfig)

