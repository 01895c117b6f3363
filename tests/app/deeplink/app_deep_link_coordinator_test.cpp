/*
 * Drives the deep link coordinator with a recording catalogue handler and a fake link receiver in
 * place of the real ones. A link enters either directly through dispatch or through the receiver
 * after start, and ends up as an open request in the app shell, as a call to the handler, or as a
 * log line. The tests pin down that routing, the order of initial and later links, and what
 * happens when a step throws or the coordinator is replaced midway. Waits run on a virtual clock,
 * so slow steps can be interrupted at a chosen point.
 */
#include "test_support.h"

#include "deeplink/app_deep_link_coordinator.h"
#include "deeplink/catalog_deep_link_handler.h"
#include "vpn/links/vpn_subscription_url.h"
#include "fakes/fake_link_receiver.h"
#include "fakes/virtual_clock.h"
#include "navigation/app_shell_service.h"
#include "utils/app_clock.h"

#include <stdexcept>

namespace {

// Stands in for the catalogue side: it notes each link, then can take virtual time or throw, as
// the test sets it up.
class RecordingCatalogHandler : public CatalogDeepLinkHandler {
public:
    QCoro::Task<> handleUri(QUrl link) override {
        // Noted before the delay and the throw, so a link whose handling fails or is still under
        // way counts as dispatched. The expectations on replaced coordinators and failing links
        // rest on this order.
        links << link.toString();
        if (holdMs > 0)
            co_await AppClock::delay(holdMs);
        if (!failWith.isEmpty())
            throw std::runtime_error(failWith.toStdString());
        co_return;
    }
    QCoro::Task<> flushPendingIfAny() override { co_return; }

    QStringList links;
    QString failWith;
    qint64 holdMs = 0; // virtual time each link takes
};

// A receiver whose initial link takes holdMs of virtual time to arrive.
class SlowLinkReceiver : public FakeLinkReceiver {
public:
    // The wait comes before the base call, so a test can replace the coordinator while the initial
    // link is still on its way.
    QCoro::Task<std::optional<QUrl>> initialLink() override {
        if (holdMs > 0)
            co_await AppClock::delay(holdMs);
        co_return co_await FakeLinkReceiver::initialLink();
    }
    qint64 holdMs = 0;
};

class CoordinatorTest : public ::testing::Test {
protected:
    // Both fakes must be in place before a test calls start() or dispatch(), which look for the
    // installed instances.
    void SetUp() override {
        handler = std::make_shared<RecordingCatalogHandler>();
        CatalogDeepLinkHandler::setInstance(handler);
        receiver = std::make_shared<FakeLinkReceiver>();
        LinkReceiver::setInstance(receiver);
    }
    static void dispatch(const char *link) { runTask(AppDeepLinkCoordinator::dispatch(QUrl(QString::fromUtf8(link)))); }
    static AppShellService &shell() { return AppShellService::instance(); }

    std::shared_ptr<RecordingCatalogHandler> handler;
    std::shared_ptr<FakeLinkReceiver> receiver;
};

} // namespace

TEST_F(CoordinatorTest, VpnLinksOpenTheVpnTabAndNeverReachTheCatalogue) {
    // The connect flag wins over a URL in the same link.
    dispatch("thepelora://vpn/connect?url=https%3A%2F%2Fa.example%2Fs");
    EXPECT_EQ(shell().tab().value(), 3);
    // Taking the intent after each dispatch keeps the next comparison to the link just sent.
    EXPECT_EQ(shell().takePendingVpnOpen(), (VpnOpenIntent{.autoConnect = true}));

    dispatch("thepelora://catalog/json");
    EXPECT_EQ(shell().takePendingVpnOpen(), (VpnOpenIntent{.openJsonEditor = true}));

    dispatch("happ://add/https%3A%2F%2Fa.example%2Fs");
    EXPECT_EQ(shell().takePendingVpnOpen(), (VpnOpenIntent{.subscriptionUrl = QStringLiteral("https://a.example/s")}));

    dispatch("thepelora://vpn?orderId=o1");
    EXPECT_EQ(shell().takePendingVpnOpen(), (VpnOpenIntent{.orderId = QStringLiteral("o1")}));

    // Four links, four signals: one open request for each, none doubled.
    EXPECT_EQ(shell().vpnOpenSignal().value(), 4);
    EXPECT_TRUE(handler->links.isEmpty());
}

