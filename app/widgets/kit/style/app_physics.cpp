/*
 * Moves, scales and fades widgets without touching their layout. PhysicsBox wraps a child and
 * carries a PhysicsTransformEffect; its subclasses turn presses, the first show or an outside
 * progress value into scale, offset and opacity, and the effect paints a picture of the box
 * accordingly. Animations write their current value into a member and then update the effect, so a
 * reversed press continues from where the last one stood. The typing dots are separate: they paint
 * themselves from one looping clock.
 */
#include "widgets/kit/style/app_physics.h"

#include "theme/app_curves.h"

#include <QtCore/QVariantAnimation>
#include <QtCore/QtMath>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The animation becomes a child of owner and is deleted with it.
QVariantAnimation *makeAnimation(QObject *owner, int durationMs, const QEasingCurve &curve) {
    auto *a = new QVariantAnimation(owner);
    a->setDuration(durationMs);
    a->setEasingCurve(curve);
    return a;
}

// Runs animation from its current value to target, as an implicit animation does.
void animateTo(QVariantAnimation *animation, qreal current, qreal target) {
    animation->stop();
    // qFuzzyCompare is of no use when one side is 0, so both are shifted by 1 first; offsets at
    // rest are 0.
    if (qFuzzyCompare(current + 1.0, target + 1.0)) {
        // Nothing runs in this branch, so no value signal can be relied on. The end value is still
        // set because the setPressed methods read it when they find the animation not running.
        animation->setStartValue(target);
        animation->setEndValue(target);
        return;
    }
    animation->setStartValue(current);
    animation->setEndValue(target);
    animation->start();
}

} // namespace

// --- PhysicsTransformEffect ---

PhysicsTransformEffect::PhysicsTransformEffect(QWidget *target) : QGraphicsEffect(target), mTarget(target) {
    setEnabled(false); // at rest (see changed())
}

void PhysicsTransformEffect::setScale(qreal scaleX, qreal scaleY) {
    if (mScaleX == scaleX && mScaleY == scaleY)
        return;
    mScaleX = scaleX;
    mScaleY = scaleY;
    changed();
}

void PhysicsTransformEffect::setOffset(QPointF offset) {
    if (mOffset == offset)
        return;
    mOffset = offset;
    changed();
}

void PhysicsTransformEffect::setOpacity(qreal opacity) {
    // Clamping comes before the comparison, so 1.2 on a fully opaque effect counts as no change
    // and causes no repaint.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (mOpacity == opacity)
        return;
    mOpacity = opacity;
    changed();
}

bool PhysicsTransformEffect::isIdentity() const {
    // The comparison is exact, so callers must return to precisely 1 and 0 at rest; a tiny
    // remainder would keep the effect enabled.
    return mScaleX == 1.0 && mScaleY == 1.0 && mOffset.isNull() && mOpacity == 1.0;
}

// Scales about the centre of rect, then shifts by the offset. For a 100 × 40 rect at the origin,
// scale 0.9 and offset (0, 3) take the corner (0, 0) to (-50, -20), then (-45, -18), and finally
// (5, 5).
QTransform PhysicsTransformEffect::transformFor(const QRectF &rect) const {
    const QPointF c = rect.center();
    QTransform t;
    t.translate(c.x() + mOffset.x(), c.y() + mOffset.y());
    t.scale(mScaleX, mScaleY);
    t.translate(-c.x(), -c.y());
    return t;
}

QRectF PhysicsTransformEffect::boundingRectFor(const QRectF &rect) const {
    // The resting area stays included, since a shrunken or shifted picture uncovers part of it
    // that must be repainted. The extra pixel on each side leaves room for smoothed edges.
    return rect.united(transformFor(rect).mapRect(rect)).adjusted(-1, -1, 1, 1);
}

void PhysicsTransformEffect::changed() {
    // At rest the effect steps aside and the widget paints directly. An enabled effect that draws
    // its source unchanged draws the picture Qt kept of the last moved frame (the effect's own
    // updates do not drop it) until something inside repaints: a button after its squash or a
    // page after its fade would look a shade different once anything in it is pressed. (And a
    // list at rest would go through a pixmap on every frame, and the effects inside it could not
    // paint what lies behind them.)
    setEnabled(!isIdentity());
    // The bounding rectangle depends on the transform, so Qt must be told to work it out again
    // when scale or offset changes.
    updateBoundingRect();
    update();
}

