#pragma once

#include "net/api_client.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class VpnSubscriptionHttpClient;

// What a subscription server answered, ready for the parser and the store.
struct VpnSubscriptionFetchResult {
    QString body; // trimmed, directive lines removed
    std::optional<QString> title;    // decoded; none when the answer names none
    std::optional<QString> userinfo; // the "subscription-userinfo" header, trimmed, not interpreted

    bool operator==(const VpnSubscriptionFetchResult &) const = default;
};

// The result of a 2xx answer: "profile-title" (decoded) and "subscription-userinfo" from the
// headers (names lower-case), the cleaned body, and the body's own "#profile-title:" line when
// the headers gave no title.
VpnSubscriptionFetchResult subscriptionResultFromResponse(const QString &trimmedBody, const TextMap &headers);

// Downloads subscriptions for one VPN controller, over one HTTP client of its own (closed with
// close(), or when the repository goes). Up to three hosts are asked in turn: the URL itself,
// the subscription mirror and the backend's host; socket errors are retried twice on each.
// The last good body of every URL is kept in the preferences, so an import without
// forceRefresh works offline. Only http and https URLs are ever fetched. The mirror and the
// backend are asked only for a URL on one of those two hosts: another provider's token stays
// with its provider.
class VpnSubscriptionRepository {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{45'000};
    static constexpr int kTriesPerCandidate = 3;
    // Waits after the first and the second try that met a socket error.
    static constexpr std::chrono::milliseconds kRetryWaits[2] = {std::chrono::milliseconds(800),
                                                                  std::chrono::milliseconds(1600)};
    // Asked once more with this user agent when a 2xx body holds no nodes: some servers send
    // their nodes only to the clients they know.
    static constexpr const char *kRetryUserAgent = "Happ/3.21.1";
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    static constexpr const char *kBodyCacheKeyPrefix = "vpn_sub_body_";
    // Bodies above this are not cached: the preferences file is set aside whole past 1 MiB, and
    // a few large bodies would take every other preference with them.
    static constexpr qsizetype kMaxCachedBodyChars = 192 * 1024;

    VpnSubscriptionRepository();
    ~VpnSubscriptionRepository();
    VpnSubscriptionRepository(const VpnSubscriptionRepository &) = delete;
    VpnSubscriptionRepository &operator=(const VpnSubscriptionRepository &) = delete;

    // Fails with StateError carrying a Russian sentence for the user. The repository may be
    // closed or destroyed while a fetch runs: the fetch then fails, touching nothing of it.
    QCoro::Task<VpnSubscriptionFetchResult> fetchSubscription(QString reference, bool forceRefresh = false);
    // Releases the HTTP client; a fetch under way fails, later ones fail at once.
    void close();

    // Forgets the cached body of the reference's URL (nothing for a reference that resolves to
    // nothing).
    static QCoro::Task<> clearBodyCache(QString reference);
    // "vpn_sub_body_" + the decimal form of 64 bits of SHA-256 of the resolved URL (the same
    // in every run).
    static QString bodyCacheKey(const QString &resolvedUrl);

    // Only the URL for a URL off our own hosts (isOwnSubscriptionHost). Else the URL, the mirror
    // (https, the mirror's host, the URL's explicit port) unless the URL is on the mirror
    // already, and the backend's host (its scheme, host and explicit port, else
    // the URL's port) unless that is the URL's or the mirror's host; repeats left out. Path,
    // query and fragment are kept; the URL's user info never goes to the other hosts.
    static QList<QUrl> fetchUriCandidates(const QUrl &url);
    // The mirror's host or the backend's (any port).
    static bool isOwnSubscriptionHost(const QString &host);

    // Where the mirror is: the build setting's host over https.
    static QString mirrorScheme();
    static QString mirrorHost();
    // Tests have no https on 127.0.0.1: they move the mirror to a loopback name over http.
    // The reset registry puts the built-in mirror back.
    static void setMirrorForTesting(const QString &scheme, const QString &host);

private:
    std::shared_ptr<VpnSubscriptionHttpClient> mNetwork; // shared with fetches under way
};
