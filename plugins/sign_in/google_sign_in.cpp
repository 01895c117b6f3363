/*
 * Hooks GoogleSignIn up to the service slot; no sign-in logic here.
 */
#include "sign_in/google_sign_in.h"

#include "service_slot.h"


PELORA_DEFINE_SERVICE_SLOT(GoogleSignIn)
