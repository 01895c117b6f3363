/*
 * Turns an opened link into something the app can act on: a subscription reference, an order id, a
 * connect request or the JSON editor, or nothing. parse() picks one reader by scheme, and within a
 * reader the order of the tests matters because the first match wins. Subscription references from
 * all readers pass through subscriptionOrNothing(), which also tags them with the kind of link
 * they came from.
 */
#include "vpn/links/vpn_deep_link.h"

#include "config/build_settings.h"
#include "utils/deep_link_query.h"
#include "vpn/links/vpn_subscription_url.h"

namespace {

using Payload = std::optional<VpnDeepLinkPayload>;

// A link only ever hands over a reference that may be fetched (see VpnSubscriptionUrl): one
// that resolves to anything else (file:, data:, plain text, a control character) is no VPN link.
Payload subscriptionOrNothing(const QString &resolved, const char *source) {
    if (!VpnSubscriptionUrl::isFetchable(resolved))
        return std::nullopt;
    return VpnDeepLinkPayload::subscription(resolved, QString::fromLatin1(source));
}

// The entire link, scheme included, goes to resolve(), whereas fromImportScheme() strips its
// prefix first.
Payload fromHapp(const QUrl &link, const QString &text) {
    if (link.host() != QLatin1String("add") && !text.toLower().contains(QLatin1String("happ://add/")))
        return std::nullopt;
    return subscriptionOrNothing(VpnSubscriptionUrl::resolve(text), "deeplink_happ");
}

Payload fromImportScheme(const QString &text, QLatin1String prefix) {
    // The prefix must be given in lower case. Only the comparison is lowered; the rest is cut from
    // the original text, where case can matter.
    if (!text.toLower().startsWith(prefix))
        return std::nullopt;
    // Cut before decoding, so that an encoded %23 inside the reference is not taken for the start
    // of a fragment.
    const QString rest = cutAtFragment(text.mid(prefix.size()));
    // When strict decoding yields nothing, the text is used as it stands.
    const QString decoded = strictPercentDecode(rest).value_or(rest);
    if (decoded.isEmpty())
        return std::nullopt;
    return subscriptionOrNothing(VpnSubscriptionUrl::resolve(decoded), "deeplink_import");
}

// The first of keys that is present; a present but empty one ends the search.
std::optional<QString> firstPresent(const DeepLinkQuery &q, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        if (auto value = q.value(QString::fromLatin1(key)))
            return value;
    }
    return std::nullopt;
}

Payload fromThePelora(const QUrl &link) {
    const DeepLinkQuery q = DeepLinkQuery::of(link);
    const QString path = link.path(QUrl::FullyEncoded).toLower();
    const QStringList segments = deepLinkPathSegments(link);
    const QString host = link.host();

    // Tested ahead of the host, so a link that asks to connect does so even if it also carries a
    // subscription or an order.
    if (path.contains(QLatin1String("/connect")) || q.value(QStringLiteral("connect")) == QStringLiteral("1"))
        return VpnDeepLinkPayload::connect();
    if (path.contains(QLatin1String("/json")) || q.value(QStringLiteral("editor")) == QStringLiteral("json"))
        return VpnDeepLinkPayload::jsonEditor();

    if (host == QLatin1String("vpn") || segments.contains(QStringLiteral("vpn"))) {
        // With subscriptionUrl present but empty, url and sub are not consulted, and the search
        // moves on to the order id.
        const QString url = firstPresent(q, {"subscriptionUrl", "url", "sub"}).value_or(QString()).trimmed();
        // A reference that is missing or refused does not end the search here, unlike in the
        // import branch below, which returns either way.
        if (auto payload = subscriptionOrNothing(url.isEmpty() ? QString() : VpnSubscriptionUrl::resolve(url),
                                                 "deeplink_thepelora"))
            return payload;
        const QString order = firstPresent(q, {"orderId", "order"}).value_or(QString()).trimmed();
        if (!order.isEmpty())
            return VpnDeepLinkPayload::order(order, QStringLiteral("deeplink_thepelora"));
    }

    if (host == QLatin1String("import") || segments.contains(QStringLiteral("import"))) {
        QString value;
        // A url parameter takes precedence over the path even when it is empty, and the link then
        // yields nothing. Otherwise the first segment is dropped and the others are rejoined:
        // import, a, b gives a/b.
        if (const auto url = q.value(QStringLiteral("url")))
            value = *url;
        else if (segments.size() >= 2)
            value = segments.mid(1).join(QLatin1Char('/'));
        value = value.trimmed();
        if (value.isEmpty())
            return std::nullopt;
        return subscriptionOrNothing(VpnSubscriptionUrl::resolve(value), "deeplink_thepelora");
    }
    return std::nullopt;
}

Payload fromHttps(const QUrl &link, const QString &text) {
    const QString path = link.path(QUrl::FullyEncoded);
    // The link is itself the reference, so it is passed on without its fragment and without
    // resolve().
    const auto subscriptionLink = [&text] { return subscriptionOrNothing(cutAtFragment(text), "deeplink_https"); };
    if (path.contains(QLatin1String("/api/v1/public/subscription/")) || path.contains(QLatin1String("/subscription/open/")))
        return subscriptionLink();
    if (path.startsWith(QLatin1String("/api/v1/orders/"))) {
        // Decoded and trimmed as the app scheme's order is: an id of encoded blanks is none.
        const QStringList pieces = path.split(QLatin1Char('/'));
        // The leading slash makes the first piece empty: /api/v1/orders/42 splits into "", api,
        // v1, orders, 42, which puts the id at index 4. Without an id the link still goes on to
        // the host test.
        const QString order =
            pieces.size() >= 5 ? QUrl::fromPercentEncoding(pieces[4].toUtf8()).trimmed() : QString();
        if (!order.isEmpty())
            return VpnDeepLinkPayload::order(order, QStringLiteral("deeplink_https"));
    }
    const QString host = link.host().toLower();
    const QString word = QString::fromLatin1(BuildSettings::subscriptionMirrorDomainWord).toLower();
    const QString apiBase = VpnSubscriptionUrl::apiBase();
    // The emptiness checks are essential: every text contains and starts with the empty string, so
    // an unset word or base would otherwise match all hosts.
    if ((!word.isEmpty() && host.contains(word)) || host.contains(QLatin1String("pelora")) ||
        (!apiBase.isEmpty() && text.startsWith(apiBase))) {
        if (path.contains(QLatin1String("subscription")))
            return subscriptionLink();
    }
    return std::nullopt;
}

} // namespace

std::optional<VpnDeepLinkPayload> VpnDeepLink::parse(const QUrl &link) {
    const QString text = link.toString(QUrl::FullyEncoded).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // QUrl keeps the scheme in lower case, so exact comparisons are enough.
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("happ"))
        return fromHapp(link, text);
    if (scheme == QLatin1String("v2raytun"))
        return fromImportScheme(text, QLatin1String("v2raytun://import/"));
    if (scheme == QLatin1String("hiddify"))
        return fromImportScheme(text, QLatin1String("hiddify://import/"));
    if (scheme == QLatin1String("thepelora"))
        return fromThePelora(link);
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        return fromHttps(link, text);
    return std::nullopt;
}