void PhysicsTransformEffect::draw(QPainter *painter) {
    if (isIdentity()) {
        drawSource(painter);
        return;
    }
    // The backdrop comes before the opacity test: a fully transparent target still has to show
    // what lies behind it.
    if (mBackdropPainted)
        paintBackdrop(painter);
    if (mOpacity <= 0.0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Opacity is multiplied, and the transform below combined, with what the painter already has,
    // so effects on outer widgets stay in force.
    painter->setOpacity(painter->opacity() * mOpacity);
    painter->setWorldTransform(transformFor(source), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

void PhysicsTransformEffect::paintBackdrop(QPainter *painter) {
    // A parent skips painting under opaque descendants of the target, so the area the moved
    // content uncovers would keep stale pixels: paint what lies behind the target first.
    QWidget *target = mTarget;
    if (!target)
        return;
    QList<QWidget *> chain;
    // Collects ancestors from the inside out but stores them outermost first, so that painting
    // runs from back to front. The walk ends at a window or an ancestor that fills its own
    // background, since nothing beneath it shows through.
    for (QWidget *a = target->parentWidget(); a; a = a->parentWidget()) {
        // An ancestor that an effect of its own is drawing now cannot be rendered from inside
        // that drawing; what lies under it is its own effect's to paint.
        if (a->graphicsEffect() && a->graphicsEffect()->isEnabled())
            break;
        chain.prepend(a);
        if (a->isWindow() || a->autoFillBackground() || a->testAttribute(Qt::WA_OpaquePaintEvent))
            break;
    }
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QWidget *a = chain.at(i);
        const QRect source(target->mapTo(a, QPoint(0, 0)), target->size());
        // Renders just the part of the ancestor under the target, placed at the target's own
        // origin. The flags leave out DrawChildren, so the target is not rendered again from
        // inside its own drawing; the window background is needed for the outermost ancestor
        // alone.
        a->render(painter, QPoint(0, 0), QRegion(source),
                  i == 0 ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
}

// --- PhysicsBox ---

PhysicsBox::PhysicsBox(QWidget *child, QWidget *parent) : QWidget(parent), mEffect(new PhysicsTransformEffect(this)) {
    // The layout has no margins or spacing, so the child fills the box exactly. The effect sits on
    // the box rather than on the child, which leaves the child free to have an effect of its own.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setGraphicsEffect(mEffect);
    if (child) {
        mChild = child;
        layout->addWidget(child);
    }
}

// Takes over the new child and deletes the old one, so pointers to the old child are invalid
// afterwards. Null empties the box, and childReplaced is told of that too.
void PhysicsBox::setChild(QWidget *child) {
    if (child == mChild)
        return;
    if (mChild) {
        layout()->removeWidget(mChild);
        delete mChild.data();
    }
    mChild = child;
    if (child) {
        layout()->addWidget(child);
        // A widget added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        if (isVisible())
            child->show();
    }
    childReplaced(child);
}

// --- PhysicsPressSquash ---

PhysicsPressSquash::PhysicsPressSquash(QWidget *child, qreal stretchX, qreal squashY, qreal pressedScale,
                                       QWidget *parent)
    : PhysicsBox(child, parent), mStretchX(stretchX), mSquashY(squashY), mPressedScale(pressedScale),
      mAnimation(makeAnimation(this, kDurationMs, AppCurves::easeOutCubicCurve())) {
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mScale = v.toReal();
        updateEffect();
    });
    watch(this);
}

// Installs the filter on the whole widget subtree, because a press goes to the innermost widget,
// and a button that accepts it keeps it from the box. Watching an object twice does no harm: Qt
// keeps one installation of the same filter.
void PhysicsPressSquash::watch(QObject *object) {
    object->installEventFilter(this);
    for (QObject *c : object->children())
        if (c->isWidgetType())
            watch(c);
}

void PhysicsPressSquash::childReplaced(QWidget *child) {
    if (child)
        watch(child);
    // The release meant for the old child may not arrive once it is replaced, so the press ends
    // here.
    setPressed(false);
}

bool PhysicsPressSquash::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        setPressed(true);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::UngrabMouse:
        setPressed(false);
        break;
    case QEvent::Hide:
        // Other watched widgets may hide during a press, such as a label inside a button; that
        // must not end the squash.
        if (watched == this)
            setPressed(false);
        break;
    // Widgets added later are watched as they arrive. The child may still be under construction at
    // this point, so nothing beyond its widget flag and its children is used.
    case QEvent::ChildAdded: {
        QObject *c = static_cast<QChildEvent *>(event)->child();
        if (c && c->isWidgetType())
            watch(c);
        break;
    }
    default:
        break;
    }
    // False lets each event continue to its receiver: the squash observes presses without
    // consuming them.
    return false;
}

void PhysicsPressSquash::setPressed(bool pressed) {
    // An unaccepted press travels up through several watched widgets and is seen at each; the
    // first sighting acts and the rest stop here.
    if (mPressed == pressed)
        return;
    mPressed = pressed;
    updateEffect(); // the stretch changes at once
    animateTo(mAnimation, mScale, pressed ? mPressedScale : 1.0);
    // When the scale was already at its target no animation was started, so the value is copied by
    // hand.
    if (mAnimation->state() != QAbstractAnimation::Running) {
        mScale = mAnimation->endValue().toReal();
        updateEffect();
    }
}

