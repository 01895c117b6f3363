#pragma once

#include <QtCore/QString>

#include <optional>

// Turns whatever reference a user pastes, scans or follows (http(s) URL, another client's
// import link, a bare backend token, a relative path of the public subscription API) into one
// http(s) URL.
class VpnSubscriptionUrl {
public:
    // Pure, never fails: the http(s) URL, or empty text when the reference gives none (another
    // scheme such as file: or javascript:, unrecognised text, a control character).
    static QString resolve(const QString &reference);

    // The backend base URL without trailing "/".
    static QString apiBase();
};

// Percent-decoding that refuses a "%" without two hex digits and bytes that are not UTF-8.
std::optional<QString> strictPercentDecode(const QString &text);
