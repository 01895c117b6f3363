#include "haptics/system_sound.h"

namespace {

std::shared_ptr<SystemSound> &registered() {
    static std::shared_ptr<SystemSound> sound;
    return sound;
}

} // namespace

SystemSound &SystemSound::instance() {
    auto &s = registered();
    if (!s)
        s = std::make_shared<DesktopSystemSound>();
    return *s;
}

void SystemSound::setInstance(std::shared_ptr<SystemSound> sound) { registered() = std::move(sound); }

QCoro::Task<> DesktopSystemSound::playClick() { co_return; }
