/*
 * Shows one chat image over the routes beneath, with zoom, pan and a fade in and out. Pinch
 * gestures and Ctrl with the wheel both pass through the same interaction methods, which change
 * mScale; the mouse changes mPan, and imageRect combines the two for painting and for hit tests.
 * Showing the page starts the fade. The close button, Escape and a tap beside the image lead to
 * close, which runs the fade backwards and ends in finishClose, where the route is left once.
 */
#include "support/widgets/chat_image_lightbox.h"

#include "support/widgets/chat_haptics.h"
#include "haptics/app_haptics.h"
#include "utils/detach.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/images/network_image.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {
const QColor kChatLightboxBarrier(0, 0, 0, 224); // black at 88 %
} // namespace

ChatImageLightboxPage::ChatImageLightboxPage(const QUrl &imageUrl, QWidget *parent)
    : QWidget(parent), mUrl(imageUrl), mImage(new NetworkImage(this)), mFade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("chatImageLightbox"));
    mFadeEffect = new PhysicsTransformEffect(this);
    // The routes beneath show through the barrier, which this page paints so that it fades too.
    mFadeEffect->setBackdropPainted(false);
    // Invisible from the start, so the first paint does not flash at full strength before
    // showEvent starts the fade.
    mFadeEffect->setOpacity(0.0);
    setGraphicsEffect(mFadeEffect);
    mFade->setStartValue(0.0);
    mFade->setEndValue(1.0);
    mFade->setDuration(kFadeMs);
    connect(mFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { mFadeEffect->setOpacity(v.toReal()); });
    // The same animation serves entrance and exit, and mClosing tells which one has ended.
    connect(mFade, &QAbstractAnimation::finished, this, [this] {
        if (mClosing)
            finishClose();
    });
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    // The loader only: the page draws the image itself, scaled and panned.
    mImage->setObjectName(QStringLiteral("chatLightboxImage"));
    mImage->hide();
    mSpinner = new KitSpinner(24, KitColorRef(QColor(Qt::white)), this);
    mSpinner->setStrokeWidth(2);
    mSpinner->setObjectName(QStringLiteral("chatLightboxSpinner"));
    connect(mImage, &NetworkImage::stateChanged, this, [this] {
        const auto state = mImage->state();
        mSpinner->setVisible(state == NetworkImage::State::Loading || state == NetworkImage::State::Empty);
        update();
    });
    mImage->setUrl(imageUrl);
    // Sets the spinner for the state right after setUrl, so it is correct even if no change of
    // state was signalled.
    mSpinner->setVisible(mImage->state() == NetworkImage::State::Loading || mImage->state() == NetworkImage::State::Empty);

    auto *close = new KitIconButton(0, KitColorRef(QColor(Qt::white)), this);
    close->setMaterialIcon(AppIcon::Material::Close);
    close->setMetrics(44, 28);
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setObjectName(QStringLiteral("chatLightboxClose"));
    connect(close, &QAbstractButton::clicked, this, &ChatImageLightboxPage::close);
    mCloseButton = close;
}

void ChatImageLightboxPage::close() {
    // A second tap or Escape during the fade must not restart it or play the pattern again.
    if (mClosing)
        return;
    mClosing = true;
    chatHaptic("AppHaptics.uiDismissTap", AppHaptics::uiDismissTap());
    // Fade out from wherever the entrance got to; the route goes once the page is invisible.
    const qreal from = mFadeEffect->opacity();
    mFade->stop();
    // With nothing visible there is nothing to fade, so the route is left at once.
    if (from <= 0.0 || !isVisible()) {
        finishClose();
        return;
    }
    // Running backwards, the animation begins at the end value and falls to 0. Closed at opacity
    // 0.5, it goes from 0.5 to 0 in half of kFadeMs, the same pace as the full fade; the minimum
    // of 1 avoids a zero duration.
    mFade->setStartValue(0.0);
    mFade->setEndValue(from);
    mFade->setDuration(std::max(1, int(kFadeMs * from)));
    mFade->setDirection(QAbstractAnimation::Backward);
    mFade->start();
}

qreal ChatImageLightboxPage::opacity() const { return mFadeEffect->opacity(); }

void ChatImageLightboxPage::finishClose() {
    if (mFinished)
        return;
    mFinished = true;
    // When finish reports false, no route has taken the page away, so it disposes of itself.
    if (!Navigator::finish(this))
        disposeLater(this);
}

void ChatImageLightboxPage::interactionStart() {
    // Gesture scales are relative to their own start, so the click reference returns to 1 while
    // the zoom reached so far becomes the base.
    mZoomReference = 1.0;
    mScaleAtStart = mScale;
    chatHaptic("AppHaptics.characterWallBeyond", AppHaptics::characterWallBeyond());
}

