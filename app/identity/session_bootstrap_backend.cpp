/*
 * Supplies the slot behind SessionBootstrapBackend's static accessors through a shared macro.
 */
#include "identity/session_bootstrap_backend.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_PROVIDED_DEFAULT(SessionBootstrapBackend)
