/*
 * Defines SecureStorage's slot; instance() throws MissingServiceError while it is empty.
 */
#include "secure_storage/secure_storage.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(SecureStorage)
