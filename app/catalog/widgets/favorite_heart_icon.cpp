/*
 * Paints the heart at a scale driven by an animation. setFavorite starts or stops the animation,
 * each of its steps stores mProgress and asks for a repaint, and paintEvent turns that progress
 * into a scale through scaleAt. Only the filled heart uses the scale; the outline is drawn at its
 * plain size.
 */
#include "catalog/widgets/favorite_heart_icon.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/app_icons.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// The filled heart with rounded lobes is drawn from the Material set, not the design's font.
constexpr qreal kHeartElasticPeriod = 0.4;

qreal heartElasticOut(qreal t) {
    // The ends are pinned because the formula does not land exactly on 1: at t = 1 it would give
    // about 1.001.
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    const qreal shift = kHeartElasticPeriod / 4;
    return std::pow(2.0, -10 * t) * std::sin((t - shift) * 2 * std::numbers::pi / kHeartElasticPeriod) + 1;
}

} // namespace

FavoriteHeartIcon::FavoriteHeartIcon(bool isFavorite, int size, KitColorRef activeColor, KitColorRef inactiveColor,
                                     QWidget *parent)
    : QWidget(parent), mFavorite(isFavorite), mSize(size), mActive(activeColor), mInactive(inactiveColor),
      // A heart that is already a favourite when first shown does not spring.
      mProgress(isFavorite ? 1.0 : 0.0), mSpring(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("favoriteHeartIcon"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mSpring->setDuration(kSpringMs);
    mSpring->setStartValue(0.0);
    mSpring->setEndValue(1.0);
    connect(mSpring, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        mProgress = value.toReal();
        update();
    });
    repaintOnThemeChange(this);
}

qreal FavoriteHeartIcon::scaleAt(qreal t) { return std::clamp(0.72 + 0.28 * heartElasticOut(t), 0.85, 1.28); }

// A repeated value returns early, so a spring under way is not restarted.
void FavoriteHeartIcon::setFavorite(bool favorite) {
    if (favorite == mFavorite)
        return;
    mFavorite = favorite;
    mSpring->stop();
    mProgress = 0;
    if (favorite)
        mSpring->start();
    update();
}

void FavoriteHeartIcon::setIconSize(int size) {
    mSize = size;
    updateGeometry();
    update();
}

void FavoriteHeartIcon::setColors(KitColorRef activeColor, KitColorRef inactiveColor) {
    mActive = activeColor;
    mInactive = inactiveColor;
    update();
}

QColor FavoriteHeartIcon::currentColor() const {
    return (mFavorite ? mActive : mInactive).resolve(AppPalette::of(this));
}

void FavoriteHeartIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Centres the icon when a layout or caller makes the widget larger than mSize.
    const QRectF box((width() - mSize) / 2.0, (height() - mSize) / 2.0, mSize, mSize);
    if (!mFavorite) {
        AppIcons::paint(p, box, AppIcon::HeartOutline, currentColor());
        return;
    }
    const qreal scale = currentScale();
    // Scaling works about the origin, so the centre is moved there and back; otherwise the heart
    // would drift as it springs.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-box.center());
    AppIcons::paintMaterial(p, box, AppIcon::Material::HeartFilled, currentColor());
}

#include "moc_favorite_heart_icon.cpp"
