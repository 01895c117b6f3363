/*
 * Paints a rating as a row of five star icons, starting at the left edge. The setters store a
 * value and ask for a repaint; each paint derives the star states anew from the rating, then picks
 * an icon and a colour for each star. The size hint and the painting use the same size and
 * spacing, so the row fills its hint exactly.
 */
#include "widgets/kit/controls/star_rating.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QPainter>

namespace {
constexpr QRgb kStarGold = 0xFFFACC15;
constexpr int kStarCount = 5;

} // namespace

StarRatingRow::StarRatingRow(double rating, int size, int spacing, QWidget *parent)
    : QWidget(parent), mRating(rating), mSize(size), mSpacing(spacing) {
    setObjectName(QStringLiteral("starRatingRow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void StarRatingRow::setRating(double rating) {
    mRating = rating;
    update();
}

void StarRatingRow::setStarSize(int size) {
    mSize = size;
    // The size hint grows with the star size and the size policy is Fixed, so the layout has to
    // ask again.
    updateGeometry();
    update();
}

QList<StarRatingRow::Star> StarRatingRow::starsFor(double rating) {
    QList<Star> stars;
    // A rating of 3.7 gives three full stars, a half one (3.7 >= 3.5) and an empty one. Nothing is
    // clamped: above 5 all are full, below 0.5 all are empty.
    for (int i = 0; i < kStarCount; ++i) {
        if (rating >= i + 1)
            stars << Star::Full;
        else if (rating >= i + 0.5)
            stars << Star::Half;
        else
            stars << Star::Empty;
    }
    return stars;
}

QColor StarRatingRow::starColor(Star star, const AppPalette &palette) {
    return star == Star::Empty ? withOpacity(palette.textTertiary, 0.35) : QColor::fromRgba(kStarGold);
}

QSize StarRatingRow::sizeHint() const { return QSize(kStarCount * mSize + (kStarCount - 1) * mSpacing, mSize); }

void StarRatingRow::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal top = (height() - mSize) / 2.0;
    const QList<Star> all = stars();
    for (int i = 0; i < all.size(); ++i) {
        // The half star is drawn alone, not over an empty one.
        const QRectF box(i * (mSize + mSpacing), top, mSize, mSize);
        AppIcons::paint(p, box, all[i] == Star::Half ? AppIcon::StarHalf : AppIcon::Star, starColor(all[i], palette));
    }
}

#include "moc_star_rating.cpp"