// Four links go in and two reach the handler. The mailto and vless links are stopped by their
// scheme, while the happ link with a file: address is no VPN link and so falls through to the
// catalogue.
TEST_F(CoordinatorTest, OtherLinksGoToTheCatalogueHandler) {
    LogCapture log;
    dispatch("thepelora://catalog/provider/p1");
    // Of a scheme nothing opens: refused before any handler, and said so.
    dispatch("mailto:someone@example.com");
    dispatch("vless://id@h.example:443#n");
    // A subscription that may not be fetched makes no VPN link.
    dispatch("happ://add/file%3A%2F%2F%2Fetc%2Fpasswd");
    EXPECT_EQ(handler->links, (QStringList{QStringLiteral("thepelora://catalog/provider/p1"),
                                           QStringLiteral("happ://add/file%3A%2F%2F%2Fetc%2Fpasswd")}));
    // One refusal line each for mailto and vless.
    EXPECT_EQ(log.lines().filter(QStringLiteral("не открываются извне")).size(), 2) << log.lines().join('\n').toStdString();
    // One that no page takes is logged, by scheme and host only.
    EXPECT_TRUE(log.contains(QStringLiteral("deeplink: dropped a link that opens no page: happ://add")))
        << log.lines().join('\n').toStdString();
    // The path of a dropped link stays out of the log, since it may carry private data.
    EXPECT_FALSE(log.contains(QStringLiteral("passwd")));
    EXPECT_EQ(shell().vpnOpenSignal().value(), 0);
    EXPECT_EQ(shell().tab().value(), 2);
}

TEST_F(CoordinatorTest, StartDispatchesTheInitialLinkThenLaterOnesOnce) {
    receiver->initial = QUrl(QStringLiteral("thepelora://catalog/provider/p1"));
    auto &coordinator = AppDeepLinkCoordinator::instance();
    runTask(coordinator.start());
    EXPECT_TRUE(coordinator.started());
    EXPECT_EQ(handler->links, QStringList{QStringLiteral("thepelora://catalog/provider/p1")});

    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p2")));
    receiver->deliver(QUrl(QStringLiteral("thepelora://vpn/connect")));
    runTask(coordinator.start()); // a second start does nothing
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog")));

    // The second start neither asks for the initial link again nor subscribes twice; a double
    // subscription would list the last catalogue link two times.
    EXPECT_EQ(receiver->initialCalls, 1);
    EXPECT_EQ(handler->links, (QStringList{QStringLiteral("thepelora://catalog/provider/p1"),
                                           QStringLiteral("thepelora://catalog/provider/p2"),
                                           QStringLiteral("thepelora://catalog")}));
    EXPECT_EQ(shell().vpnOpenSignal().value(), 1);
    // Each later link first asks for the shell in front (the VPN link's request asks once more);
    // the initial one and a refused one do not.
    EXPECT_EQ(shell().shellToFrontSignal().value(), 4);
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p%00")));
    EXPECT_EQ(shell().shellToFrontSignal().value(), 4);
}

// The exception ends start() before it subscribes, so the link delivered afterwards reaches no
// one. The failure is logged and does not escape from start().
TEST_F(CoordinatorTest, FailingInitialLinkIsLoggedAndLaterLinksAreNotSubscribed) {
    LogCapture log;
    receiver->failInitial = QStringLiteral("receiver broke");
    runTask(AppDeepLinkCoordinator::instance().start());
    EXPECT_TRUE(log.contains(QStringLiteral("AppDeepLinkCoordinator: receiver broke")));
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog")));
    EXPECT_TRUE(handler->links.isEmpty());
}

TEST_F(CoordinatorTest, FailureOfALaterLinkIsLoggedAndTheStreamGoesOn) {
    LogCapture log;
    runTask(AppDeepLinkCoordinator::instance().start());
    handler->failWith = QStringLiteral("handler broke");
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p1")));
    EXPECT_TRUE(log.contains(QStringLiteral("AppDeepLinkCoordinator: handler broke")));
    handler->failWith.clear();
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog")));
    // Both links are there because the handler notes a link before it throws.
    EXPECT_EQ(handler->links.size(), 2);
}

