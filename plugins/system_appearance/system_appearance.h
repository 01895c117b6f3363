#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>

#include <memory>
#include <optional>

// The desktop's light/dark preference, and word when the user changes it.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    // True for dark, false for light, none when the desktop states no preference (or has not
    // answered yet): then the platform palette decides.
    virtual std::optional<bool> prefersDark() const = 0;

    static SystemAppearance &instance();
    static void setInstance(std::shared_ptr<SystemAppearance> appearance);

Q_SIGNALS:
    void changed();
};

// The freedesktop portal's "color-scheme" setting (GNOME, KDE and others publish it), read
// once without blocking and followed through its change signal. Without a session bus or a
// portal it states no preference.
class PortalSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    PortalSystemAppearance();
    std::optional<bool> prefersDark() const override { return mPrefersDark; }

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void setScheme(const QVariant &value);

    std::optional<bool> mPrefersDark;
};
