#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

#include <memory>
#include <optional>

// The desktop's light/dark preference and its accessibility setting for animations, and word
// when the user changes them.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    // True for dark, false for light, none when the desktop states no preference (or has not
    // answered yet): then the platform palette decides.
    virtual std::optional<bool> prefersDark() const = 0;
    // True when the desktop asks for animations to be turned off (false until it says so).
    virtual bool animationsDisabled() const { return false; }

    static SystemAppearance &instance();
    static void setInstance(std::shared_ptr<SystemAppearance> appearance);

Q_SIGNALS:
    // The light/dark preference changed.
    void changed();
    // The animation setting changed.
    void animationsChanged();
};

// The freedesktop portal's "color-scheme" setting (GNOME, KDE and others publish it) and the
// desktop's animation switch (GNOME's "enable-animations", KDE's animation speed factor), read
// once without blocking and followed through the portal's change signal. Without a session bus
// or a portal it states no preference and leaves animations on.
class PortalSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    PortalSystemAppearance();
    std::optional<bool> prefersDark() const override { return mPrefersDark; }
    bool animationsDisabled() const override { return mAnimationsDisabled; }

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void readSetting(const char *group, const char *key);
    void applySetting(const QString &group, const QString &key, const QVariant &value);
    void setScheme(const QVariant &value);
    void setAnimationsDisabled(bool disabled);

    std::optional<bool> mPrefersDark;
    bool mAnimationsDisabled = false;
};