// Delivered before the coordinator has started, the link has to be held until the initial one is
// through; otherwise the user would land on the wrong page last.
TEST_F(CoordinatorTest, LinkArrivingBeforeStartIsDispatchedAfterTheInitialOne) {
    receiver->initial = QUrl(QStringLiteral("thepelora://catalog/provider/first"));
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog/provider/during-splash")));
    runTask(AppDeepLinkCoordinator::instance().start());
    ASSERT_TRUE(waitUntil([&] { return handler->links.size() == 2; }));
    EXPECT_EQ(handler->links, (QStringList{QStringLiteral("thepelora://catalog/provider/first"),
                                           QStringLiteral("thepelora://catalog/provider/during-splash")}));
}

// start() can be suspended at two points, and each row holds it at one of them for 100 ms. In the
// first no link has been handed on yet, so none may be; in the second the handler already has it,
// and only the subscription must be left out.
TEST_F(CoordinatorTest, ACoordinatorReplacedWhileStartingNeitherDispatchesForItNorSubscribes) {
    ScopedVirtualClock clock;
    struct Case {
        const char *name;
        qint64 receiverHoldMs;
        qint64 handlerHoldMs;
        QStringList dispatched; // of the initial link
    };
    const QString initial = QStringLiteral("thepelora://catalog/provider/p1");
    const Case cases[] = {
        // The link reached a coordinator that no longer exists: its successor asks for it again.
        {"while the receiver answers", 100, 0, {}},
        {"while the initial link is handled", 0, 100, {initial}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a coordinator that has not started, as a started one would ignore the
        // call.
        AppDeepLinkCoordinator::resetForTesting();
        handler->links.clear();
        handler->holdMs = c.handlerHoldMs;
        auto slow = std::make_shared<SlowLinkReceiver>();
        slow->holdMs = c.receiverHoldMs;
        slow->initial = QUrl(initial);
        LinkReceiver::setInstance(slow);

        QCoro::Task<> starting = AppDeepLinkCoordinator::instance().start();
        // Makes sure that start() is really suspended, or the reset below would come too late to
        // test anything.
        ASSERT_FALSE(starting.isReady());
        AppDeepLinkCoordinator::resetForTesting();
        clock->advance(100);
        ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }));
        EXPECT_EQ(handler->links, c.dispatched);

        // A leftover subscription would now show as an extra link. Events are processed first, so
        // that a queued delivery is caught too.
        handler->holdMs = 0;
        slow->deliver(QUrl(QStringLiteral("thepelora://catalog")));
        QCoreApplication::processEvents();
        EXPECT_EQ(handler->links, c.dispatched);
    }
}

TEST_F(CoordinatorTest, LinksWithControlCharactersGoNowhere) {
    LogCapture log;
    dispatch("thepelora://catalog/provider/p%001");
    dispatch("happ://add/https%3A%2F%2Fa.example%2Fs%00");
    dispatch("thepelora://vpn?orderId=o%0A1");
    // A raw NUL can't pass through the const char* helper, which would end the string there, so
    // this URL is built from a QString.
    runTask(AppDeepLinkCoordinator::dispatch(QUrl(QStringLiteral("thepelora://catalog/provider/p") + QChar(0))));
    EXPECT_TRUE(handler->links.isEmpty());
    EXPECT_EQ(shell().vpnOpenSignal().value(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("AppDeepLinkCoordinator: refused a link: в ссылке есть управляющий символ")));

    // From the receiver, they are dropped on arrival.
    runTask(AppDeepLinkCoordinator::instance().start());
    // The bad link must not stop the stream: p2, delivered right after it, still arrives.
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p%00")));
    receiver->deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p2")));
    EXPECT_EQ(handler->links, QStringList{QStringLiteral("thepelora://catalog/provider/p2")});
    EXPECT_TRUE(log.contains(QStringLiteral("refused an incoming link: в ссылке есть управляющий символ")));
}
