/*
 * Defines the slot through which the registered Messaging implementation is reached.
 */
#include "messaging/messaging.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(Messaging)

#include "moc_messaging.cpp"
