#include "deeplink/app_deep_link_coordinator.h"

#include "deeplink/catalog_deep_link_handler.h"
#include "deeplink/deep_link_router.h"
#include "vpn/links/vpn_deep_link.h"
#include "link_receiver/link_receiver.h"
#include "navigation/app_shell_service.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "reset_registry.h"

#include <QtCore/QPointer>

#include <exception>
#include <memory>

namespace {

std::unique_ptr<AppDeepLinkCoordinator> &currentCoordinator() {
    static std::unique_ptr<AppDeepLinkCoordinator> coordinator;
    return coordinator;
}

void logFailure(const QString &error) { debugPrint(QStringLiteral("AppDeepLinkCoordinator: ") + error); }

} // namespace

AppDeepLinkCoordinator &AppDeepLinkCoordinator::instance() {
    // Dropping the instance ends its connection to the link receiver; a start still awaiting the
    // first link sees its guard cleared.
    PELORA_REGISTER_RESET("AppDeepLinkCoordinator", [] { resetForTesting(); });
    auto &c = currentCoordinator();
    if (!c)
        c.reset(new AppDeepLinkCoordinator);
    return *c;
}

void AppDeepLinkCoordinator::resetForTesting() { currentCoordinator().reset(); }

QCoro::Task<> AppDeepLinkCoordinator::start() {
    if (mStarted)
        co_return;
    mStarted = true;
    QPointer<AppDeepLinkCoordinator> self(this);
    try {
        auto &receiver = LinkReceiver::instance();
        const auto initial = co_await receiver.initialLink();
        // A coordinator replaced while the receiver answered: the link belongs to its successor.
        if (!self)
            co_return;
        if (initial)
            co_await dispatch(*initial);
        if (!self)
            co_return;
        auto &later = LinkReceiver::instance();
        connect(&later, &LinkReceiver::linkReceived, this, [](const QUrl &link) {
            // Handed over by a later start: what it opens must not land under pages the user left open.
            if (!linkRefusal(link))
                AppShellService::instance().bringShellToFront();
            detachTask(lcDeepLink(), QStringLiteral("AppDeepLinkCoordinator.dispatch"), dispatchDetached(link));
        });
    } catch (const std::exception &e) {
        logFailure(describeException(e));
    } catch (...) {
        logFailure(QStringLiteral("unknown error"));
    }
}

QCoro::Task<> AppDeepLinkCoordinator::dispatch(QUrl link) {
    // Refused before any handler could store or show it.
    if (const auto refusal = linkRefusal(link)) {
        logFailure(QStringLiteral("refused a link: ") + *refusal);
        co_return;
    }
    if (const auto vpn = VpnDeepLink::parse(link)) {
        auto &shell = AppShellService::instance();
        if (vpn->autoConnect || vpn->openJsonEditor)
            shell.openVpn({.autoConnect = vpn->autoConnect, .openJsonEditor = vpn->openJsonEditor});
        else if (vpn->subscriptionUrl)
            shell.openVpn({.subscriptionUrl = vpn->subscriptionUrl});
        else if (vpn->orderId)
            shell.openVpn({.orderId = vpn->orderId});
        co_return;
    }
    // A link that no page takes would vanish without a trace: say so (scheme and host only, the
    // rest may hold a secret).
    if (!DeepLinkRouter::parse(link))
        qCWarning(lcDeepLink).noquote() << QStringLiteral("dropped a link that opens no page: %1://%2")
                                               .arg(link.scheme().left(16), link.host().left(64));
    co_await CatalogDeepLinkHandler::instance().handleUri(link);
}

QCoro::Task<> AppDeepLinkCoordinator::dispatchDetached(QUrl link) {
    try {
        co_await dispatch(link);
    } catch (const std::exception &e) {
        logFailure(describeException(e));
    } catch (...) {
        logFailure(QStringLiteral("unknown error"));
    }
}

#include "moc_app_deep_link_coordinator.cpp"
