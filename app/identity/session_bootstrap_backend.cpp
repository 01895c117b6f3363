#include "identity/session_bootstrap_backend.h"

#include "service_slot.h"
#include "identity/identity_session_bootstrap_backend.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(SessionBootstrapBackend, IdentitySessionBootstrapBackend)
