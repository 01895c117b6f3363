#pragma once

#include <QtCore/QString>

#include <optional>

// Turns whatever reference a user pastes, scans or follows (http(s) URL, another client's
// import link, a bare backend token, a relative path of the public subscription API) into one
// http(s) URL.
class VpnSubscriptionUrl {
public:
    // "happ://add/" links unwrapped inside one another at most; a deeper one resolves to its
    // still-wrapped rest, which is not fetchable.
    static constexpr int kMaxHappNesting = 8;

    // Never fails, so the result may be any text: fine to compare, label or store, but only what
    // resolveForFetch gives may be fetched.
    static QString resolve(const QString &reference);

    // resolve(), kept only when it may be fetched (isFetchable), its scheme in lower case; empty
    // text otherwise.
    static QString resolveForFetch(const QString &reference);

    // An http or https URL with a host, no control character (raw or percent-encoded) and no
    // more than the link limit: the only references ever fetched. file:, data:, qrc:,
    // javascript:, other clients' links and plain text are not.
    static bool isFetchable(const QString &url);

    // The backend base URL without trailing "/".
    static QString apiBase();
};

// Percent-decoding that can fail: a "%" without two hex digits, or bytes that are not UTF-8,
// give none. "+" stays a plus; characters that are not escaped pass through.
std::optional<QString> strictPercentDecode(const QString &text);
