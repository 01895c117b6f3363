/*
 * Splits incoming links into decoded query items and path segments. In both cases the text is
 * split while still percent-encoded and each piece is decoded afterwards, so encoded separators
 * stay part of the data.
 */
#include "utils/deep_link_query.h"

namespace {

// The plus signs must go first: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". In the other order
// the decoded plus would turn into a space as well.
QString decodeQueryComponent(QString text) {
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

DeepLinkQuery DeepLinkQuery::of(const QUrl &url) {
    DeepLinkQuery query;
    if (!url.hasQuery())
        return query;
    const QString encoded = url.query(QUrl::FullyEncoded);
    const QStringList items = encoded.split(QLatin1Char('&'));
    for (const QString &item : items) {
        if (item.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives key "a" and value "b=c".
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = decodeQueryComponent(eq < 0 ? item : item.left(eq));
        if (key.isEmpty())
            continue;
        const QString value = eq < 0 ? QString() : decodeQueryComponent(item.mid(eq + 1));
        query.mItems.append({key, value});
    }
    return query;
}

std::optional<QString> DeepLinkQuery::value(const QString &key) const {
    for (const auto &item : mItems) {
        if (item.first == key)
            return item.second;
    }
    return std::nullopt;
}

QStringList deepLinkPathSegments(const QUrl &url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    // "a%2Fb/c" gives two segments, "a/b" and "c".
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

QString cutAtFragment(const QString &text) {
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    return hash < 0 ? text : text.left(hash);
}
