#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

// How incoming links are read, the same way for catalogue and VPN links:
// - query: split at "&", each item at its first "="; an item without "=" has the empty value,
//   an item with an empty key is skipped; "+" means a space (form encoding, as browsers send
//   it) and "%2B" a literal plus; percent escapes are decoded as UTF-8;
// - a key given more than once: the first occurrence counts (as URLSearchParams.get does);
// - path: split at "/" after one leading "/", each segment percent-decoded on its own, so an
//   encoded "%2F" stays inside its segment; a trailing "/" leaves an empty last segment.
class DeepLinkQuery {
public:
    DeepLinkQuery() = default;
    static DeepLinkQuery of(const QUrl &url);

    // The first value given for key, or none when the key is absent.
    std::optional<QString> value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).has_value(); }
    bool isEmpty() const { return mItems.isEmpty(); }

private:
    QList<QPair<QString, QString>> mItems;
};

// The link's decoded path segments (see above); empty for an empty path or "/".
QStringList deepLinkPathSegments(const QUrl &url);

// The text before its first "#" (all of it when there is none).
QString cutAtFragment(const QString &text);
