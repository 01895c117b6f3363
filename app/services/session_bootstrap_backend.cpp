/*
 * Defines the service slot for SessionBootstrapBackend, naming IdentitySessionBootstrapBackend for
 * it.
 */
#include "services/session_bootstrap_backend.h"

#include "service_slot.h"
#include "services/identity_session_bootstrap_backend.h"

PELORA_DEFINE_SERVICE_SLOT(SessionBootstrapBackend, IdentitySessionBootstrapBackend)
