#include "catalog/widgets/catalog_banner_carousel.h"

#include "theme/app_palette.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/kit_theme.h"

#include <QtGui/QPainter>

namespace {

constexpr qreal kBannerDefaultAspect = 2.5;
constexpr qreal kBannerRadius = 14;
constexpr int kBannerGapBelow = 12;
constexpr qreal kBannerNoImageOpacity = 0.08;

int bannerCardHeight(int width, double aspectRatio) {
    return int(std::lround(width / (aspectRatio > 0 ? aspectRatio : kBannerDefaultAspect)));
}

void paintBannerStandIn(QWidget *widget, int cardHeight) {
    const AppPalette &palette = AppPalette::of(widget);
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, widget->width(), cardHeight);
    paintRoundedRect(p, card, kBannerRadius, palette.surface, QColor(), 0);
    paintRoundedRect(p, card, kBannerRadius, withOpacity(palette.accent, kBannerNoImageOpacity), QColor(), 0);
}

} // namespace

CatalogBannerCarousel::CatalogBannerCarousel(const QList<CatalogBannerSlide> &slides,
                                             std::chrono::milliseconds autoAdvanceInterval, QWidget *parent)
    : QWidget(parent), mSlides(slides), mInterval(autoAdvanceInterval) {
    setObjectName(QStringLiteral("catalogBannerCarousel"));
    repaintOnThemeChange(this);
}

void CatalogBannerCarousel::setSlides(const QList<CatalogBannerSlide> &slides) {
    if (slides == mSlides)
        return;
    mSlides = slides;
    updateGeometry();
    update();
}

QList<CatalogBannerSlide> CatalogBannerCarousel::shownSlides() const {
    QList<CatalogBannerSlide> shown;
    for (const CatalogBannerSlide &slide : mSlides) {
        if (slide.hasImage())
            shown << slide;
    }
    return shown;
}

int CatalogBannerCarousel::heightForWidth(int width) const {
    for (const CatalogBannerSlide &slide : mSlides) {
        if (slide.hasImage())
            return bannerCardHeight(width, slide.aspectRatio) + kBannerGapBelow;
    }
    return 0;
}

QSize CatalogBannerCarousel::sizeHint() const {
    const int w = width() > 0 ? width() : 328;
    return QSize(w, heightForWidth(w));
}

void CatalogBannerCarousel::paintEvent(QPaintEvent *) {
    const int h = heightForWidth(width());
    if (h > 0)
        paintBannerStandIn(this, h - kBannerGapBelow);
}

CatalogBannerStatic::CatalogBannerStatic(const CatalogBannerSlide &slide, QWidget *parent)
    : QWidget(parent), mSlide(slide) {
    setObjectName(QStringLiteral("catalogBannerStatic"));
    repaintOnThemeChange(this);
}

void CatalogBannerStatic::setSlide(const CatalogBannerSlide &slide) {
    if (slide == mSlide)
        return;
    mSlide = slide;
    updateGeometry();
    update();
}

int CatalogBannerStatic::heightForWidth(int width) const {
    return mSlide.hasImage() ? bannerCardHeight(width, mSlide.aspectRatio) + kBannerGapBelow : 0;
}

QSize CatalogBannerStatic::sizeHint() const {
    const int w = width() > 0 ? width() : 328;
    return QSize(w, heightForWidth(w));
}

void CatalogBannerStatic::paintEvent(QPaintEvent *) {
    const int h = heightForWidth(width());
    if (h > 0)
        paintBannerStandIn(this, h - kBannerGapBelow);
}
