/*
 * Converts stored subscriptions between JSON text and entries, and builds the two lines of text
 * shown for each. Reading goes from the whole list to its elements to typed fields, and a field of
 * the wrong type throws up to the list loop, which drops that element and goes on. Writing is the
 * reverse and puts null for absent optional fields, which the integer reader takes back as absent.
 * Display text is derived on each call from the stored fields, so the provider's title stays
 * stored as it came.
 */
#include "vpn/subscriptions/vpn_subscription_entry.h"

#include "vpn/subscriptions/vpn_subscription_labels.h"

#include "utils/app_clock.h"
#include "utils/app_log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUrl>

#include <cmath>
#include <limits>

namespace {

// A number read as an integer, a fractional one truncated toward zero; none when missing or
// null. Another type throws, as for every typed read of an entry.
std::optional<qint64> entryTruncatedInteger(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    // Tested before the signed case because is_number_integer is also true for unsigned values:
    // 2^63 read as qint64 would come out negative, here it becomes the largest qint64.
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        return raw > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(raw);
    }
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        // 12.9 gives 12 and -3.9 gives -3.
        const double truncated = std::trunc(value->get<double>());
        // Beyond the range of 64 bits (1e300): the nearest end, never undefined behaviour.
        if (truncated >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (truncated <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(truncated);
    }
    throw JsonFormatException(QStringLiteral("\"%1\": expected number, got %2")
                                  .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                       QString::fromLatin1(value->type_name())));
}

Json entryOptionalText(const std::optional<QString> &text) { return text ? json::fromQString(*text) : Json(nullptr); }

QString entryTrimmedText(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

} // namespace

QString VpnSubscriptionEntry::idForUrl(const QString &url) {
    // 64 bits of SHA-256: stable across runs and platforms (unlike qHash, which is seeded).
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
    // Eight digest bytes make 16 hexadecimal digits. Stored ids depend on this length and on the
    // exact URL text, so changing either gives the same subscription another id.
    return QString::fromLatin1(digest.left(8).toHex());
}

VpnSubscriptionEntry VpnSubscriptionEntry::fromJson(const Json &object) {
    // Thrown for a list element such as a number or a string; readVpnSubscriptionList catches it
    // and counts the element as skipped.
    if (!object.is_object())
        throw JsonFormatException(QStringLiteral("entry: expected object, got %1").arg(QString::fromLatin1(object.type_name())));
    VpnSubscriptionEntry entry;
    entry.url = json::optString(object, "url").value_or(QString());
    entry.id = json::optString(object, "id").value_or(idForUrl(entry.url));
    entry.title = json::optString(object, "title");
    entry.userinfo = json::optString(object, "userinfo");
    entry.providerName = json::optString(object, "providerName");
    entry.tariffName = json::optString(object, "tariffName");
    entry.orderId = json::optString(object, "orderId");
    entry.serverCount = entryTruncatedInteger(object, "serverCount").value_or(0);
    const auto importedAt = entryTruncatedInteger(object, "importedAtMs");
    // An entry without an import time gets the current one at each read, so two reads of the same
    // text can differ until the list is written back.
    entry.importedAtMs = importedAt ? *importedAt : AppClock::nowMs();
    entry.lastRefreshMs = entryTruncatedInteger(object, "lastRefreshMs");
    entry.links = json::optString(object, "links");
    return entry;
}

Json VpnSubscriptionEntry::toJson() const {
    Json object = Json::object();
    object["id"] = json::fromQString(id);
    object["url"] = json::fromQString(url);
    object["title"] = entryOptionalText(title);
    object["userinfo"] = entryOptionalText(userinfo);
    object["providerName"] = entryOptionalText(providerName);
    object["tariffName"] = entryOptionalText(tariffName);
    object["orderId"] = entryOptionalText(orderId);
    object["serverCount"] = serverCount;
    object["importedAtMs"] = importedAtMs;
    object["lastRefreshMs"] = lastRefreshMs ? Json(*lastRefreshMs) : Json(nullptr);
    // The one optional key that is left out when unset; the others are written as null.
    if (links)
        object["links"] = json::fromQString(*links);
    return object;
}

// An empty list "[]" is readable and gives no entries, while broken text or a JSON object sets
// unreadable. Callers need the flag to tell these two apart, as the entries are empty in both
// cases.
VpnStoredSubscriptionList readVpnSubscriptionList(const QString &text) {
    VpnStoredSubscriptionList out;
    const std::optional<Json> document = json::tryParse(text);
    if (!document || !document->is_array()) {
        out.unreadable = true;
        return out;
    }
    int index = 0;
    for (const Json &element : *document) {
        try {
            VpnSubscriptionEntry entry = VpnSubscriptionEntry::fromJson(element);
            // An entry without a URL is left out silently: it is not counted in skipped, which
            // stands for elements of a wrong shape only.
            if (!entry.url.isEmpty())
                out.entries.append(std::move(entry));
        } catch (const JsonFormatException &e) {
            // One element in an unexpected shape costs that element only: the others stay.
            ++out.skipped;
            qCWarning(lcVpn).noquote() << QStringLiteral("Stored subscription %1 skipped: %2").arg(index).arg(e.message());
        }
        // Advances for dropped elements too, so the number in the log is the element's place in
        // the stored array.
        ++index;
    }
    return out;
}

QList<VpnSubscriptionEntry> VpnSubscriptionEntry::listFromJsonString(const QString &text) {
    // Drops the unreadable flag and the skipped count; code that will write the list back needs
    // readVpnSubscriptionList itself.
    return readVpnSubscriptionList(text).entries;
}

QString VpnSubscriptionEntry::listToJsonString(const QList<VpnSubscriptionEntry> &entries) {
    Json list = Json::array();
    for (const VpnSubscriptionEntry &entry : entries)
        list.push_back(entry.toJson());
    return json::dumpQ(list);
}

QString VpnSubscriptionEntry::displayTitle() const {
    if (const QString provider = entryTrimmedText(providerName); !provider.isEmpty())
        return provider;
    // A title that decodes to nothing readable gives way to the tariff instead of showing machine
    // text.
    if (const auto decoded = VpnSubscriptionLabels::decodeHappText(title); decoded && !decoded->isEmpty())
        return *decoded;
    if (const QString tariff = entryTrimmedText(tariffName); !tariff.isEmpty())
        return tariff;
    // Tested before the URL is parsed: "manual:" text has no host and would otherwise end as
    // "Подписка".
    if (url.startsWith(QLatin1String("manual:")))
        return QStringLiteral("Ручной узел");
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.host().isEmpty() && !VpnSubscriptionLabels::isTokenHost(parsed.host()))
        return parsed.host();
    return QStringLiteral("Подписка");
}

// Shows the count the caller passes, not the stored serverCount. A manual entry with tariff "Pro"
// and 3 nodes reads "Pro · 3 сервера".
QString VpnSubscriptionEntry::displaySubtitle(qint64 shownServerCount) const {
    QStringList parts;
    const QString tariff = entryTrimmedText(tariffName);
    const QString provider = entryTrimmedText(providerName);
    if (!tariff.isEmpty()) {
        parts << tariff;
    } else if (!provider.isEmpty()) {
        const auto decoded = VpnSubscriptionLabels::decodeHappText(title);
        // A title equal to the provider's name is left out, since displayTitle already shows that
        // name.
        if (decoded && !decoded->isEmpty() && *decoded != provider)
            parts << *decoded;
    }
    parts << VpnSubscriptionLabels::hostMetaForUrl(url, shownServerCount);
    return parts.join(QStringLiteral(" · "));
}
