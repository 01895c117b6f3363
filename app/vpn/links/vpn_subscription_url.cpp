#include "vpn/links/vpn_subscription_url.h"

#include "utils/deep_link_query.h"

#include "config/app_config.h"
#include "link_receiver/link_receiver.h"

#include "vpn/links/vpn_share_link_uri.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>

namespace {

// The text after an import prefix, cut at its fragment and decoded; undecoded when it does
// not decode.
QString importTarget(const QString &text, qsizetype prefixLength) {
    const QString rest = cutAtFragment(text.mid(prefixLength));
    return strictPercentDecode(rest).value_or(rest);
}

} // namespace

std::optional<QString> strictPercentDecode(const QString &text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '%') {
            out.append(c);
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hexDigitValue(in[i + 1]);
        const int lo = hexDigitValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString VpnSubscriptionUrl::apiBase() {
    QString base = AppConfig::apiBaseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString VpnSubscriptionUrl::resolve(const QString &reference) {
    QString text = reference;
    // "happ://add/" resolves what it wraps from the start again; a loop, since the wrapped text
    // can be another such link, as deep as the input is long.
    // Each level copies and decodes the rest again: a link nested thousands of times would cost
    // seconds, so one nested deeper than any client writes stays wrapped (and is never fetched).
    for (int level = 0;; ++level) {
        text = text.trimmed();
        if (text.isEmpty())
            return text;
        text = cutAtFragment(text).trimmed();
        if (!text.startsWith(QLatin1String("happ://")) || !text.startsWith(QLatin1String("happ://add/"), Qt::CaseInsensitive))
            break;
        if (level >= kMaxHappNesting)
            return text;
        const QString rest = text.mid(11);
        text = strictPercentDecode(rest).value_or(rest);
    }

    // A "happ://" link in another form goes on unchanged.
    if (!text.startsWith(QLatin1String("happ://"))) {
        if (text.startsWith(QLatin1String("v2raytun://import/"), Qt::CaseInsensitive))
            text = importTarget(text, 18);
        else if (text.startsWith(QLatin1String("hiddify://import/"), Qt::CaseInsensitive))
            text = importTarget(text, 17);
    }

    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return text;
    static const QRegularExpression token(QStringLiteral("\\A[0-9a-fA-F]{32,128}\\z"));
    if (token.match(text).hasMatch())
        return apiBase() + QStringLiteral("/api/v1/public/subscription/") + text;
    if (text.startsWith(QLatin1String("subscription/")))
        return apiBase() + QStringLiteral("/api/v1/public/") + text;
    if (text.startsWith(QLatin1String("/api/v1/public/subscription/")))
        return apiBase() + text;
    if (text.startsWith(QLatin1String("api/v1/public/subscription/")))
        return apiBase() + QLatin1Char('/') + text;
    return text;
}

QString VpnSubscriptionUrl::resolveForFetch(const QString &reference) {
    QString url = resolve(reference);
    if (!isFetchable(url))
        return QString();
    // The scheme may be written in any case; what is fetched names it as the request goes out.
    const qsizetype schemeEnd = url.indexOf(QLatin1Char(':'));
    return url.left(schemeEnd).toLower() + url.mid(schemeEnd);
}

bool VpnSubscriptionUrl::isFetchable(const QString &url) {
    if (url.isEmpty() || linkTextRefusal(url))
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}
