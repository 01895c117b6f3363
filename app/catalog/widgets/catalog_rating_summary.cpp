/*
 * Shows either the stars, value and count or the single empty label, all four living in one row
 * from construction on. The constructor only builds and places the parts; setInputs fills them, so
 * the first display and later updates take the same path. The review count alone decides which
 * group is visible, whatever the rating says.
 */
#include "catalog/widgets/catalog_rating_summary.h"

#include "widgets/kit/controls/star_rating.h"
#include "widgets/kit/text/kit_text.h"

#include <QtWidgets/QBoxLayout>

CatalogRatingSummary::CatalogRatingSummary(const Inputs &inputs, QWidget *parent)
    : QWidget(parent), mStars(new StarRatingRow), mRating(new KitLabel), mCount(new KitLabel), mEmpty(new KitLabel) {
    setObjectName(QStringLiteral("catalogRatingSummary"));
    mRating->setObjectName(QStringLiteral("ratingSummaryValue"));
    mCount->setObjectName(QStringLiteral("ratingSummaryCount"));
    mEmpty->setObjectName(QStringLiteral("ratingSummaryEmpty"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mStars, 0, Qt::AlignVCenter);
    row->addWidget(mRating, 0, Qt::AlignVCenter);
    row->addWidget(mCount, 0, Qt::AlignVCenter);
    row->addWidget(mEmpty, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setInputs(inputs);
}

QString CatalogRatingSummary::ratingText(double rating) { return QString::number(rating, 'f', 1); }

QString CatalogRatingSummary::countText(qint64 reviewCount, bool compact, const std::optional<QString> &countLabel) {
    // A given label wins even when it is an empty string; only nullopt falls through to the
    // number.
    if (countLabel)
        return *countLabel;
    if (compact)
        return QLatin1Char('(') + QString::number(reviewCount) + QLatin1Char(')');
    return QString::number(reviewCount) + QStringLiteral(" отз.");
}

void CatalogRatingSummary::setInputs(const Inputs &inputs) {
    // Stored first because hasReviews reads mInputs, not the argument.
    mInputs = inputs;
    const bool compact = inputs.compact;
    const bool reviews = hasReviews();
    layout()->setSpacing(compact ? 4 : 6);
    // The secondary ink a little heavier: the tertiary read at 4:1 on the cards.
    const auto quiet = KitLabel::style(FontRole::Text, compact ? 11 : 12, 500, KitColor::TextSecondary);
    mEmpty->setTextStyle(quiet);
    mEmpty->setText(emptyText());
    // The box layout gives hidden widgets neither width nor spacing, so the row is only as wide as
    // the visible group.
    mEmpty->setVisible(!reviews);

    mStars->setRating(inputs.rating);
    mStars->setStarSize(inputs.starSize);
    mRating->setTextStyle(KitLabel::style(FontRole::Text, compact ? 11 : 13, 700, KitColor::TextPrimary));
    mRating->setText(ratingText(inputs.rating));
    mCount->setTextStyle(quiet);
    mCount->setText(countText(inputs.reviewCount, compact, inputs.countLabel));
    for (QWidget *part : {static_cast<QWidget *>(mStars), static_cast<QWidget *>(mRating),
                          static_cast<QWidget *>(mCount)})
        part->setVisible(reviews);
    // Font, texts and visible parts may all have changed, so the widget is resized to its new size
    // hint.
    adjustSize();
}

#include "moc_catalog_rating_summary.cpp"
