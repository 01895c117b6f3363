#include "catalog/widgets/catalog_banner_slide_view.h"

#include "catalog/catalog_link_opener.h"
#include "catalog/widgets/banner_text_overlay.h"
#include "navigation/deep_link_urls.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/images/network_image.h"
#include "widgets/kit/platform/url_launcher.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>

namespace {

// "scheme:" at the start of a link (RFC 3986: a letter, then letters, digits, "+", "-", ".").
bool bannerLinkHasScheme(const QString &link) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(link).hasMatch();
}

// The darkening under the texts: transparent down to 35 % of the height, black at 40 % at
// 72 %, black at 60 % at the bottom; clipped to the card's corners.
class CatalogBannerGradient : public QWidget {
public:
    explicit CatalogBannerGradient(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("catalogBannerGradient"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0.0, QColor(0, 0, 0, 0));
        gradient.setColorAt(0.35, QColor(0, 0, 0, 0));
        gradient.setColorAt(0.72, QColor::fromRgba(0x66000000));
        gradient.setColorAt(1.0, QColor::fromRgba(0x99000000));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), CatalogBannerSlideView::kCornerRadius,
                             CatalogBannerSlideView::kCornerRadius);
        p.fillPath(shape, gradient);
    }
};

} // namespace

CatalogBannerTapTarget CatalogBannerTapTarget::of(const CatalogBannerSlide &slide) {
    const QString deepLink = slide.deepLink.value_or(QString()).trimmed();
    if (!deepLink.isEmpty()) {
        // A path is a page of the web site; a link with its own scheme (web or the app's) is
        // already whole and must not be glued after the origin.
        const bool whole = deepLink.startsWith(QLatin1String("http")) || bannerLinkHasScheme(deepLink);
        const QUrl url(whole ? deepLink : DeepLinkUrls::webOrigin() + deepLink, QUrl::TolerantMode);
        if (url.isValid())
            return {Kind::DeepLink, url};
    }
    const QString external = slide.externalUrl.value_or(QString()).trimmed();
    if (external.isEmpty())
        return {};
    const QUrl url(external, QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    if (!canLaunchUrl(url)) {
        // Only web pages leave the application from a banner; the address itself may carry
        // secrets, so only its scheme is logged.
        qCWarning(lcDeepLink).noquote() << "banner" << slide.id << "external link ignored, scheme:"
                                        << (url.scheme().isEmpty() ? QStringLiteral("none") : url.scheme());
        return {};
    }
    return {Kind::External, url};
}

CatalogBannerSlideView::CatalogBannerSlideView(CatalogBannerSlide slide, bool isActive, int activeIndex, QWidget *parent)
    : Pressable(parent), mSlide(std::move(slide)), mActive(isActive), mActiveIndex(activeIndex) {
    setObjectName(QStringLiteral("catalogBannerSlide"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleRole(QAccessible::Link);
    KitFocusRing::setRadius(this, kCornerRadius);
    // The mouse's taps come through the handlers below; the keyboard's through clicked.
    connect(this, &Pressable::clicked, this, &CatalogBannerSlideView::handleTap);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    repaintOnThemeChange(this);
    rebuildLayers();
}

void CatalogBannerSlideView::setSlide(CatalogBannerSlide slide) {
    if (slide == mSlide)
        return;
    mSlide = std::move(slide);
    rebuildLayers();
    updateGeometry();
    update();
}

void CatalogBannerSlideView::setActive(bool isActive, int activeIndex) {
    mActive = isActive;
    mActiveIndex = activeIndex;
    rebuildOverlay();
    updateFocusPolicy();
}

void CatalogBannerSlideView::updateFocusPolicy() {
    // Only the page on show, and only when a tap would open something.
    const bool leads = CatalogBannerTapTarget::of(mSlide).kind != CatalogBannerTapTarget::Kind::None;
    setFocusPolicy(mActive && leads ? Qt::TabFocus : Qt::NoFocus);
}

QString CatalogBannerSlideView::accessibleText() const {
    QStringList texts;
    for (const CatalogBannerTextLayer &layer : mSlide.textLayers)
        texts << layer.text;
    // An image alone is read by its title; the texts drawn over an image are what it says.
    if (!showsText() && mSlide.name && !mSlide.name->trimmed().isEmpty())
        return mSlide.name->trimmed();
    return texts.isEmpty() ? QStringLiteral("Баннер") : texts.join(QStringLiteral(", "));
}

qreal CatalogBannerSlideView::aspectRatio() const {
    return mSlide.aspectRatio > 0 ? mSlide.aspectRatio : kDefaultAspectRatio;
}

bool CatalogBannerSlideView::showsText() const {
    return mSlide.layoutMode == QLatin1String("image_with_text") && !mSlide.textLayers.isEmpty();
}

QString CatalogBannerSlideView::overlayKey() const {
    return mSlide.id + QLatin1Char('-') + (mActive ? QStringLiteral("true") : QStringLiteral("false")) +
           QLatin1Char('-') + QString::number(mActiveIndex);
}

int CatalogBannerSlideView::heightForWidth(int width) const { return int(std::round(width / aspectRatio())); }

QSize CatalogBannerSlideView::sizeHint() const {
    constexpr int kWidth = 328;
    return QSize(kWidth, heightForWidth(kWidth));
}

void CatalogBannerSlideView::rebuildLayers() {
    delete mImage;
    mImage = nullptr;
    delete mGradient;
    mGradient = nullptr;
    delete mOverlay;
    mOverlayKey.clear();

    if (mSlide.hasImage()) {
        mImage = new NetworkImage(this);
        mImage->setObjectName(QStringLiteral("catalogBannerImage"));
        mImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        mImage->setFit(NetworkImage::Fit::Cover);
        mImage->setCornerRadius(kCornerRadius);
        // Nothing drawn while loading or after a failure: the card's surface shows through.
        const ImagePlaceholder clear{.icon = 0, .background = QColor(Qt::transparent)};
        mImage->setPlaceholder(clear);
        mImage->setFailurePlaceholder(clear);
        mImage->setUrl(QUrl(*mSlide.imageUrl));
        mImage->show();
    }
    if (showsText()) {
        mGradient = new CatalogBannerGradient(this);
        mGradient->show();
    }
    rebuildOverlay();
    layoutLayers();
    updateFocusPolicy();
}

void CatalogBannerSlideView::rebuildOverlay() {
    if (!showsText()) {
        delete mOverlay;
        mOverlayKey.clear();
        return;
    }
    const QString key = overlayKey();
    if (mOverlay && key == mOverlayKey)
        return;
    // A new identity gives a fresh overlay: the current slide's text enters anew.
    delete mOverlay;
    mOverlayKey = key;
    mOverlay = new BannerTextOverlay(mSlide.textLayers, mActive, mActiveIndex, this);
    mOverlay->setProperty("overlayKey", key);
    mOverlay->setGeometry(rect());
    mOverlay->show();
}

void CatalogBannerSlideView::layoutLayers() {
    if (mImage)
        mImage->setGeometry(rect());
    if (mGradient)
        mGradient->setGeometry(rect());
    if (mOverlay)
        mOverlay->setGeometry(rect());
}

void CatalogBannerSlideView::resizeEvent(QResizeEvent *) { layoutLayers(); }

void CatalogBannerSlideView::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect());
    paintRoundedRect(p, card, kCornerRadius, palette.surface);
    if (!mSlide.hasImage())
        paintRoundedRect(p, card, kCornerRadius, withOpacity(palette.accent, 0.08));
}

void CatalogBannerSlideView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mPressed = true;
    mPressPos = event->position();
    event->accept();
}

void CatalogBannerSlideView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !mPressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mPressed = false;
    event->accept();
    // A press that moved is a drag of the pages, not a tap.
    const QPointF moved = event->position() - mPressPos;
    if (moved.manhattanLength() >= QApplication::startDragDistance() || !rect().contains(event->position().toPoint()))
        return;
    handleTap();
}

void CatalogBannerSlideView::handleTap() {
    const CatalogBannerTapTarget target = CatalogBannerTapTarget::of(mSlide);
    switch (target.kind) {
    case CatalogBannerTapTarget::Kind::DeepLink:
        runGuarded(this, QStringLiteral("CatalogBannerSlideView.handleUri"),
                   CatalogLinkOpener::instance().openLink(target.url));
        break;
    case CatalogBannerTapTarget::Kind::External:
        launchUrl(target.url);
        break;
    case CatalogBannerTapTarget::Kind::None:
        break;
    }
}

#include "moc_catalog_banner_slide_view.cpp"
