/*
 * The desktop click completes at once, without suspending or playing anything.
 */
#include "haptics/system_sound.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(SystemSound)


QCoro::Task<> DesktopSystemSound::playClick() { co_return; }
