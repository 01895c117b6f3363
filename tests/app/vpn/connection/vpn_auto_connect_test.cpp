/*
 * Drives the VPN auto-connect service and the VPN shortcuts service against fake connectivity and
 * fake quick actions. The auto-connect tests store the setting, start the service, feed it network
 * reports and read its trigger, a counter that rises once per signal. The shortcuts tests deliver
 * action types to the fake and look at the tab and pending intent left in the app shell. The
 * services and fakes are reached through shared instances, so a test that needs a second fresh set
 * resets everything midway. The last test holds the desktop entry file and the shortcut items in
 * code to each other.
 */
#include "test_support.h"

#include "fakes/fake_connectivity.h"
#include "fakes/fake_quick_actions.h"
#include "fakes/test_fakes.h"
#include "reset_registry.h"
#include "quick_actions/desktop_quick_actions.h"
#include "navigation/app_shell_service.h"
#include "vpn/connection/vpn_auto_connect.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/vpn_shortcuts_service.h"
#include "utils/detached_tasks.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtTest/QSignalSpy>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The cast is unchecked, so this is valid only while the fake is the registered instance. Tests
// that set the instance to nullptr don't call it afterwards.
FakeConnectivity &fakeConnectivity() { return static_cast<FakeConnectivity &>(Connectivity::instance()); }
FakeQuickActions &fakeQuickActions() { return static_cast<FakeQuickActions &>(QuickActions::instance()); }

// Waits until the bumps the reports started (after the network came back) have ended.
void settleAutoConnect() {
    // The bumps run as detached tasks, so a trigger read without this wait could miss a late one
    // and let a "no change" check pass wrongly. On a timeout the ASSERT leaves only this helper:
    // the test is marked failed but carries on.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("VpnAutoConnect.maybeBumpOnNetworkBack")) == 0; }));
}

// What the test main does between tests, within one.
void resetAllForTesting() {
    ResetRegistry::resetAll();
    registerTestFakes();
}