// The stretch switches at once while mScale glides. With stretch 1.1, squash 0.9 and pressed scale
// 0.9, a press jumps to (1.1, 0.9) and settles at (0.99, 0.81); the release jumps to (0.9, 0.9)
// and grows back to 1.
void PhysicsPressSquash::updateEffect() {
    const qreal sx = mPressed ? mStretchX : 1.0;
    const qreal sy = mPressed ? mSquashY : 1.0;
    transformEffect()->setScale(sx * mScale, sy * mScale);
}

// --- PhysicsTariffCardLift ---

PhysicsTariffCardLift::PhysicsTariffCardLift(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : PhysicsBox(child, parent), mOnTap(std::move(onTap)),
      mScaleAnimation(makeAnimation(this, kDurationMs, AppCurves::linearCurve())),
      mLiftAnimation(makeAnimation(this, kDurationMs, AppCurves::easeOutCurve())) {
    // Scale and lift follow different curves, so each has its own animation and member; either one
    // updates the effect from both.
    connect(mScaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mScale = v.toReal();
        updateEffect();
    });
    connect(mLiftAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mLift = v.toReal();
        updateEffect();
    });
    // Tab focus makes the card reachable by keyboard, while a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void PhysicsTariffCardLift::tap() {
    if (!isEnabled() || !mOnTap)
        return;
    const auto onTap = mOnTap; // the callback may replace or delete us
    onTap();
}

void PhysicsTariffCardLift::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select;
    // The keypad flag is masked out so that the numeric Enter works. Repeats of a held key are
    // accepted but do nothing, so holding it down gives one tap.
    if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            tap();
        return;
    }
    PhysicsBox::keyPressEvent(event);
}

void PhysicsTariffCardLift::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepting the press makes the card receive the moves and the release that follow, even
    // outside its bounds.
    event->accept();
    mTracking = true;
    mPressPos = event->position();
    setPressed(true);
}

void PhysicsTariffCardLift::mouseMoveEvent(QMouseEvent *event) {
    if (!mTracking) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = event->position() - mPressPos;
    // Past the drag distance the gesture is no longer a tap: with a limit of 10, a move of 6
    // across and 5 down (11 in all) cancels it, and the later release finds mTracking false.
    if (moved.manhattanLength() > QGuiApplication::styleHints()->startDragDistance())
        cancel();
}

void PhysicsTariffCardLift::mouseReleaseEvent(QMouseEvent *event) {
    if (!mTracking || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The press state is cleared before tap(), and nothing touches the card after it, since the
    // callback may delete the card.
    mTracking = false;
    setPressed(false);
    if (rect().contains(event->position().toPoint()))
        tap();
}

bool PhysicsTariffCardLift::event(QEvent *event) {
    // These events mean that a release may not come, so the press ends without a tap. The base
    // class still handles the event.
    if (event->type() == QEvent::Hide || event->type() == QEvent::UngrabMouse || event->type() == QEvent::TouchCancel)
        cancel();
    return PhysicsBox::event(event);
}

void PhysicsTariffCardLift::cancel() {
    mTracking = false;
    setPressed(false);
}

void PhysicsTariffCardLift::setPressed(bool pressed) {
    if (mPressed == pressed)
        return;
    mPressed = pressed;
    animateTo(mScaleAnimation, mScale, pressed ? kPressedScale : 1.0);
    animateTo(mLiftAnimation, mLift, pressed ? kLift : 0.0);
    // Each animation is checked on its own, because one may already be at its target while the
    // other still has to run.
    if (mScaleAnimation->state() != QAbstractAnimation::Running)
        mScale = mScaleAnimation->endValue().toReal();
    if (mLiftAnimation->state() != QAbstractAnimation::Running)
        mLift = mLiftAnimation->endValue().toReal();
    updateEffect();
}

void PhysicsTariffCardLift::updateEffect() {
    transformEffect()->setScale(mScale, mScale);
    transformEffect()->setOffset(QPointF(0.0, mLift));
}

// --- PhysicsTypingDotsStagger ---

PhysicsTypingDotsStagger::PhysicsTypingDotsStagger(const QColor &color, qreal dotSize, qreal dotGap, int periodMs,
                                                   QWidget *parent)
    : QWidget(parent), mColor(color), mDotSize(dotSize), mDotGap(dotGap), mClock(new QVariantAnimation(this)) {
    // One clock from 0 to 1, repeated without end, drives all three dots, so they cannot drift
    // apart.
    mClock->setStartValue(0.0);
    mClock->setEndValue(1.0);
    mClock->setDuration(std::max(1, periodMs));
    mClock->setLoopCount(-1);
    connect(mClock, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mT = v.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Each dot grows from half to full size over a quarter of the period, starting an eighth after the
// one before. At t = 0.25 dot 0 is full, dot 1 is halfway through its time and dot 2 is still at
// 0.5. From t = 0.5 all are full until the clock wraps and they drop back together.
qreal PhysicsTypingDotsStagger::dotScale(qreal t, int index) {
    const qreal local = std::clamp((t - 0.125 * index) / 0.25, 0.0, 1.0);
    if (local <= 0.0)
        return 0.5;
    if (local >= 1.0)
        return 1.0;
    return 0.5 + 0.5 * AppCurves::easeOutCubic(local);
}

void PhysicsTypingDotsStagger::setColor(const QColor &color) {
    mColor = color;
    update();
}

QSize PhysicsTypingDotsStagger::sizeHint() const {
    // Three dots and two gaps: size 8 and gap 4 give 32 × 8.
    return QSize(qCeil(3 * mDotSize + 2 * mDotGap), qCeil(mDotSize));
}

void PhysicsTypingDotsStagger::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A paused clock continues from where hideEvent left it; a stopped one is started from the
    // beginning.
    if (mClock->state() == QAbstractAnimation::Paused)
        mClock->resume();
    else if (mClock->state() == QAbstractAnimation::Stopped)
        mClock->start();
}

void PhysicsTypingDotsStagger::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (mClock->state() == QAbstractAnimation::Running)
        mClock->pause();
}

void PhysicsTypingDotsStagger::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal cy = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const qreal s = dotScale(mT, i);
        // Centres are spaced by the full dot size, so a dot grows in place: size 8 and gap 4 put
        // them at 4, 16 and 28.
        const qreal cx = i * (mDotSize + mDotGap) + mDotSize / 2.0;
        QColor c = mColor;
        // The dot's opacity multiplies the colour's own alpha, so a translucent colour stays
        // proportionally translucent.
        c.setAlphaF(c.alphaF() * dotOpacity(s));
        p.setBrush(c);
        const qreal r = mDotSize * s / 2.0;
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
}

