#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

// The device's vibration motor. Any call may fail (or the service be missing); callers guard.
class DeviceVibration {
public:
    virtual ~DeviceVibration() = default;
    virtual QCoro::Task<bool> hasVibrator() = 0;
    virtual QCoro::Task<> vibrate(int durationMs) = 0;
    virtual QCoro::Task<> cancel() = 0;

    // The registered implementation; the desktop one when nothing was registered.
    static DeviceVibration &instance();
    static void setInstance(std::shared_ptr<DeviceVibration> vibration);
};

// Desktops have no vibrator.
class DesktopDeviceVibration : public DeviceVibration {
public:
    QCoro::Task<bool> hasVibrator() override;
    QCoro::Task<> vibrate(int durationMs) override;
    QCoro::Task<> cancel() override;
};
