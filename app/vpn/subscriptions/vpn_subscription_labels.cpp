/*
 * Makes readable titles, tariff names and host lines out of provider data. A title passes through
 * trimming, removal of a "base64:" prefix, an attempt to decode it, and a test for machine tokens;
 * the first step that settles it decides. The decoder is strict because ordinary words can look
 * like Base64, and a failed attempt must leave such a word as it was. The host and count helpers
 * need none of this and work on the URL alone.
 */
#include "vpn/subscriptions/vpn_subscription_labels.h"

#include "utils/russian_plural.h"
#include "vpn/links/vpn_subscription_url.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>

namespace {

bool isHappBase64Char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
           u == '=' || u == '_' || u == '-';
}

// At least 8 characters of the Base64 alphabets (standard and URL-safe) and padding, nothing else.
bool looksLikeHappBase64Blob(const QString &text) {
    // Short words are never tried as Base64. Longer ones may be: "Standard" passes this test, but
    // its decoded bytes are not UTF-8, so decodeHappText goes on with the word itself.
    if (text.size() < 8)
        return false;
    for (const QChar c : text)
        if (!isHappBase64Char(c))
            return false;
    return true;
}

bool isHappLowerHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

// Base64 (either alphabet, padding optional) decoded to strict UTF-8, trimmed. Padding is only
// accepted at the end and never more than two "=", as a strict decoder would.
std::optional<QString> tryDecodeHappBase64Utf8(const QString &text) {
    QString standard = text;
    standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    // Ten characters get two "="; nine would need three, which the check below refuses, as no
    // Base64 text has that length.
    while (standard.size() % 4 != 0)
        standard.append(QLatin1Char('='));
    const qsizetype firstPad = standard.indexOf(QLatin1Char('='));
    if (firstPad >= 0) {
        if (standard.size() - firstPad > 2)
            return std::nullopt;
        for (qsizetype i = firstPad; i < standard.size(); ++i)
            if (standard[i] != QLatin1Char('='))
                return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(standard.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes a character cut off at the end an error instead of a state kept for the next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError can only be asked after this
    // line.
    const QString result = QString(utf8.decode(*decoded)).trimmed();
    if (utf8.hasError() || result.isEmpty())
        return std::nullopt;
    // A decoded text that is itself a long blob is a token in a wrapper, not a title.
    if (looksLikeHappBase64Blob(result) && result.size() > 16)
        return std::nullopt;
    return result;
}

// A bare hexadecimal token, a public subscription path, or anything the resolver would turn
// into a subscription URL: machine text, never a title.
bool isHappOpaqueToken(const QString &text) {
    if (text.size() >= 32 && std::all_of(text.begin(), text.end(), isHappLowerHex))
        return true;
    if (text.contains(QLatin1String("/api/v1/public/subscription/")))
        return true;
    // Both parts are needed: the alphabet test keeps titles with a space or Cyrillic letters from
    // being dropped because the resolver changes them.
    return VpnSubscriptionUrl::resolve(text) != text && looksLikeHappBase64Blob(text);
}

} // namespace

std::optional<QString> VpnSubscriptionLabels::decodeHappText(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString value = text->trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (value.startsWith(QLatin1String("base64:")))
        value = value.mid(7).trimmed();
    // A failed decode is no failure of the title: the value goes on to the token test and is
    // returned as written if it passes.
    if (looksLikeHappBase64Blob(value)) {
        if (auto decoded = tryDecodeHappBase64Utf8(value))
            return decoded;
    }
    if (isHappOpaqueToken(value))
        return std::nullopt;
    return value;
}

// Has to see the body before stripHappDirectives, which removes this very line.
std::optional<QString> VpnSubscriptionLabels::extractProfileTitleFromBody(const QString &body) {
    static const QLatin1String prefix("#profile-title:");
    for (const QStringView line : QStringView(body).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        // The first such line decides, even when its value gives no readable text; later ones are
        // not looked at.
        if (trimmed.startsWith(prefix, Qt::CaseInsensitive))
            return decodeHappText(trimmed.mid(prefix.size()).trimmed().toString());
    }
    return std::nullopt;
}

QString VpnSubscriptionLabels::tariffNameFromOrderJson(const Json &order) {
    // Blank text and values that are no strings count as missing, so a tariff with the name " "
    // and the title "Pro" gives "Pro".
    const auto nonBlankText = [](const Json *value) -> std::optional<QString> {
        if (!value || !value->is_string())
            return std::nullopt;
        const QString text = json::toQString(*value).trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    if (const Json *tariff = json::find(order, "tariff"); tariff && tariff->is_object()) {
        for (const char *key : {"name", "title", "label"})
            if (auto text = nonBlankText(json::find(*tariff, key)))
                return *text;
    }
    if (auto text = nonBlankText(json::find(order, "tariffName")))
        return *text;
    return QStringLiteral("Тариф");
}

QString VpnSubscriptionLabels::serverCountLabel(qint64 count) {
    return russianCount(count, QStringLiteral("сервер"), QStringLiteral("сервера"), QStringLiteral("серверов"));
}

QString VpnSubscriptionLabels::hostMetaForUrl(const QString &url, qint64 serverCount) {
    if (url.startsWith(QLatin1String("manual:")))
        return serverCountLabel(serverCount);
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host() + QStringLiteral(" · ") + serverCountLabel(serverCount);
    return serverCountLabel(serverCount);
}

bool VpnSubscriptionLabels::isTokenHost(const QString &host) {
    if (host.size() < 32)
        return false;
    return std::all_of(host.begin(), host.end(), [](QChar c) { return isHappLowerHex(c) || c == QLatin1Char('.'); });
}
