/*
 * Shows a picture fetched through an image loader, or a placeholder until one is ready. setUrl
 * drops everything held for the old address and takes a ticket for the new one; onTicketDone,
 * called directly or by the ticket's signal, turns the result into an image or an error text and
 * moves the state on. Painting follows that state and keeps one scaled pixmap, which has to be
 * dropped whenever the image or the fit changes.
 */
#include "widgets/kit/images/network_image.h"

#include "net/image_loader.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("networkImage"));
}

// mTicket's destructor withdraws the request.
NetworkImage::~NetworkImage() = default;

void NetworkImage::setLoader(ImageLoader *loader) { mLoader = loader; }

void NetworkImage::setUrl(const QUrl &url) {
    // The same address again changes nothing unless it failed (then it is a retry).
    if (url == mUrl && (mState == State::Loading || mState == State::Ready))
        return;
    mUrl = url;
    mTicket.reset(); // the old address's result must never show
    mImage = QImage();
    // The scaled copy is matched by size and pixel ratio only, so without this the next image
    // would be painted with the old one's pixels.
    mScaled = QPixmap();
    mError.clear();
    if (url.isEmpty()) {
        setState(State::Empty);
        update();
        return;
    }
    // mLoader is a QPointer: a loader that was never set or has since been deleted falls back to
    // the shared instance.
    ImageLoader *loader = mLoader ? mLoader.data() : &ImageLoader::instance();
    mTicket = loader->request(url);
    if (mTicket->isDone()) {
        onTicketDone(); // from the memory cache, or refused: no placeholder flash
        return;
    }
    connect(mTicket.get(), &ImageTicket::done, this, &NetworkImage::onTicketDone);
    setState(State::Loading);
    update();
}

void NetworkImage::onTicketDone() {
    // The result is copied out before the ticket is released. Image or error text is stored ahead
    // of setState, so that slots on stateChanged can already read it.
    const ImageResult result = mTicket->result();
    mTicket.reset();
    if (result.ok()) {
        mImage = result.image;
        setState(State::Ready);
    } else {
        mError = result.message;
        setState(State::Failed);
    }
    update();
}

// Signals transitions only: a new address given while one is still loading keeps the state at
// Loading and emits nothing.
void NetworkImage::setState(State state) {
    if (mState == state)
        return;
    mState = state;
    Q_EMIT stateChanged(state);
}

void NetworkImage::setFit(Fit fit) {
    if (mFit == fit)
        return;
    mFit = fit;
    // The fit is not part of the cache check in scaledPixmap, so the old scaling is dropped by
    // hand.
    mScaled = QPixmap();
    update();
}

void NetworkImage::setCornerRadius(qreal radius) {
    mCornerRadius = std::max<qreal>(0, radius);
    update();
}

void NetworkImage::setPlaceholder(const ImagePlaceholder &placeholder) {
    mPlaceholder = placeholder;
    update();
}

void NetworkImage::setFailurePlaceholder(const ImagePlaceholder &placeholder) {
    mFailurePlaceholder = placeholder;
    update();
}

void NetworkImage::setAspectRatio(qreal widthOverHeight) {
    // Zero, which negative values become, turns the height-for-width behaviour off.
    mAspectRatio = std::max<qreal>(0, widthOverHeight);
    updateGeometry();
}

QSize NetworkImage::sizeHint() const {
    constexpr int kDefaultEdge = 48;
    if (mAspectRatio > 0)
        return {240, heightForWidth(240)};
    return {kDefaultEdge, kDefaultEdge};
}

int NetworkImage::heightForWidth(int width) const {
    // A ratio of 1.5 makes a width of 240 ask for a height of 160; -1 is Qt's answer for a height
    // that does not depend on the width.
    return mAspectRatio > 0 ? qRound(width / mAspectRatio) : -1;
}

// Expects a non-null image, which paintEvent checks first. The returned reference is to the cached
// member, so it holds only until the next rescale or reset.
const QPixmap &NetworkImage::scaledPixmap(const QSize &size, qreal dpr) {
    if (!mScaled.isNull() && mScaledFor == size && qFuzzyCompare(mScaledDpr, dpr))
        return mScaled;
    // Scaling is done in device pixels to stay sharp on dense screens: 100 x 100 at a ratio of 2
    // gives a target of 200 x 200.
    const QSize target = (QSizeF(size) * dpr).toSize();
    QImage scaled;
    if (mFit == Fit::Cover) {
        // Cover scales until both edges reach the target, then cuts out the middle: a 400 x 100
        // image for a 200 x 200 target becomes 800 x 200 and is copied from x = 300.
        scaled = mImage.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                             target.width(), target.height());
    } else {
        scaled = mImage.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    mScaled = QPixmap::fromImage(scaled);
    // With the ratio set, the pixmap's device-independent size is back in widget units, which the
    // centring in paintEvent needs.
    mScaled.setDevicePixelRatio(dpr);
    mScaledFor = size;
    mScaledDpr = dpr;
    return mScaled;
}

void NetworkImage::paintEvent(QPaintEvent *) {
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF area = rect();
    if (mState != State::Ready || mImage.isNull()) {
        // Without a failure placeholder of its own, a failed image keeps showing the loading one.
        const bool failed = mState == State::Failed && mFailurePlaceholder;
        paintPlaceholder(painter, area, failed ? *mFailurePlaceholder : mPlaceholder);
        return;
    }
    const QPixmap &pixmap = scaledPixmap(size(), devicePixelRatioF());
    const QSizeF logical = pixmap.deviceIndependentSize();
    // Under Contain the pixmap can be smaller than the widget; half the difference on each axis
    // centres it and leaves the bars unpainted.
    const QPointF at((area.width() - logical.width()) / 2, (area.height() - logical.height()) / 2);
    if (mCornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(area, mCornerRadius, mCornerRadius);
        painter.setClipPath(clip);
    }
    painter.drawPixmap(at, pixmap);
}

void NetworkImage::paintPlaceholder(QPainter &painter, const QRectF &rect, const ImagePlaceholder &placeholder) const {
    const QPalette &pal = palette();
    const QColor background = placeholder.background.isValid() ? placeholder.background
                                                               : pal.color(QPalette::AlternateBase);
    const QColor foreground = placeholder.foreground.isValid() ? placeholder.foreground
                                                               : pal.color(QPalette::PlaceholderText);
    paintRoundedRect(painter, rect, mCornerRadius, background);
    const qreal edge = std::min(rect.width(), rect.height());
    if (!placeholder.initials.isEmpty()) {
        painter.save();
        // The floor of 1 keeps the font size positive when the widget is only a pixel or two
        // across.
        painter.setFont(AppTypography::font(FontRole::Text, std::max<qreal>(1, edge * 0.32), 600));
        painter.setPen(foreground);
        painter.drawText(rect, Qt::AlignCenter, placeholder.initials);
        painter.restore();
    } else if (placeholder.icon != 0) {
        const qreal glyph = edge * 0.4;
        const QRectF box(rect.center().x() - glyph / 2, rect.center().y() - glyph / 2, glyph, glyph);
        AppIcons::paint(painter, box, placeholder.icon, foreground);
    }
}

#include "moc_network_image.cpp"
