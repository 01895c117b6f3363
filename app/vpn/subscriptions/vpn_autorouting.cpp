/*
 * Finds, fetches, stores and merges the routing rules of a subscription server. A URL comes from a
 * directive line or from a caller, setUrl() saves it, and refresh() reads it back, requests it and
 * stores the rules document found in the answer. mergeIntoConfig() later reads that document from
 * the preferences and makes no request itself. The preferences are the state these steps share, so
 * a failed refresh leaves the last good rules in use.
 */
#include "vpn/subscriptions/vpn_autorouting.h"

#include "http/http_exchange.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "vpn/subscriptions/vpn_hwid.h"
#include "vpn/subscriptions/vpn_subscription_fetch_headers.h"
#include "vpn/config/vpn_xray_json.h"

#include "preferences/preferences_store.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <exception>
#include <memory>

using namespace vpnxray;

namespace {

QString autoroutingKey(const char *key) { return QString::fromLatin1(key); }

// The Stateless flag makes a sequence cut off at the end count as an error; a stateful decoder
// would hold it back for a next chunk, and truncated text would pass.
std::optional<QString> strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Tries the standard alphabet first, then the URL one, so a value containing "-" or "_" fails the
// first pass and can still decode in the second. Any foreign character aborts a pass instead of
// being skipped.
std::optional<QByteArray> decodeBase64Strictly(const QString &text) {
    const QByteArray ascii = text.toLatin1();
    // toLatin1() replaces characters it cannot represent, so the comparison with the original
    // rejects text that was altered on the way.
    if (ascii.isEmpty() || QString::fromLatin1(ascii) != text)
        return std::nullopt;
    for (auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        auto decoded = QByteArray::fromBase64Encoding(ascii, options | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    return std::nullopt;
}

// A directive's value: a URL written out, or Base64 of one.
std::optional<QString> decodeDirectiveValue(const QString &raw) {
    const QString value = raw.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    // A URL written out contains ":", which is in neither Base64 alphabet, so it falls through and
    // is returned as it stands. So does a word that happens to be valid Base64 but does not decode
    // to text starting with "http".
    if (auto bytes = decodeBase64Strictly(value))
        if (auto text = strictUtf8(*bytes); text && text->startsWith(QLatin1String("http")))
            return text->trimmed();
    return value;
}

// The host test matters because "https:rules.json" has an accepted scheme but names no server.
bool isFetchableRulesUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// What a log line may say about a rules URL: its origin, never its path or query (a token).
QString autoroutingOrigin(const QUrl &url) { return HttpRules::originOf(url); }

// Leaves the deletion to the event loop: the coroutine may resume inside a signal of the manager's
// own reply, where deleting it directly would pull it from under its caller.
struct LaterDeleter {
    void operator()(QNetworkAccessManager *network) const { network->deleteLater(); }
};

} // namespace

QCoro::Task<std::optional<QString>> VpnAutorouting::storedUrl() {
    const auto stored = PreferencesStore::instance().getString(autoroutingKey(kUrlKey));
    if (!stored || stored->trimmed().isEmpty())
        co_return std::nullopt;
    co_return stored->trimmed();
}

QCoro::Task<> VpnAutorouting::setUrl(std::optional<QString> url) {
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString trimmed = url.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        prefs.setString(autoroutingKey(kUrlKey), trimmed);
    } else {
        // The rules must go together with the URL: mergeIntoConfig() looks at the stored rules
        // alone and would keep applying them.
        for (const char *key : {kUrlKey, kRulesJsonKey, kFetchedAtKey})
            prefs.remove(autoroutingKey(key));
    }
    // The user is told it is saved: it must be on disk by then.
    co_await prefs.persist();
}

std::optional<QString> VpnAutorouting::extractUrlFromSubscriptionBody(const QString &body) {
    static const QLatin1String urlPrefix("#routing-profile-url:");
    static const QLatin1String profilePrefix("#routing-profile:");
    for (QString line : body.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = line.trimmed();
        if (!line.startsWith(QLatin1Char('#')))
            continue;
        // Only the directive name is compared in lower case. The value is cut from the original
        // line, since Base64 and URL paths are case-sensitive.
        const QString lower = line.toLower();
        // The first line of this kind ends the search, even when its value is blank and the result
        // is none.
        if (lower.startsWith(urlPrefix))
            return decodeDirectiveValue(line.mid(urlPrefix.size()));
        // This directive may carry something other than a URL, so a value without an http or https
        // prefix is passed over and the search goes on.
        if (lower.startsWith(profilePrefix)) {
            const auto value = decodeDirectiveValue(line.mid(profilePrefix.size()));
            if (value && (value->startsWith(QLatin1String("http://")) || value->startsWith(QLatin1String("https://"))))
                return value;
        }
    }
    return std::nullopt;
}

QCoro::Task<> VpnAutorouting::applyFromSubscriptionBody(QString body) { co_await applyUrl(extractUrlFromSubscriptionBody(body)); }

QCoro::Task<> VpnAutorouting::applyUrl(std::optional<QString> url) {
    if (!url)
        co_return;
    // Stored before the refresh because refresh() takes no argument and reads the URL from the
    // preferences. If the fetch then throws, the new URL stays saved for a later attempt.
    co_await setUrl(*url);
    co_await refresh();
}

std::optional<Json> VpnAutorouting::rulesDocumentFromAnswer(const QString &body) {
    const auto answer = json::tryParse(body.trimmed());
    if (!answer || !answer->is_object())
        return std::nullopt;
    // A "routing" object wins over a top-level "rules" list and is returned whole, without
    // requiring "rules" inside it.
    if (const Json *routing = json::find(*answer, "routing"); routing && routing->is_object())
        return *routing;
    const Json *rules = json::find(*answer, "rules");
    if (!rules || !rules->is_array())
        return std::nullopt;
    const Json *strategy = json::find(*answer, "domainStrategy");
    // A null strategy counts as missing: {"rules": [r]} and {"domainStrategy": null, "rules": [r]}
    // both give "IPIfNonMatch" with [r].
    return Json{{"domainStrategy", strategy && !strategy->is_null() ? *strategy : Json("IPIfNonMatch")},
                {"rules", *rules}};
}

QCoro::Task<> VpnAutorouting::refresh() {
    const auto stored = co_await storedUrl();
    if (!stored)
        co_return;
    const QUrl url(*stored);
    if (!isFetchableRulesUrl(url)) {
        qCWarning(lcVpn).noquote() << QStringLiteral("Autorouting: rules URL refused, only http(s) URLs with a host are fetched (scheme \"%1\")")
                                          .arg(url.scheme().left(16));
        co_return;
    }

    TextMap headers = VpnSubscriptionFetchHeaders::baseGet();
    const QString deviceId = co_await VpnHwid::get();
    // The same identifier goes out under both header names.
    headers.set(QStringLiteral("X-HWID"), deviceId);
    headers.set(QStringLiteral("X-Device-ID"), deviceId);
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers.entries())
        request.setRawHeader(name.toUtf8(), value.toUtf8());