// --- PhysicsEmptyEnter ---

PhysicsEmptyEnter::PhysicsEmptyEnter(QWidget *child, QWidget *parent)
    : PhysicsBox(child, parent), mAnimation(makeAnimation(this, kDurationMs, AppCurves::easeOutBackCurve())) {
    mAnimation->setStartValue(0.0);
    mAnimation->setEndValue(1.0);
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setValue(v.toReal()); });
    // Applied before the first show, so the child does not appear at full size for a frame before
    // the entrance begins.
    setValue(0.0);
}

void PhysicsEmptyEnter::showEvent(QShowEvent *event) {
    PhysicsBox::showEvent(event);
    // The entrance plays on the first show; hiding the box and showing it again does not repeat
    // it.
    if (mStarted)
        return;
    mStarted = true;
    mAnimation->start();
}

void PhysicsEmptyEnter::setValue(qreal v) {
    mValue = v;
    // The curve overshoots 1 before it settles. At v = 1.1 the scale is 1.01, a slight bounce,
    // while the opacity is held at 1; at v = 0 the scale is 0.9 and the child is invisible.
    const qreal scale = 0.9 + 0.1 * v;
    transformEffect()->setScale(scale, scale);
    transformEffect()->setOpacity(std::clamp(v, 0.0, 1.0));
}

// --- PhysicsListWiggle ---

PhysicsListWiggle::PhysicsListWiggle(QWidget *child, qreal amplitude, QWidget *parent)
    : PhysicsBox(child, parent), mAmplitude(amplitude) {}

// Three half swings that shrink as progress runs from 0 to 1. With amplitude 12 the offset is 10
// at progress 1/6, -6 at 1/2 and 2 at 5/6, and it is zero at both ends.
qreal PhysicsListWiggle::wiggleOffset(qreal progress, qreal amplitude) {
    return amplitude * std::sin(3.0 * std::numbers::pi * progress) * (1.0 - progress);
}

// The box has no clock of its own: whoever drives the wiggle sets the progress, and each call
// moves the child at once.
void PhysicsListWiggle::setProgress(qreal progress) {
    mProgress = progress;
    updateEffect();
}

void PhysicsListWiggle::setAmplitude(qreal amplitude) {
    mAmplitude = amplitude;
    updateEffect();
}

void PhysicsListWiggle::updateEffect() {
    qreal dx = wiggleOffset(mProgress, mAmplitude);
    // The remainder is cleared because isIdentity compares exactly and would otherwise keep the
    // effect switched on.
    if (std::abs(dx) < 1e-9)
        dx = 0.0; // sin(3π) is not exactly zero
    transformEffect()->setOffset(QPointF(dx, 0.0));
}

#include "moc_app_physics.cpp"
