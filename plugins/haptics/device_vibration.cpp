/*
 * Desktop vibration does nothing: its coroutines finish without suspending, and hasVibrator()
 * always yields false.
 */
#include "haptics/device_vibration.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(DeviceVibration)


QCoro::Task<bool> DesktopDeviceVibration::hasVibrator() { co_return false; }

QCoro::Task<> DesktopDeviceVibration::vibrate(int) { co_return; }

QCoro::Task<> DesktopDeviceVibration::cancel() { co_return; }
