/*
 * Reduces short clicks, long presses and keyboard activation to one sendRequested signal, and
 * paints the button to match the state of the press. A left press sets mDown and starts a timer;
 * if it fires before the release, mPressed is set, the breath starts and a second timer leads to
 * mCharged. The release then either ends the long press or counts as a click. paintEvent derives
 * size, fill and shadow from these flags and the running animation, so every change of them is
 * followed by an update.
 */
#include "support/widgets/spring_send_button.h"

#include "support/widgets/chat_haptics.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/controls/focus_ring.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

SpringSendButton::SpringSendButton(QWidget *parent) : Pressable(parent), mBreath(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("chatSendButton"));
    setAccessibleName(QStringLiteral("Отправить"));
    setFocusPolicy(Qt::StrongFocus);
    KitFocusRing::setRadius(this, -1);
    // Enter, Space and a screen reader's press; the mouse has its own long press below.
    connect(this, &Pressable::clicked, this, &SpringSendButton::sendRequested);
    setFixedSize(sizeHint());
    repaintOnThemeChange(this);
    // Out and back, 600 ms each way, for as long as the press holds.
    mBreath->setStartValue(0.0);
    // One loop lasts 1200 ms: the value is 0.5 at 300 ms, 1 at 600 ms and 0.5 again at 900 ms.
    // Starting and ending at 0 makes the endless loop seamless.
    mBreath->setKeyValueAt(0.5, 1.0);
    mBreath->setEndValue(0.0);
    mBreath->setDuration(2 * kBreathMs);
    mBreath->setLoopCount(-1);
    connect(mBreath, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void SpringSendButton::changeEvent(QEvent *event) {
    Pressable::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

SpringSendButton::~SpringSendButton() {
    AppClock::cancel(mLongPressTimer);
    AppClock::cancel(mChargeTimer);
}

// This leaves 8 px around the resting circle. At its largest the circle is 40 x 1.15 = 46 px, so
// it still fits in the fixed 56 px.
QSize SpringSendButton::sizeHint() const { return {kDiameter + 16, kDiameter + 16}; }

qreal SpringSendButton::breathScale() const {
    if (!mPressed)
        return 1.0;
    // A stopped animation keeps its last value, so that value counts only while the breath is
    // running. At the peak the scale is 1.06, or 1.15 when charged.
    const qreal v = mBreath->state() == QAbstractAnimation::Running ? mBreath->currentValue().toReal() : 0.0;
    return 1.0 + (mCharged ? 0.15 : 0.06) * v;
}

void SpringSendButton::mousePressEvent(QMouseEvent *event) {
    // A left press is not passed on to Pressable, which is why the release handler emits
    // sendRequested itself.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mDown = true;
    AppClock::cancel(mLongPressTimer);
    mLongPressTimer = AppClock::singleShot(kLongPressMs, this, [this] {
        if (mDown)
            onLongPressStart();
    });
}

void SpringSendButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !mDown)
        return QWidget::mouseReleaseEvent(event);
    mDown = false;
    AppClock::cancel(mLongPressTimer);
    // A release at 300 ms is a click, at 600 ms an uncharged long press, and from 900 ms (500 +
    // 400) a charged one. A long press sends wherever the pointer is let go; a click counts only
    // inside the button, so dragging off cancels it.
    if (mPressed) {
        onLongPressEnd();
        return;
    }
    if (rect().contains(event->position().toPoint()))
        Q_EMIT sendRequested();
}

void SpringSendButton::onLongPressStart() {
    mPressed = true;
    mBreath->start();
    update();
    chatPlayImpact(HapticPulse::MediumImpact);
    AppClock::cancel(mChargeTimer);
    QPointer<SpringSendButton> self(this);
    mChargeTimer = AppClock::singleShot(kChargeMs, this, [self] {
        // The press may have ended, or the button may be gone, by the time this fires; charging
        // then would leave mCharged set with no press to clear it.
        if (!self || !self->mPressed)
            return;
        self->mCharged = true;
        self->update();
        chatPlayImpact(HapticPulse::HeavyImpact);
    });
}

void SpringSendButton::onLongPressEnd() {
    AppClock::cancel(mChargeTimer);
    mPressed = false;
    mCharged = false;
    mBreath->stop();
    update();
    // Emitted last, so a slot that inspects the button finds it back at rest.
    Q_EMIT sendRequested();
}

void SpringSendButton::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4); // nothing to send yet
    const qreal scale = breathScale();
    const QPointF centre = QRectF(rect()).center();
    const qreal d = kDiameter * scale;
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    QColor fill = palette.accent;
    if (mCharged)
        fill = withOpacity(fill, 0.9);
    const QColor shadow = withOpacity(palette.accent, mCharged ? 0.6 : 0.3);
    // The charged shadow is 2 px wider on each side; taking half its width as the radius keeps it
    // round.
    const QRectF shadowShape = mCharged ? circle.adjusted(-2, -2, 2, 2) : circle;
    paintSoftShadow(p, shadowShape, shadowShape.width() / 2, shadow, QPointF(0, 4), mCharged ? 20 : 12);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    // The glyph keeps its 18 px size while the circle breathes around it.
    const QRectF glyph(centre.x() - 9, centre.y() - 9, 18, 18);
    AppIcons::paintMaterial(p, glyph, AppIcon::Material::Send, palette.onAccent);
}

#include "moc_spring_send_button.cpp"
