#include "reviews/review_card_text.h"

#include <QtCore/QStringList>

ReviewCommentParts splitReviewComment(const QString &comment) {
    const QString trimmed = comment.trimmed();
    if (trimmed.isEmpty())
        return {};
    QStringList lines;
    for (const QString &line : trimmed.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines << t;
    }
    if (lines.size() < 2)
        return {QString(), trimmed};
    const QString title = lines.takeFirst();
    return {title, lines.join(u'\n')};
}

QString formatReviewDate(const QDateTime &createdAt) {
    if (!createdAt.isValid())
        return QString();
    // A zoned time (Z or an offset) is shown by its UTC calendar day, whatever the device's zone.
    const QDate d = createdAt.timeSpec() == Qt::LocalTime ? createdAt.date() : createdAt.toUTC().date();
    return QStringLiteral("%1.%2.%3").arg(d.day()).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.year());
}

QString reviewAvatarLetter(const QString &author) {
    if (author.isEmpty())
        return QStringLiteral("?");
    // A letter outside the BMP is two UTF-16 units: keep it whole.
    const int length = author.at(0).isHighSurrogate() && author.size() > 1 ? 2 : 1;
    return author.left(length).toUpper();
}
