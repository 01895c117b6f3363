#pragma once

#include "reviews/provider_review.h"

#include <QtWidgets/QWidget>

class KitElidedLabel;
class KitLabel;
class StarRatingRow;

// One review in the lists of the standard provider and tariff pages: a letter avatar, the
// author, the date and the stars, then the comment's title and body (the body at most three
// lines) and the pros as chips. The cons are not shown.
class ReviewCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReviewCardWidget(ProviderReview review, QWidget *parent = nullptr);

    const ProviderReview &review() const { return mReview; }

    struct CommentParts {
        QString title; // empty: none
        QString body;
    };
    // Trimmed, split at line feeds, blank lines dropped: with two lines or more the first is
    // the title and the rest, joined with line feeds, the body; otherwise the whole trimmed
    // comment is the body.
    static CommentParts splitComment(const QString &comment);
    // "1.03.2025": the day without a leading zero, the month in two digits, the year, of the
    // time as stored (a UTC time shows its UTC date).
    static QString formatDate(const QDateTime &createdAt);
    // The author's first character upper-cased; "?" for an empty author.
    static QString avatarLetter(const QString &author);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderReview mReview;
};
