#pragma once

#include "utils/json_reader.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Routing rules that a subscription server publishes: named by a directive line of the
// subscription body ("#routing-profile-url:" or "#routing-profile:") or entered in the VPN
// settings, fetched, kept in the preferences and put ahead of a node's own rules at connect.
class VpnAutorouting {
public:
    VpnAutorouting() = delete;

    static constexpr const char *kUrlKey = "vpn_autorouting_url";
    static constexpr const char *kRulesJsonKey = "vpn_autorouting_rules_json";
    static constexpr const char *kFetchedAtKey = "vpn_autorouting_fetched_at";
    static constexpr std::chrono::milliseconds kRefreshTimeout{30'000};
    // A rules document is a few kilobytes; anything near this is no rules document.
    static constexpr qint64 kMaxRulesBytes = 2 * 1024 * 1024;

    // The stored URL; none when missing or blank.
    static QCoro::Task<std::optional<QString>> storedUrl();
    // Stores a non-blank URL trimmed; none or a blank text forgets the URL and its rules.
    static QCoro::Task<> setUrl(std::optional<QString> url);

    // The URL a directive line of the body names (plain or as Base64), or none.
    static std::optional<QString> extractUrlFromSubscriptionBody(const QString &body);
    // With a directive in the body: stores its URL and refreshes the rules (failures propagate).
    static QCoro::Task<> applyFromSubscriptionBody(QString body);
    // The same with the directive's URL already extracted (none: nothing happens).
    static QCoro::Task<> applyUrl(std::optional<QString> url);

    // Fetches the rules from the stored URL and stores them when the answer holds a rules
    // document. A status outside 2xx, or an answer that is no rules document, changes nothing.
    // A transport failure or the 30 s time-out throws HttpClientException, the stored rules
    // unchanged. Only http and https URLs are fetched: any other is refused (logged, no request).
    static QCoro::Task<> refresh();

    // Puts the stored rules ahead of the configuration's own; unchanged without them.
    static QCoro::Task<Json> mergeIntoConfig(Json config);

    // {"domainStrategy", "rules"} from a server's answer: its "routing" object, or its "rules"
    // list with its "domainStrategy" (default "IPIfNonMatch"); none for anything else.
    static std::optional<Json> rulesDocumentFromAnswer(const QString &body);
    // mergeIntoConfig with the stored document given as text. A value that is no object, or a
    // stored document that is none, is left alone.
    static void mergeRulesDocument(Json &config, const QString &storedDocument);
};

// The stored rules as the configuration layer asks for them on connect.
class VpnAutoroutingRules final : public VpnServerRoutingRules {
public:
    QCoro::Task<Json> mergeIntoConfig(Json config) override { return VpnAutorouting::mergeIntoConfig(std::move(config)); }
};
