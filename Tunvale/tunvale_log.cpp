/*
 * Defines the logging category that the header declares, under the name "tunnel".
 */
#include "tunvale_log.h"

Q_LOGGING_CATEGORY(lcTunvale, "tunnel")
