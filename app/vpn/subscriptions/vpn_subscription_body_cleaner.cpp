/*
 * Filters a downloaded subscription body line by line: the text is trimmed, JSON leaves early, and
 * of the rest only lines with content that are no directives are kept.
 */
#include "vpn/subscriptions/vpn_subscription_body_cleaner.h"

#include <QtCore/QStringList>

bool VpnSubscriptionBodyCleaner::isHappDirective(QStringView line) {
    static const QLatin1String prefixes[] = {
        QLatin1String("#profile-"),     QLatin1String("#subscription-"), QLatin1String("#support-url"),
        QLatin1String("#profile-update-interval"), QLatin1String("#routing-"), QLatin1String("#announce"),
    };
    const QStringView trimmed = line.trimmed();
    for (const QLatin1String &prefix : prefixes)
        if (trimmed.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

QString VpnSubscriptionBodyCleaner::stripHappDirectives(const QString &body) {
    const QString trimmed = body.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) || trimmed.startsWith(QLatin1Char('{')))
        return trimmed;
    QStringList kept;
    for (QStringView line : QStringView(trimmed).split(QLatin1Char('\n'))) {
        // Bodies with CRLF line ends come back with plain "\n", since the join below adds no "\r".
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView content = line.trimmed();
        // The cheap "#" test comes first, so a link line never goes through the prefix loop.
        if (content.isEmpty() || (content.startsWith(QLatin1Char('#')) && isHappDirective(content)))
            continue;
        kept << line.toString();
    }
    return kept.join(QLatin1Char('\n'));
}
