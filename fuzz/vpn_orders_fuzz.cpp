// Fuzz entry for the backend's order answers as the VPN client reads them: the user's order list
// and one order's object, with the fields the subscription import and its labels take from it.
// Only the two state errors of a list that cannot be read may come out of them. Besides crashes
// and sanitizer reports, a broken promise is a finding: every item's tariff is an object, an
// order always comes back as an object that carries an "id", and its subscription reference is
// fetched only as an http(s) URL.

#include "orders/my_orders_service.h"
#include "orders/order_service.h"
#include "utils/errors.h"
#include "vpn/subscriptions/vpn_subscription_labels.h"
#include "vpn/links/vpn_subscription_url.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void ordersFuzzCheck(bool promise) {
    if (!promise)
        std::abort();
}

const bool ordersFuzzQuiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("purchase.warning=false\nVpn.warning=false"));
    return true;
}();

void checkOrderList(const QString &body) {
    try {
        for (const TariffProposalRequestItem &item : MyOrdersService::parseList(body)) {
            ordersFuzzCheck(item.tariff.is_object());
        }
    } catch (const StateError &) {
    }
}

void checkOrder(const QString &body) {
    const QString id = QStringLiteral("ord-1");
    const auto order = OrderService::orderFromBody(body, id);
    if (!order)
        return;
    ordersFuzzCheck(order->is_object() && order->contains("id"));
    // What the import and the labels read of it; none of it may throw.
    // Only an http(s) URL is ever fetched; what resolves to anything else (a bare fragment
    // resolves to nothing at all) is compared or shown, never fetched.
    const QString url = json::stringOr(*order, "subscriptionUrl").trimmed();
    if (!url.isEmpty()) {
        // The resolved reference, its scheme (written in any case) in lower case.
        const QString fetched = VpnSubscriptionUrl::resolveForFetch(url);
        const QString resolved = VpnSubscriptionUrl::resolve(url);
        const qsizetype schemeEnd = resolved.indexOf(QLatin1Char(':'));
        ordersFuzzCheck(fetched.isEmpty() || (fetched == resolved.left(schemeEnd).toLower() + resolved.mid(schemeEnd) &&
                                              (fetched.startsWith(QLatin1String("http://")) ||
                                               fetched.startsWith(QLatin1String("https://")))));
    }
    ordersFuzzCheck(!VpnSubscriptionLabels::tariffNameFromOrderJson(*order).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    (void)ordersFuzzQuiet;
    const QString text = QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkOrderList(text);
    checkOrder(text);
    return 0;
}
