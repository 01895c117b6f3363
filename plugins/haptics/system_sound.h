#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

// The platform's system sounds; the App only plays the short click. May fail.
class SystemSound {
public:
    virtual ~SystemSound() = default;
    virtual QCoro::Task<> playClick() = 0;

    // The registered implementation; the desktop one when nothing was registered.
    static SystemSound &instance();
    static void setInstance(std::shared_ptr<SystemSound> sound);
};

// The desktop plays no click.
class DesktopSystemSound : public SystemSound {
public:
    QCoro::Task<> playClick() override;
};
