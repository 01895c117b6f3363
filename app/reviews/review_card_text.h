#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

// What the review card prints, apart from the widgets.

struct ReviewCommentParts {
    QString title; // empty: none
    QString body;  // empty: none

    bool operator==(const ReviewCommentParts &) const = default;
};

// Trimmed, split at line feeds, blank lines dropped: with two lines or more the first is the
// title and the rest, joined with line feeds, the body; otherwise the whole trimmed comment is the
// body (its inner blank lines kept).
ReviewCommentParts splitReviewComment(const QString &comment);

// "1.03.2025": day without a leading zero, two-digit month, year. A time sent with a zone
// designator shows its UTC date, never the device's; a time without one shows as stored.
QString formatReviewDate(const QDateTime &createdAt);

// The avatar's letter: the author's first character upper-cased; "?" for an empty author.
QString reviewAvatarLetter(const QString &author);
