#pragma once

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QTransform>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include <functional>

class QVariantAnimation;

// Paints a widget with its children scaled about their centre, shifted and faded. Events still
// reach the widgets at their untransformed places. At rest (no scale, shift or fade) it is
// disabled and the widget draws itself.
class PhysicsTransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // target: the widget the effect is set on.
    explicit PhysicsTransformEffect(QWidget *target);

    void setScale(qreal scaleX, qreal scaleY);
    void setOffset(QPointF offset);
    void setOpacity(qreal opacity);
    // A translucent page over other routes that only fades uncovers nothing: painting the
    // ancestors' backdrop there would hide the routes beneath it. On by default.
    void setBackdropPainted(bool painted) { mBackdropPainted = painted; }

    qreal scaleX() const { return mScaleX; }
    qreal scaleY() const { return mScaleY; }
    QPointF offset() const { return mOffset; }
    qreal opacity() const { return mOpacity; }
    bool isIdentity() const;
    // The transform applied to content occupying rect.
    QTransform transformFor(const QRectF &rect) const;

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    void changed();
    void paintBackdrop(QPainter *painter);

    QPointer<QWidget> mTarget;
    qreal mScaleX = 1.0;
    qreal mScaleY = 1.0;
    QPointF mOffset;
    qreal mOpacity = 1.0;
    bool mBackdropPainted = true;
};

// Base of the wrappers below: holds one child that fills it and carries the transform effect.
class PhysicsBox : public QWidget {
    Q_OBJECT
public:
    explicit PhysicsBox(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return mChild; }
    // Puts new content in place of the old one (which is deleted); running motion goes on.
    void setChild(QWidget *child);
    PhysicsTransformEffect *transformEffect() const { return mEffect; }

protected:
    virtual void childReplaced(QWidget *child) { Q_UNUSED(child) }

private:
    QPointer<QWidget> mChild;
    PhysicsTransformEffect *mEffect;
};

// Squashes its content while a pointer presses anywhere on it. It watches the raw pointer
// events of the content, so a wrapped button still gets its own click.
// Pressed: stretched by stretchX × squashY at once, then scaled to pressedScale over 80 ms
// (ease-out-cubic); released or cancelled: back to rest the same way.
class PhysicsPressSquash : public PhysicsBox {
    Q_OBJECT
public:
    explicit PhysicsPressSquash(QWidget *child, qreal stretchX = 1.02, qreal squashY = 0.92,
                                qreal pressedScale = 0.97, QWidget *parent = nullptr);

    bool isPressed() const { return mPressed; }
    // The uniform scale as animated now (1 at rest, pressedScale once settled).
    qreal uniformScale() const { return mScale; }
    // Total horizontal and vertical scale of the content.
    qreal scaleX() const { return transformEffect()->scaleX(); }
    qreal scaleY() const { return transformEffect()->scaleY(); }
    QVariantAnimation *scaleAnimation() const { return mAnimation; }

    static constexpr int kDurationMs = 80;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childReplaced(QWidget *child) override;

private:
    void watch(QObject *object);
    void setPressed(bool pressed);
    void updateEffect();

    qreal mStretchX;
    qreal mSquashY;
    qreal mPressedScale;
    bool mPressed = false;
    qreal mScale = 1.0;
    QVariantAnimation *mAnimation;
};

// A tariff card that lifts by 2 px and shrinks to 0.99 while pressed, and reports taps.
// A press that turns into a drag (or leaves the card) is cancelled and reports nothing.
// The keyboard reaches it as a button: Tab gives it the focus, Enter and Space tap it (the
// kit's controls read it to a screen reader and ring it).
class PhysicsTariffCardLift : public PhysicsBox {
    Q_OBJECT
public:
    explicit PhysicsTariffCardLift(QWidget *child, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { mOnTap = std::move(onTap); }
    // Reports a tap as a click does (an enabled card only).
    void tap();
    bool isPressed() const { return mPressed; }
    qreal currentScale() const { return mScale; }
    // Vertical offset now (0 at rest, -2 when lifted).
    qreal currentLift() const { return mLift; }
    QVariantAnimation *scaleAnimation() const { return mScaleAnimation; }
    QVariantAnimation *liftAnimation() const { return mLiftAnimation; }

    static constexpr int kDurationMs = 100;
    static constexpr qreal kPressedScale = 0.99;
    static constexpr qreal kLift = -2.0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setPressed(bool pressed);
    void cancel();
    void updateEffect();

    std::function<void()> mOnTap;
    bool mPressed = false;
    bool mTracking = false;
    QPointF mPressPos;
    qreal mScale = 1.0;
    qreal mLift = 0.0;
    QVariantAnimation *mScaleAnimation;
    QVariantAnimation *mLiftAnimation;
};

// Three dots that swell one after another, forever: the "operator is typing" indicator.
class PhysicsTypingDotsStagger : public QWidget {
    Q_OBJECT
public:
    explicit PhysicsTypingDotsStagger(const QColor &color, qreal dotSize = 6, qreal dotGap = 6, int periodMs = 800,
                                      QWidget *parent = nullptr);

    // Scale of dot index (0..2) at clock value t (0..1): from 0.5 to 1 over a quarter period,
    // each dot 1/8 period after the previous one.
    static qreal dotScale(qreal t, int index);
    // Opacity of a dot at scale s.
    static qreal dotOpacity(qreal scale) { return 0.35 + 0.45 * scale; }

    qreal clockValue() const { return mT; }
    // The repeating clock (0 → 1 over the period); runs from the first show on.
    QVariantAnimation *clock() const { return mClock; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor mColor;
    qreal mDotSize;
    qreal mDotGap;
    qreal mT = 0.0;
    QVariantAnimation *mClock;
};

// A one-time springy entrance of an empty-state block: scale 0.9 → 1 and fade in over 320 ms
// (ease-out-back) on first display. New content or later shows do not restart it.
class PhysicsEmptyEnter : public PhysicsBox {
    Q_OBJECT
public:
    explicit PhysicsEmptyEnter(QWidget *child, QWidget *parent = nullptr);

    // The entrance value v (0 before the first show, 1 once done; overshoots on the way).
    qreal value() const { return mValue; }
    bool hasStarted() const { return mStarted; }
    QVariantAnimation *animation() const { return mAnimation; }

    static constexpr int kDurationMs = 320;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setValue(qreal v);

    qreal mValue = 0.0;
    bool mStarted = false;
    QVariantAnimation *mAnimation;
};

// Shakes its content sideways by amplitude × sin(3π·progress) × (1 − progress), driven by the
// caller's progress (0..1).
class PhysicsListWiggle : public PhysicsBox {
    Q_OBJECT
public:
    explicit PhysicsListWiggle(QWidget *child, qreal amplitude = 2, QWidget *parent = nullptr);

    static qreal wiggleOffset(qreal progress, qreal amplitude);

    void setProgress(qreal progress);
    qreal progress() const { return mProgress; }
    void setAmplitude(qreal amplitude);
    qreal amplitude() const { return mAmplitude; }
    qreal offsetX() const { return transformEffect()->offset().x(); }

private:
    void updateEffect();

    qreal mProgress = 0.0;
    qreal mAmplitude;
};
