#include "haptics/device_vibration.h"

namespace {

std::shared_ptr<DeviceVibration> &registered() {
    static std::shared_ptr<DeviceVibration> vibration;
    return vibration;
}

} // namespace

DeviceVibration &DeviceVibration::instance() {
    auto &v = registered();
    if (!v)
        v = std::make_shared<DesktopDeviceVibration>();
    return *v;
}

void DeviceVibration::setInstance(std::shared_ptr<DeviceVibration> vibration) { registered() = std::move(vibration); }

QCoro::Task<bool> DesktopDeviceVibration::hasVibrator() { co_return false; }

QCoro::Task<> DesktopDeviceVibration::vibrate(int) { co_return; }

QCoro::Task<> DesktopDeviceVibration::cancel() { co_return; }
