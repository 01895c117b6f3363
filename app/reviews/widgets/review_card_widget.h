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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderReview mReview;
};
