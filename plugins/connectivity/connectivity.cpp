/*
 * Gives Connectivity its service slot and compiles the meta-object code for its signal.
 */
#include "connectivity/connectivity.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(Connectivity)

#include "moc_connectivity.cpp"
