/*
 * Follows the desktop's colour scheme and animation settings through the portal on the session bus
 * and caches one value for each. The constructor subscribes to the change signal and then sends
 * three asynchronous reads; replies and later signals both end in applySetting, which picks a
 * setter by group and key. A setter emits its signal only when the cached value really changes, so
 * repeated answers stay silent. The GNOME and KDE switches write the same mAnimationsDisabled, so
 * whichever arrives last decides.
 */
#include "system_appearance/system_appearance.h"

#include "service_slot.h"

#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

PELORA_DEFINE_SERVICE_SLOT(SystemAppearance)

namespace {

Q_LOGGING_CATEGORY(lcAppearance, "appearance")

const char *const kPortalService = "org.freedesktop.portal.Desktop";
const char *const kPortalPath = "/org/freedesktop/portal/desktop";
const char *const kSettingsInterface = "org.freedesktop.portal.Settings";
const char *const kAppearanceGroup = "org.freedesktop.appearance";
const char *const kColorSchemeKey = "color-scheme";
const char *const kGnomeInterfaceGroup = "org.gnome.desktop.interface";
const char *const kGnomeAnimationsKey = "enable-animations";
const char *const kKdeGlobalsGroup = "org.kde.kdeglobals.KDE";
const char *const kKdeAnimationFactorKey = "AnimationDurationFactor";

// The portal wraps values in variants, sometimes twice (Read as opposed to ReadOne).
QVariant unwrapPortalValue(QVariant value) {
    // Peels at most three layers, so a variant holding a variant holding 1 gives 1 after two
    // rounds. A value that is not a D-Bus variant comes back unchanged.
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalSystemAppearance::PortalSystemAppearance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus nothing is subscribed or read, and the defaults stay: no preference,
    // animations on.
    if (!bus.isConnected())
        return;
    // Subscribed before the reads go out, so a change made while they are pending is still heard.
    // The slot is looked up by its text at run time: a change to its parameters must be repeated
    // here, as the compiler will not notice.
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readSetting(kAppearanceGroup, kColorSchemeKey);
    readSetting(kGnomeInterfaceGroup, kGnomeAnimationsKey);
    readSetting(kKdeGlobalsGroup, kKdeAnimationFactorKey);
}

void PortalSystemAppearance::readSetting(const char *group, const char *key) {
    // Asynchronous: a portal that is slow to start must not hold the window back.
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    const QString groupName = QString::fromLatin1(group);
    const QString keyName = QString::fromLatin1(key);
    read << groupName << keyName;
    // The watcher is a child of this object, which is also the connection's context, so no reply
    // reaches the lambda after destruction.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, groupName, keyName](QDBusPendingCallWatcher *call) {
        // Deferred, because the watcher is still emitting the signal that runs this lambda.
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) {
            // Desktops publish only some of the keys: a missing one keeps its default.
            qCDebug(lcAppearance) << "no" << keyName << "from the portal:" << reply.error().message();
            return;
        }
        applySetting(groupName, keyName, reply.value());
    });
}

void PortalSystemAppearance::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value) {
    applySetting(group, key, value.variant());
}

void PortalSystemAppearance::applySetting(const QString &group, const QString &key, const QVariant &value) {
    if (group == QLatin1String(kAppearanceGroup) && key == QLatin1String(kColorSchemeKey)) {
        setScheme(value);
    } else if (group == QLatin1String(kGnomeInterfaceGroup) && key == QLatin1String(kGnomeAnimationsKey)) {
        const QVariant enabled = unwrapPortalValue(value);
        // Only a real boolean counts; a value of another type leaves the cached state alone.
        if (enabled.metaType().id() == QMetaType::Bool)
            setAnimationsDisabled(!enabled.toBool());
    } else if (group == QLatin1String(kKdeGlobalsGroup) && key == QLatin1String(kKdeAnimationFactorKey)) {
        bool ok = false;
        const double factor = unwrapPortalValue(value).toDouble(&ok);
        // A failed conversion also yields 0, which would read as "animations off", hence the
        // check. A factor of 0 disables them, 0.5 does not.
        if (ok)
            setAnimationsDisabled(factor <= 0.0);
    }
}

void PortalSystemAppearance::setAnimationsDisabled(bool disabled) {
    if (disabled == mAnimationsDisabled)
        return;
    mAnimationsDisabled = disabled;
    Q_EMIT animationsChanged();
}

void PortalSystemAppearance::setScheme(const QVariant &value) {
    // 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference.
    bool ok = false;
    const uint scheme = unwrapPortalValue(value).toUInt(&ok);
    // Starts empty, so an unreadable value or a 0 withdraws an earlier preference: a cached true
    // becomes none and changed() fires.
    std::optional<bool> next;
    if (ok && scheme == 1)
        next = true;
    else if (ok && scheme == 2)
        next = false;
    // Two empty optionals compare equal, so a first answer of 0 emits nothing.
    if (next == mPrefersDark)
        return;
    mPrefersDark = next;
    Q_EMIT changed();
}

#include "moc_system_appearance.cpp"
