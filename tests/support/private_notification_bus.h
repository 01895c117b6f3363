#pragma once

#include "support/test_support.h"

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryFile>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

// A notification server on a private bus: records every Notify, answers with the capabilities
// it was given, keeps the id of a replaced notification, and sends the signals a user's click
// makes.
class RecordingNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0; // what the server answered
    };

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QList<Call> calls;
    int capabilityQueries = 0;

    // The user clicks an action of notification id; the default one also closes it.
    void invoke(uint id, const QString &action = QStringLiteral("default")) {
        Q_EMIT ActionInvoked(id, action);
        if (action == QLatin1String("default"))
            Q_EMIT NotificationClosed(id, 2);
    }

    // A close of a notification nobody has: once a client counted it, every client on that
    // connection has handled each signal sent before it. QtDBus hands one signal to its
    // receivers one by one, so a counter that saw a close does not prove the layer saw it too.
    void fence() { Q_EMIT NotificationClosed(0, 3); }

public Q_SLOTS:
    QStringList GetCapabilities() {
        ++capabilityQueries;
        return capabilities;
    }
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout) {
        const uint id = replacesId != 0 ? replacesId : ++mLastId;
        calls << Call{appName, replacesId, icon, summary, body, actions, hints, timeout, id};
        return id;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    uint mLastId = 0;
};

// Counts the NotificationClosed signals a client connection received: a client connected
// before it has handled each one it counts.
class NotificationClosedCounter : public QObject {
    Q_OBJECT
public:
    explicit NotificationClosedCounter(QDBusConnection client) {
        const QString name = QStringLiteral("org.freedesktop.Notifications");
        client.connect(name, QStringLiteral("/org/freedesktop/Notifications"), name, QStringLiteral("NotificationClosed"),
                       this, SLOT(onClosed(uint, uint)));
    }
    int count = 0;

private Q_SLOTS:
    void onClosed(uint, uint) { ++count; }
};

// A dbus-daemon of the test's own, stopped with its owner. It activates no services: a name
// nobody owns stays unowned, whatever the machine has installed.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !mConfig.open())
            return;
        mConfig.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        mConfig.flush();
        mProcess.start(daemon, {QStringLiteral("--config-file=") + mConfig.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!mProcess.waitForStarted(3000))
            return;
        waitUntil([this] { return mProcess.canReadLine(); }, std::chrono::seconds(5));
        mAddress = QString::fromUtf8(mProcess.readLine()).trimmed();
    }
    ~PrivateBus() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(2000))
                mProcess.kill();
        }
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    QString address() const { return mAddress; }

private:
    QTemporaryFile mConfig;
    QProcess mProcess;
    QString mAddress;
};

// The server registered as org.freedesktop.Notifications on a private bus, and a client
// connection of the test's own to that bus; both connections go with the object.
class NotificationBusFixture {
public:
    NotificationBusFixture() {
        static int serial = 0;
        const QString tag = QString::number(++serial);
        mServerName = QStringLiteral("notif-server-") + tag;
        mClientName = QStringLiteral("notif-client-") + tag;
    }
    ~NotificationBusFixture() {
        QDBusConnection::disconnectFromBus(mServerName);
        QDBusConnection::disconnectFromBus(mClientName);
    }
    // False (with the reason) when there is no bus or the server could not take the name.
    bool start(QString *why) {
        if (bus.address().isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not available");
            return false;
        }
        QDBusConnection server = QDBusConnection::connectToBus(bus.address(), mServerName);
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        if (!server.isConnected()
            || (server.objectRegisteredAt(path) != &notifications && !server.registerObject(path, &notifications,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
            || !server.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
            *why = QStringLiteral("the notification server could not register");
            return false;
        }
        return true;
    }
    void withdrawServer() {
        QDBusConnection::connectToBus(bus.address(), mServerName)
            .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QDBusConnection client() const { return QDBusConnection::connectToBus(bus.address(), mClientName); }
    QString serverName() const { return mServerName; }

    PrivateBus bus;
    RecordingNotificationServer notifications;

private:
    QString mServerName;
    QString mClientName;
};
