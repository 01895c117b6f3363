// Fuzz entry for incoming links: the text taken the way the link receiver and the deep-link
// coordinator take it (refusal first, then the VPN link parser, then the catalogue router), and
// the subscription reference rules on the raw text. Besides crashes and sanitizer reports, a
// broken promise is a finding: a VPN link hands over only a fetchable subscription, each
// payload asks for exactly one thing, and resolveForFetch gives nothing or a fetchable URL.

#include "deeplink/deep_link_router.h"
#include "vpn/links/vpn_deep_link.h"
#include "vpn/links/vpn_subscription_url.h"

#include "link_receiver/link_receiver.h"
#include "quick_actions/quick_actions.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void deepLinkFuzzCheck(bool promise) {
    if (!promise)
        std::abort();
}

void dispatchLikeTheCoordinator(const QUrl &link) {
    if (linkRefusal(link))
        return;
    // A quick action travels as a link of its own scheme and never reaches the routers.
    if (const auto action = QuickActionLinks::typeOf(link)) {
        deepLinkFuzzCheck(!action->isEmpty() && link.scheme() == QLatin1String(QuickActionLinks::kScheme));
        deepLinkFuzzCheck(QuickActionLinks::typeOf(QuickActionLinks::linkOf(*action)) == action);
        return;
    }
    if (const auto payload = VpnDeepLink::parse(link)) {
        const int asks = int(payload->subscriptionUrl.has_value()) + int(payload->orderId.has_value()) +
                         int(payload->autoConnect || payload->openJsonEditor);
        deepLinkFuzzCheck(asks == 1);
        deepLinkFuzzCheck(!payload->source.isEmpty());
        if (payload->subscriptionUrl)
            deepLinkFuzzCheck(VpnSubscriptionUrl::isFetchable(*payload->subscriptionUrl));
        if (payload->orderId)
            deepLinkFuzzCheck(!payload->orderId->trimmed().isEmpty());
        return;
    }
    DeepLinkRouter::parse(link);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    if (!linkTextRefusal(text))
        dispatchLikeTheCoordinator(QUrl(text));
    dispatchLikeTheCoordinator(QUrl::fromEncoded(bytes));

    VpnSubscriptionUrl::resolve(text);
    const QString fetchable = VpnSubscriptionUrl::resolveForFetch(text);
    deepLinkFuzzCheck(fetchable.isEmpty() || VpnSubscriptionUrl::isFetchable(fetchable));
    if (const auto decoded = strictPercentDecode(text))
        deepLinkFuzzCheck(decoded->size() <= text.size());
    return 0;
}
