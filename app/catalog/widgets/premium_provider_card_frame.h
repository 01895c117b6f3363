#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;
class QVariantAnimation;

// The breathing border of a premium card. The card inside is left untouched and never repainted
// by the animation, which would cost a full card paint per frame; the gap below is the card's
// own bottom gap.
//
// The breath runs 0 → 1 → 0 endlessly (3 s each way, eased in and out). When the desktop asks
// for animations to be turned off at the frame's first show, the frame stays still at the
// breath of 0.55; a later change of that setting leaves a frame already shown as it is.
class PremiumProviderCardFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreathMs = 3000;  // one way
    static constexpr qreal kStillValue = 0.55;
    static constexpr int kGapBelow = 10;
    static constexpr int kCardInset = 2;
    static constexpr qreal kCornerRadius = 17;
    static constexpr qreal kCardCornerRadius = 16;

    // What the frame paints with at an eased breath v (0..1).
    struct Look {
        qreal borderWidth;   // 1.5 + 0.65·v on every side
        qreal ringOpacity;   // a = 0.24 + 0.2·v
        qreal glowOpacity;   // b = 0.04 + 0.1·v (violet glow; the cyan one at 0.55·b)
        qreal glowBlur;      // 5 + 9·v (the cyan glow 1.15 times that)
        qreal glowSpread;    // 0.35·v
        qreal cyanGlowDrop;  // 1 + v, downwards
    };
    static Look lookAt(qreal breath);
    // The border's gradient stops (top left to bottom right) at ring opacity a.
    static QList<QColor> ringColors(qreal ringOpacity);

    explicit PremiumProviderCardFrame(QWidget *child, QWidget *parent = nullptr);

    // Paints the glows and the border around card within area at an eased breath. cached draws
    // the nearest of 64 breath steps, the glows from an image of that step cut in nine parts;
    // otherwise the breath as it is, the glows stroke by stroke.
    static void paintAround(QPainter &p, const QRect &area, const QRect &card, qreal breath, bool cached);

    QWidget *child() const { return mChild; }
    // The controller's linear value (0..1) and the eased breath drawn from it.
    qreal controllerValue() const { return mValue; }
    qreal breath() const;
    Look look() const { return lookAt(breath()); }
    QVariantAnimation *controller() const { return mController; }
    bool isBreathing() const;
    // The motion setting has been applied (at the first show).
    bool motionApplied() const { return mMotionApplied; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyMotionPreference();
    void breathChanged(qreal value);
    QRegion borderRegion() const;

    QPointer<QWidget> mChild;
    QVariantAnimation *mController;
    qreal mValue = 0;
    bool mMotionApplied = false;
    bool mPausedWhileHidden = false;
};