QStringList kindsOf(const char *report) {
    // Skipping empty parts turns "" into an empty list rather than a list holding one empty
    // string, which is what the empty-report rows need.
    return QString::fromLatin1(report).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

TEST(VpnAutoConnectTest, StartAndNetworkComingBack) {
    struct Row {
        const char *name;
        bool autoConnect;
        // What the fake answers when start() reads the connectivity; same format as a report.
        const char *current;
        std::vector<const char *> reports; // comma-separated kinds; "" is an empty report
        // Trigger value after the start and all the reports together. For "twice back": the start
        // gives 1, none then wifi gives 2, "none,none" is offline again, and mobile gives 3.
        int expected;
    } rows[] = {
        {"start, on", true, "wifi", {}, 1},
        {"start, off", false, "wifi", {}, 0},
        {"none then wifi", true, "wifi", {"none", "wifi"}, 2},
        {"wifi then wifi", true, "wifi", {"wifi", "wifi"}, 1},
        {"none then none", true, "wifi", {"none", "none"}, 1},
        {"empty report is offline", true, "wifi", {"", "ethernet"}, 2},
        {"offline at start, then back", true, "none", {"mobile"}, 2},
        {"empty at start, then back", true, "", {"wifi"}, 2},
        {"twice back", true, "wifi", {"none", "wifi", "none,none", "mobile"}, 3},
        {"a kind beside none is online", true, "wifi", {"none", "none,wifi", "wifi"}, 2},
        {"off: the network's return signals nothing", false, "none", {"wifi"}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetAllForTesting(); // a fresh service and fresh fakes per row
        runTask(VpnPreferencesStore::setAutoConnect(row.autoConnect));
        fakeConnectivity().current = kindsOf(row.current);
        VpnAutoConnect &service = VpnAutoConnect::instance();
        runTask(service.start());
        // The start signals whenever the setting is on, even offline: the rows whose current is
        // "none" or "" also expect 1 here.
        EXPECT_EQ(service.trigger().value(), row.autoConnect ? 1 : 0);
        for (const char *report : row.reports)
            fakeConnectivity().report(kindsOf(report));
        settleAutoConnect();
        EXPECT_EQ(service.trigger().value(), row.expected);
    }
}

TEST(VpnAutoConnectTest, SecondStartDoesNothing) {
    runTask(VpnPreferencesStore::setAutoConnect(true));
    VpnAutoConnect &service = VpnAutoConnect::instance();
    // Attached before the first start, so it would also see a change made and then followed by
    // another.
    QSignalSpy changes(&service.trigger(), &ObservableBase::changed);
    runTask(service.start());
    runTask(service.start());
    EXPECT_EQ(service.trigger().value(), 1);
    EXPECT_EQ(changes.count(), 1);
    // A single check shows that the second start ended before reading the connectivity again.
    EXPECT_EQ(fakeConnectivity().checkCalls, 1);
    // One subscription: the network's return counts once.
    fakeConnectivity().report({Connectivity::none()});
    fakeConnectivity().report({QStringLiteral("wifi")});
    settleAutoConnect();
    EXPECT_EQ(service.trigger().value(), 2);
}

TEST(VpnAutoConnectTest, ReportsBeforeTheFirstReadNeverCountAsComingBack) {
    runTask(VpnPreferencesStore::setAutoConnect(true));
    // Keeps start() waiting for its first read until release(), so the reports below arrive while
    // the service has no known state yet.
    fakeConnectivity().holdCheck = true;
    VpnAutoConnect &service = VpnAutoConnect::instance();
    auto start = service.start();
    fakeConnectivity().report({QStringLiteral("wifi")});
    settleAutoConnect();
    EXPECT_EQ(service.trigger().value(), 0);
    // An offline report meanwhile is overwritten by the read's own answer (online).
    fakeConnectivity().report({Connectivity::none()});
    fakeConnectivity().release();
    runTask(std::move(start));
    EXPECT_EQ(service.trigger().value(), 1);
    // Still 1 after this, because the read answered online. Had the earlier offline report
    // survived the read, this one would count as a return and give 2.
    fakeConnectivity().report({QStringLiteral("wifi")});
    settleAutoConnect();
    EXPECT_EQ(service.trigger().value(), 1);
}

TEST(VpnAutoConnectTest, UnknownConnectivityStillSignalsTheStart) {
    LogCapture log;
    runTask(VpnPreferencesStore::setAutoConnect(true));
    // The check fails with this text, which must reach the log, while the start is still
    // signalled.
    fakeConnectivity().failCheck = QStringLiteral("no backend");
    runTask(VpnAutoConnect::instance().start());
    EXPECT_EQ(VpnAutoConnect::instance().trigger().value(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("VpnAutoConnect: connectivity unknown: no backend")));

    resetAllForTesting();
    // Has to follow the reset, which registers the fakes again and would put a connectivity back.
    Connectivity::setInstance(nullptr);
    runTask(VpnPreferencesStore::setAutoConnect(true));
    runTask(VpnAutoConnect::instance().start());
    EXPECT_EQ(VpnAutoConnect::instance().trigger().value(), 1);
}

TEST(VpnAutoConnectTest, BumpFollowsTheSetting) {
    VpnAutoConnect &service = VpnAutoConnect::instance();
    // Called directly, without start(). The setting is read on each call, and two calls in a row
    // both count, so the comparison with the previous network state is not made in this method.
    runTask(service.maybeBumpOnNetworkBack());
    EXPECT_EQ(service.trigger().value(), 0);
    runTask(VpnPreferencesStore::setAutoConnect(true));
    runTask(service.maybeBumpOnNetworkBack());
    runTask(service.maybeBumpOnNetworkBack());
    EXPECT_EQ(service.trigger().value(), 2);
    EXPECT_FALSE(service.started());
}

TEST(VpnShortcutsServiceTest, StartSetsTheItemsOnce) {
    VpnShortcutsService &service = VpnShortcutsService::instance();
    runTask(service.start());
    runTask(service.start());
    EXPECT_EQ(fakeQuickActions().initializeCalls, 1);
    // ASSERT rather than EXPECT, because first() below must not run on an empty list.
    ASSERT_EQ(fakeQuickActions().itemCalls.size(), 1);
    EXPECT_EQ(fakeQuickActions().itemCalls.first(),
              (QList<QuickActionItem>{{QStringLiteral("vpn_connect"), QStringLiteral("VPN: открыть")},
                                      {QStringLiteral("vpn_import"), QStringLiteral("VPN: импорт")}}));
}

TEST(VpnShortcutsServiceTest, ActionsOpenTheVpnTab) {
    AppShellService &shell = AppShellService::instance();
    // Chosen before start-up handed over the handler: it waits.
    fakeQuickActions().deliverAction(QStringLiteral("vpn_import"));
    EXPECT_EQ(shell.tab().value(), AppShellService::CatalogTab);
    runTask(VpnShortcutsService::instance().start());
    EXPECT_EQ(shell.tab().value(), AppShellService::VpnTab);
    // The import action only switches the tab; it neither raises the open signal nor leaves an
    // intent.
    EXPECT_EQ(shell.vpnOpenSignal().value(), 0);
    EXPECT_EQ(shell.pendingVpnOpen(), std::nullopt);

    // Leaves the VPN tab first, so that an unknown or empty type wrongly opening it would show.
    shell.setTab(AppShellService::ProfileTab);
    fakeQuickActions().deliverAction(QStringLiteral("unknown"));
    fakeQuickActions().deliverAction(QString());
    EXPECT_EQ(shell.tab().value(), AppShellService::ProfileTab);

    fakeQuickActions().deliverAction(QStringLiteral("vpn_connect"));
    EXPECT_EQ(shell.tab().value(), AppShellService::VpnTab);
    EXPECT_EQ(shell.vpnOpenSignal().value(), 1);
    // Unlike import, the connect action also leaves an intent that asks for a connection.
    EXPECT_EQ(shell.pendingVpnOpen(), VpnOpenIntent{.autoConnect = true});
}

TEST(VpnShortcutsServiceTest, PlatformWithoutQuickActions) {
    {
        // Closed before the next capture opens: captures do not nest.
        LogCapture log;
        fakeQuickActions().unsupported = QStringLiteral("no quick actions here");
        VpnShortcutsService &service = VpnShortcutsService::instance();
        runTask(service.start());
        // A platform without support still counts as started, so the second start below does not
        // initialize again.
        EXPECT_TRUE(service.started());
        EXPECT_TRUE(log.contains(QStringLiteral("VpnShortcutsService: no quick actions here")));
        EXPECT_TRUE(fakeQuickActions().itemCalls.isEmpty());
        runTask(service.start());
        EXPECT_EQ(fakeQuickActions().initializeCalls, 1);
    }

    resetAllForTesting();
    QuickActions::setInstance(nullptr);
    LogCapture none;
    runTask(VpnShortcutsService::instance().start());
    EXPECT_TRUE(none.contains(QStringLiteral("VpnShortcutsService: no QuickActions registered")));
}

// The launcher shows what the installed .desktop file declares: the same actions (an action's
// identifier is its type with '-' for '_', the only characters a desktop entry allows), titles
// and the argument that routes each one.
TEST(VpnShortcutsServiceTest, DesktopFileDeclaresTheItems) {
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../host/thepelora.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList declared;
    QString group;
    QHash<QString, QString> names, execs;
    // The current group is tracked because Name= and Exec= count only inside an action's group.
    // For "[Desktop Action vpn-connect]" the brackets are cut off, and mid(15) drops "Desktop
    // Action " to leave the key "vpn-connect".
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            group = line.mid(1, line.size() - 2);
        else if (group == QLatin1String("Desktop Entry") && line.startsWith(QLatin1String("Actions=")))
            declared = line.mid(8).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (group.startsWith(QLatin1String("Desktop Action ")) && line.startsWith(QLatin1String("Name=")))
            names[group.mid(15)] = line.mid(5);
        else if (group.startsWith(QLatin1String("Desktop Action ")) && line.startsWith(QLatin1String("Exec=")))
            execs[group.mid(15)] = line.mid(5);
    }
    // Takes the type by value because replace() edits the string in place; the caller's copy keeps
    // its underscores for the Exec check.
    const auto actionId = [](QString type) { return type.replace(QLatin1Char('_'), QLatin1Char('-')); };
    QStringList declaredIds;
    for (const QString &type : DesktopQuickActions::declaredTypes())
        declaredIds.append(actionId(type));
    // Compares order as well as content.
    EXPECT_EQ(declared, declaredIds);
    QStringList ids;
    for (const QuickActionItem &item : VpnShortcutsService::items()) {
        ids.append(actionId(item.type));
        EXPECT_EQ(names.value(actionId(item.type)), item.localizedTitle);
        // The argument carries the type itself, with '_', while the lookup key has '-'. A missing
        // entry yields an empty string and so fails here.
        EXPECT_EQ(execs.value(actionId(item.type)), QStringLiteral("thepelora --quick-action=") + item.type);
    }
    EXPECT_EQ(ids, declared);

    DesktopQuickActions desktop;
    EXPECT_NO_THROW(runTask(desktop.setShortcutItems(VpnShortcutsService::items())));
    // A type the desktop file does not declare is refused with an exception, so a new shortcut
    // needs its entry in the file, in declaredTypes() and in items().
    EXPECT_THROW(runTask(desktop.setShortcutItems({{QStringLiteral("vpn_scan"), QStringLiteral("VPN: QR")}})),
                 std::runtime_error);
}
