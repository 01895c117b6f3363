/*
 * Runs FreedesktopNotifications against a recording notification server and checks both ends: the
 * calls the server received, and what the layer returned, signalled or logged. Tests set the
 * server's capabilities before they build the layer on client(), then run its tasks to their end
 * with runTask. Signals come back over the bus later, so tests wait for them with waitUntil. The
 * last test uses no fixture, only a connection that cannot open.
 */
#include "local_notifications/freedesktop_notifications.h"

#include "support/private_notification_bus.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so no test reaches client() or
    // the server after a failed start().
    void SetUp() override {
        QString why;
        if (!fixture.start(&why))
            GTEST_SKIP() << why.toStdString() << ": the notification layer needs a bus to talk to";
    }
    QDBusConnection client() const { return fixture.client(); }

    NotificationBusFixture fixture;
    // Must stay declared after fixture: members are initialised in declaration order and this
    // reference binds to a part of it.
    RecordingNotificationServer &notifications = fixture.notifications;
};

TEST_F(FreedesktopNotificationsTest, NotifyIsANewNotificationWithTheBodyEscapedForMarkupServers) {
    // "body-markup" is what makes the layer escape: such a server parses the body, so a literal <
    // has to arrive as &lt;. Without it the same escapes would be shown to the user as text.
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
    // initialize() and two shows together ask once, so the layer keeps the answer.
    EXPECT_EQ(notifications.capabilityQueries, 1);
}

TEST_F(FreedesktopNotificationsTest, PlainTextServersGetTheBodyAsWritten) {
    notifications.capabilities = {QStringLiteral("body")};
    FreedesktopNotifications layer(client());
    // No initialize() came before: show() has to work as the first call on a layer.
    EXPECT_TRUE(runTask(layer.show(1, QStringLiteral("t"), QStringLiteral("a & b <c>"), QString())));
    ASSERT_EQ(notifications.calls.size(), 1);
    EXPECT_EQ(notifications.calls.first().body, QStringLiteral("a & b <c>"));
}

TEST_F(FreedesktopNotificationsTest, ABusWithoutANotificationServerIsALoggedFailure) {
    fixture.withdrawServer();
    LogCapture log;
    FreedesktopNotifications layer(client());
    EXPECT_FALSE(runTask(layer.initialize()));
    EXPECT_FALSE(runTask(layer.show(3, QStringLiteral("t"), QStringLiteral("b"), QString())));
    EXPECT_TRUE(log.contains(QStringLiteral("notification 3 not shown")));
}

TEST_F(FreedesktopNotificationsTest, AKeyReplacesItsNotificationAndAnInvokedOneHandsItsPayloadBack) {
    FreedesktopNotifications layer(client());
    QSignalSpy activated(&layer, &LocalNotifications::activated);
    NotificationClosedCounter closed(client());
    // Id and title are the same in each call, so only the key can decide whether a notification is
    // replaced.
    const auto show = [&layer](const char *body, const char *payload, const char *key) {
        return runTask(layer.show(LocalNotification{1, QStringLiteral("Кедр VPN"), QString::fromUtf8(body),
                                                    QString::fromUtf8(payload), QString::fromUtf8(key)}));
    };
    EXPECT_TRUE(show("Первый", "route-1", "ticket:t1"));
    EXPECT_TRUE(show("Второй", "route-1b", "ticket:t1"));
    EXPECT_TRUE(show("Другой тикет", "route-2", "ticket:t2"));
    EXPECT_TRUE(show("Без ключа", "", ""));

    ASSERT_EQ(notifications.calls.size(), 4);
    const auto &first = notifications.calls[0];
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(notifications.calls[1].replacesId, first.id); // the same ticket: one notification
    EXPECT_EQ(notifications.calls[2].replacesId, 0u);
    EXPECT_NE(notifications.calls[2].id, first.id);
    EXPECT_EQ(first.icon, QStringLiteral("thepelora"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("thepelora"));
    // Actions are a flat list of pairs, an action key followed by its label. "default" is the key
    // that servers send when the notification itself is clicked.
    EXPECT_EQ(first.actions, QStringList({QStringLiteral("default"), QStringLiteral("Открыть")}));
    EXPECT_TRUE(notifications.calls[3].actions.isEmpty()); // nothing to open: nothing to invoke

    // Another action, another application's notification and a plain one give nothing.
    notifications.invoke(first.id, QStringLiteral("other"));
    notifications.invoke(999);
    notifications.invoke(notifications.calls[3].id);
    notifications.invoke(notifications.calls[2].id);
    notifications.fence();
    // Waits on closings and not on activated: a wait for the first activated signal would end
    // there and say nothing about the other invokes.
    ASSERT_TRUE(waitUntil([&] { return closed.count >= 4; }));
    // Signals arrive in order: the first three went before the one that counted.
    EXPECT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("route-2"));

    // A closed notification is not replaced: the next message of its ticket is a new one.
    EXPECT_TRUE(show("Ещё", "route-2b", "ticket:t2"));
    ASSERT_EQ(notifications.calls.size(), 5);
    EXPECT_EQ(notifications.calls[4].replacesId, 0u);
    notifications.invoke(notifications.calls[1].id);
    ASSERT_TRUE(waitUntil([&] { return activated.size() >= 2; }));
    // ticket:t1 was shown twice, and the later payload has replaced route-1.
    EXPECT_EQ(activated.at(1).at(0).toString(), QStringLiteral("route-1b"));
}

TEST_F(FreedesktopNotificationsTest, AMissingServiceIsLoggedOnceAndAServiceThatComesLaterIsUsed) {
    fixture.withdrawServer();
    LogCapture log;
    FreedesktopNotifications layer(client());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(runTask(layer.show(i, QStringLiteral("t"), QStringLiteral("b"), QString())));
    // Three failed shows must leave one line of each kind, so repeated notifications do not flood
    // the log.
    const QString text = log.lines().join(u'\n');
    EXPECT_EQ(text.count(QStringLiteral("no notification service")), 1);
    EXPECT_EQ(text.count(QStringLiteral("not shown")), 1);

    QString why;
    ASSERT_TRUE(fixture.start(&why)) << why.toStdString();
    // The same layer is used again, so its earlier failures must not be final. The count of one
    // below also shows that the three failed shows were not queued.
    EXPECT_TRUE(runTask(layer.show(9, QStringLiteral("t"), QStringLiteral("b"), QString())));
    EXPECT_EQ(notifications.calls.size(), 1);
}

TEST(FreedesktopNotificationsNoBusTest, NoSessionBusIsALoggedFailure) {
    const QString name = QStringLiteral("notif-nowhere");
    // A failed connectToBus gives back an unconnected object and does not throw, so the layer has
    // to check for that itself.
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

