#pragma once

#include "system_appearance/system_appearance.h"

// A desktop preference set by hand; no preference and animations on until a test states otherwise.
class FakeSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    std::optional<bool> prefersDark() const override { return mPrefersDark; }
    void setPrefersDark(std::optional<bool> dark) {
        mPrefersDark = dark;
        Q_EMIT changed();
    }
    bool animationsDisabled() const override { return mAnimationsDisabled; }
    void setAnimationsDisabled(bool disabled) {
        mAnimationsDisabled = disabled;
        Q_EMIT animationsChanged();
    }

private:
    std::optional<bool> mPrefersDark;
    bool mAnimationsDisabled = false;
};