    // One client per refresh, released whatever happens.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> network(new QNetworkAccessManager);
    // Keeps Qt from following redirects by its own policy; the rule for them is the sameOrigin
    // option passed to HttpExchange below.
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    ApiResponse response;
    try {
        response = co_await HttpExchange::send(*network, "GET", request, {}, kRefreshTimeout, std::chrono::milliseconds(0),
                                               {.maxBodyBytes = kMaxRulesBytes, .redirects = RedirectPolicy::sameOrigin, .clock = &AppClock::http()});
    } catch (const HttpClientException &e) {
        // Logged with the origin alone, then rethrown so the caller learns of the failure. Nothing
        // has been written to the preferences at this point.
        qCWarning(lcVpn).noquote() << QStringLiteral("Autorouting: rules request to %1 failed: %2")
                                          .arg(autoroutingOrigin(url), e.message());
        throw;
    }
    // The response already holds the body, so the client is released before the answer is
    // processed. On the throwing path the unique_ptr does this.
    network.reset();

    if (response.statusCode < 200 || response.statusCode > 299) {
        qCWarning(lcVpn).noquote() << QStringLiteral("Autorouting: HTTP %1 from %2, stored rules kept")
                                          .arg(response.statusCode)
                                          .arg(autoroutingOrigin(url));
        co_return;
    }
    const auto document = rulesDocumentFromAnswer(response.body);
    if (!document) {
        qCWarning(lcVpn).noquote() << QStringLiteral("Autorouting: answer from %1 holds no rules, stored rules kept")
                                          .arg(autoroutingOrigin(url));
        co_return;
    }
    PreferencesStore &prefs = PreferencesStore::instance();
    // Reached only with a 2xx status and a usable document, so earlier rules are replaced by a
    // complete set or not at all.
    prefs.setString(autoroutingKey(kRulesJsonKey), json::dumpQ(*document));
    prefs.setInt(autoroutingKey(kFetchedAtKey), AppClock::nowMs());
    const Json *rules = json::find(*document, "rules");
    // arg() fills the lowest-numbered marker first, so the count goes to %1 although the origin is
    // printed before it.
    qCInfo(lcVpn).noquote() << QStringLiteral("Autorouting: rules stored from %2 (%1 rules)")
                                   .arg(rules && rules->is_array() ? qsizetype(rules->size()) : 0)
                                   .arg(autoroutingOrigin(url));
}

void VpnAutorouting::mergeRulesDocument(Json &config, const QString &storedDocument) {
    if (storedDocument.isEmpty() || !config.is_object())
        return;
    const auto document = json::tryParse(storedDocument);
    if (!document || !document->is_object())
        return;
    rewriteObject(config, [&document](Json &object) {
        const Json *routing = json::find(object, "routing");
        const bool routingIsObject = routing && routing->is_object();

        // Later sources override earlier ones: the default, then the node's own strategy, then the
        // server's. With "AsIs" in the node and none in the document the result is "AsIs"; a
        // document built from a bare "rules" list carries the default and so replaces it.
        Json strategy = "IPIfNonMatch";
        if (const Json *own = routingIsObject ? json::find(*routing, "domainStrategy") : nullptr; own && !own->is_null())
            strategy = *own;
        if (const Json *server = json::find(*document, "domainStrategy"); server && !server->is_null())
            strategy = *server;

        // Xray applies the first rule that matches, so order is priority: server rules [A, B] and
        // own rules [C] become [A, B, C]. A "rules" value that is no array adds nothing.
        Json rules = Json::array();
        if (const Json *server = json::find(*document, "rules"); server && server->is_array())
            rules.insert(rules.end(), server->begin(), server->end());
        if (const Json *own = routingIsObject ? json::find(*routing, "rules") : nullptr; own && own->is_array())
            rules.insert(rules.end(), own->begin(), own->end());

        // Has to come last: routing points into object, and the node's own strategy and rules are
        // read through it before "routing" is replaced.
        put(object, "routing", Json{{"domainStrategy", std::move(strategy)}, {"rules", std::move(rules)}});
    });
}

QCoro::Task<Json> VpnAutorouting::mergeIntoConfig(Json config) {
    const auto stored = PreferencesStore::instance().getString(autoroutingKey(kRulesJsonKey));
    // With nothing stored this passes an empty text, for which mergeRulesDocument() returns at
    // once and the configuration goes back as it came.
    mergeRulesDocument(config, stored.value_or(QString()));
    co_return config;
}
