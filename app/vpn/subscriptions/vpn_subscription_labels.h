#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>

#include <optional>

// Titles and subtitles from what a subscription provider sends: often Base64 text, "base64:"
// text or bare tokens that mean nothing to a reader.
class VpnSubscriptionLabels {
public:
    VpnSubscriptionLabels() = delete;

    // Readable text from a provider's title: "base64:" and Base64 blobs decoded (strict UTF-8),
    // opaque tokens dropped; none for nothing readable.
    static std::optional<QString> decodeHappText(const std::optional<QString> &text);

    // The decoded value of the first "#profile-title:" line of a body; none without one.
    static std::optional<QString> extractProfileTitleFromBody(const QString &body);

    // The first non-blank text of the order's "tariff" object ("name", "title", "label"), else its
    // "tariffName", else "Тариф".
    static QString tariffNameFromOrderJson(const Json &order);

    // "host · N серверов" for a URL with a host, the count label alone otherwise; a manual
    // entry reads "1 сервер" or "N серверов".
    static QString hostMetaForUrl(const QString &url, qint64 serverCount);

    // "1 сервер", "3 сервера", "5 серверов" (0 and 21 included in the last form).
    static QString serverCountLabel(qint64 count);

    // At least 32 characters, all lower-case hexadecimal digits or ".": a host that only a
    // machine could read.
    static bool isTokenHost(const QString &host);
};