void ChatImageLightboxPage::interactionUpdate(qreal gestureScale, int pointerCount) {
    // One pointer does not zoom; panning is done in the mouse handlers.
    if (pointerCount < 2)
        return;
    // gestureScale counts from the start of the gesture, hence the product with mScaleAtStart and
    // not with mScale. From 2.0, updates of 1.1 and then 1.21 give 2.2 and 2.42, as far as the
    // limits allow.
    mScale = std::clamp(mScaleAtStart * gestureScale, kMinScale, kMaxScale);
    // The reference moves only when a click plays, so clicks are spaced by the distance zoomed and
    // not by the number of events.
    if (std::abs(gestureScale - mZoomReference) > kClickStep) {
        mZoomReference = gestureScale;
        chatPlayImpact(HapticPulse::SelectionClick);
    }
    update();
}

void ChatImageLightboxPage::interactionEnd() {}

QRectF ChatImageLightboxPage::imageRect() const {
    const QImage img = mImage->image();
    const QRectF area = QRectF(rect()).adjusted(20, 20, -20, -20);
    if (img.isNull() || area.isEmpty())
        return {};
    // The image is fitted first and then scaled: in a 440 x 440 page the area is 400 x 400, so an
    // 800 x 400 image fits as 400 x 200 and measures 800 x 400 at scale 2.
    const QSizeF fitted = QSizeF(img.size()).scaled(area.size(), Qt::KeepAspectRatio) * mScale;
    const QPointF centre = area.center() + mPan;
    return {centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(), fitted.height()};
}

bool ChatImageLightboxPage::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
            interactionStart();
            mScaleAtStart = mScale;
            setProperty("chatGestureScale", 1.0);
            return true;
        case Qt::ZoomNativeGesture: {
            // Qt reports each zoom step as a change relative to the last one, while
            // interactionUpdate wants the total. Two steps of 0.1 accumulate to 1.1 and then 1.21.
            const qreal acc = property("chatGestureScale").toReal() * (1.0 + g->value());
            setProperty("chatGestureScale", acc);
            interactionUpdate(acc, 2);
            return true;
        }
        case Qt::EndNativeGesture:
            interactionEnd();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::event(event);
}

void ChatImageLightboxPage::wheelEvent(QWheelEvent *event) {
    if (!(event->modifiers() & Qt::ControlModifier))
        return QWidget::wheelEvent(event);
    // Each turn of the wheel is a small gesture of its own.
    const qreal steps = event->angleDelta().y() / 120.0;
    interactionStart();
    // A standard notch is 120 units, so one notch enlarges by 1.15, two at once by 1.3225, and a
    // notch back divides by 1.15.
    interactionUpdate(std::pow(1.15, steps), 2);
    interactionEnd();
    event->accept();
}

void ChatImageLightboxPage::mousePressEvent(QMouseEvent *event) {
    mPressPos = event->position();
    mPanAtPress = mPan;
    // Fixed at the press: the image may move under the pointer afterwards, yet the gesture stays a
    // pan or a tap beside it.
    mPressOnImage = imageRect().contains(event->position());
    mDragged = false;
}

void ChatImageLightboxPage::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || !mPressOnImage)
        return;
    const QPointF delta = event->position() - mPressPos;
    // Small jitter is not a pan. Once the drag has begun, coming back near the press point still
    // moves the image.
    if (!mDragged && delta.manhattanLength() < 4)
        return;
    mDragged = true;
    mPan = mPanAtPress + delta;
    update();
}

void ChatImageLightboxPage::mouseReleaseEvent(QMouseEvent *event) {
    // A tap beside the image closes; taps and drags on the image do not.
    if (!mPressOnImage && !mDragged && (event->position() - mPressPos).manhattanLength() < 4)
        close();
}

void ChatImageLightboxPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only a fade that has not begun is started, so showing the page again after the entrance does
    // not replay it.
    if (!mClosing && mFade->state() != QAbstractAnimation::Running && mFade->currentTime() == 0)
        mFade->start();
}

void ChatImageLightboxPage::resizeEvent(QResizeEvent *) {
    mCloseButton->move(width() - mCloseButton->width() - 4, 4);
    mSpinner->move(width() / 2 - mSpinner->width() / 2, height() / 2 - mSpinner->height() / 2);
}

void ChatImageLightboxPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), kChatLightboxBarrier);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    switch (mImage->state()) {
    case NetworkImage::State::Ready:
        p.drawImage(imageRect(), mImage->image());
        break;
    case NetworkImage::State::Failed:
        AppIcons::paintMaterial(p, QRectF(centre.x() - 24, centre.y() - 24, 48, 48), AppIcon::Material::BrokenImage,
                                QColor(255, 255, 255, 178));
        break;
    default:
        break;
    }
}

void openChatImageLightbox(QWidget *context, const QString &imageUrl) {
    Navigator *navigator = Navigator::maybeOf(context, true);
    // Without a navigator or an address no page is created, so nothing has to be cleaned up.
    if (!navigator || imageUrl.trimmed().isEmpty())
        return;
    RouteOptions options;
    options.name = QString::fromLatin1(kChatLightboxRoute);
    options.opaque = false;
    // The page paints its barrier itself, so that it fades in and out with the page.
    options.barrierColor = QColor(Qt::transparent);
    auto *page = new ChatImageLightboxPage(QUrl(imageUrl));
    detachTask(lcKit(), QStringLiteral("openChatImageLightbox"), navigator->push(page, std::move(options)));
}

#include "moc_chat_image_lightbox.cpp"
