#pragma once

#include "system_appearance/system_appearance.h"

// A desktop preference set by hand; no preference until a test states one.
class FakeSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    std::optional<bool> prefersDark() const override { return mPrefersDark; }
    void setPrefersDark(std::optional<bool> dark) {
        mPrefersDark = dark;
        Q_EMIT changed();
    }

private:
    std::optional<bool> mPrefersDark;
};
