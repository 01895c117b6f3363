#include "local_notifications/local_notifications.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(LocalNotifications)
