#include "local_notifications/freedesktop_notifications.h"

#include "support/test_support.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <memory>

// A notification server on a private bus: records every Notify and answers with the
// capabilities it was given.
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
    };

    QStringList capabilities;
    QList<Call> calls;
    int capabilityQueries = 0;

public Q_SLOTS:
    QStringList GetCapabilities() {
        ++capabilityQueries;
        return capabilities;
    }
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout) {
        calls << Call{appName, replacesId, icon, summary, body, actions, hints, timeout};
        return uint(calls.size());
    }
};

namespace {

// A dbus-daemon of the test's own, stopped with the fixture.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        mProcess.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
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
    QString address() const { return mAddress; }

private:
    QProcess mProcess;
    QString mAddress;
};

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available: the notification layer needs a bus to talk to";
        static int serial = 0;
        const QString tag = QString::number(++serial);
        serverName = QStringLiteral("notif-server-") + tag;
        clientName = QStringLiteral("notif-client-") + tag;
        QDBusConnection server = QDBusConnection::connectToBus(bus.address(), serverName);
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(serverName);
        QDBusConnection::disconnectFromBus(clientName);
    }
    QDBusConnection client() const { return QDBusConnection::connectToBus(bus.address(), clientName); }

    PrivateBus bus;
    RecordingNotificationServer notifications;
    QString serverName;
    QString clientName;
};

TEST_F(FreedesktopNotificationsTest, NotifyIsANewNotificationWithTheBodyEscapedForMarkupServers) {
    notifications.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
    FreedesktopNotifications layer(client());
    EXPECT_TRUE(runTask(layer.initialize()));

    EXPECT_TRUE(runTask(layer.show(42, QStringLiteral("Ответ <поддержки>"), QStringLiteral("a < b && c > d <b>x</b>"), QString())));
    EXPECT_TRUE(runTask(layer.show(42, QStringLiteral("The Pelora"), QString(), QStringLiteral("payload"))));

    ASSERT_EQ(notifications.calls.size(), 2);
    const auto &first = notifications.calls.first();
    EXPECT_EQ(first.appName, QStringLiteral("The Pelora"));
    EXPECT_EQ(first.replacesId, 0u); // the same id twice still gives two notifications
    EXPECT_EQ(first.summary, QStringLiteral("Ответ <поддержки>")); // summaries are never markup
    EXPECT_EQ(first.body, QStringLiteral("a &lt; b &amp;&amp; c &gt; d &lt;b&gt;x&lt;/b&gt;"));
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.timeout, -1);
    EXPECT_EQ(notifications.calls.at(1).replacesId, 0u);
    EXPECT_EQ(notifications.capabilityQueries, 1);
}

TEST_F(FreedesktopNotificationsTest, PlainTextServersGetTheBodyAsWritten) {
    notifications.capabilities = {QStringLiteral("body")};
    FreedesktopNotifications layer(client());
    EXPECT_TRUE(runTask(layer.show(1, QStringLiteral("t"), QStringLiteral("a & b <c>"), QString())));
    ASSERT_EQ(notifications.calls.size(), 1);
    EXPECT_EQ(notifications.calls.first().body, QStringLiteral("a & b <c>"));
}

TEST_F(FreedesktopNotificationsTest, ABusWithoutANotificationServerIsALoggedFailure) {
    QDBusConnection::connectToBus(bus.address(), serverName).unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    LogCapture log;
    FreedesktopNotifications layer(client());
    EXPECT_FALSE(runTask(layer.initialize()));
    EXPECT_FALSE(runTask(layer.show(3, QStringLiteral("t"), QStringLiteral("b"), QString())));
    EXPECT_TRUE(log.contains(QStringLiteral("notification 3 not shown")));
}

TEST(FreedesktopNotificationsNoBusTest, NoSessionBusIsALoggedFailure) {
    const QString name = QStringLiteral("notif-nowhere");
    QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/pelora-bus"), name);
    ASSERT_FALSE(nowhere.isConnected());
    LogCapture log;
    FreedesktopNotifications layer(nowhere);
    EXPECT_FALSE(runTask(layer.initialize()));
    EXPECT_FALSE(runTask(layer.show(7, QStringLiteral("t"), QStringLiteral("b"), QString())));
    EXPECT_TRUE(log.contains(QStringLiteral("no session bus")));
    QDBusConnection::disconnectFromBus(name);
}

} // namespace

#include "freedesktop_notifications_test.moc"
