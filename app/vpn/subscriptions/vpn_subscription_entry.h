#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// One imported subscription as the store keeps it. The JSON keys are the field names, written
// in the order of the fields below.
struct VpnSubscriptionEntry {
    QString id;  // idForUrl(url)
    QString url; // the resolved subscription URL, or "manual:" + an id for nodes typed in (see links)
    std::optional<QString> title; // as the provider sent it (maybe Base64); decoded only for display
    std::optional<QString> userinfo;
    std::optional<QString> providerName;
    std::optional<QString> tariffName;
    std::optional<QString> orderId;
    qint64 serverCount = 0;
    qint64 importedAtMs = 0;
    std::optional<qint64> lastRefreshMs;
    // A manual entry's nodes as the user typed them (share links), so that they come back at
    // the next start; stored only when set.
    std::optional<QString> links;

    bool operator==(const VpnSubscriptionEntry &) const = default;

    // Lower-case hexadecimal of a hash of the URL text, the same in every run.
    static QString idForUrl(const QString &url);

    // Reads one object; a missing "id" is idForUrl of "url", a missing "importedAtMs" is now.
    // A key holding a value of another type throws JsonFormatException.
    static VpnSubscriptionEntry fromJson(const Json &object);
    Json toJson() const;

    // The entries of a stored list: objects with a non-empty "url". Elements that are no objects
    // or hold a value of an unexpected type are skipped (and logged) one by one, so one bad
    // element never costs the others; text that is no JSON list gives an empty list.
    static QList<VpnSubscriptionEntry> listFromJsonString(const QString &text);
    // Compact JSON, the exact inverse of listFromJsonString.
    static QString listToJsonString(const QList<VpnSubscriptionEntry> &entries);

    // The provider's name, the decoded title, the tariff, "Ручной узел", the URL's host (unless
    // it is a bare token), else "Подписка".
    QString displayTitle() const;
    // The tariff (or the decoded title beside a provider name) and hostMetaForUrl, joined by " · ".
    QString displaySubtitle(qint64 serverCount) const;
};

// What a stored list's text gave: its entries, and whether the text could be read as a list at
// all (unreadable text must be kept aside before anything is written over it).
struct VpnStoredSubscriptionList {
    QList<VpnSubscriptionEntry> entries;
    bool unreadable = false; // no JSON, or JSON that is no list
    int skipped = 0;         // elements that were dropped for their shape
};

VpnStoredSubscriptionList readVpnSubscriptionList(const QString &text);
