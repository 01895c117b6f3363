/*
 * Supplies the static members through which the process-wide link opener is reached and replaced.
 */
#include "catalog/catalog_link_opener.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_PROVIDED_DEFAULT(CatalogLinkOpener)
