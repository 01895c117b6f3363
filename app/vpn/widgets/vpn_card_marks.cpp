/*
 * Paints a card's dot, selection circle and chevron from the state each widget holds. The circle
 * and the chevron share VpnTwoStateMark: setOn starts or stops its animation, each step writes
 * mValue and asks for a repaint, and the subclass's paintEvent turns that value into an opacity or
 * an angle. Colours are looked up while painting, so a theme change needs only a repaint.
 */
#include "vpn/widgets/vpn_card_marks.h"

#include "vpn/vpn_shield_palette.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

namespace {

void setUpVpnMark(QWidget *mark) {
    mark->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(mark);
}

} // namespace

// VpnSubDot

VpnSubDot::VpnSubDot(QWidget *parent) : QWidget(parent) { setUpVpnMark(this); }

void VpnSubDot::setActive(bool active) {
    mActive = active;
    update();
}

QColor VpnSubDot::dotColor() const {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    return mActive ? pal.accent : pal.textMuted;
}

void VpnSubDot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    if (mActive) {
        QRadialGradient glow(c, 7);
        const QColor line = VpnShieldPalette::of(this).accentLine;
        // Solid up to 3.5 px, which the 4 px dot covers, then fading to clear at 7 px, half the 14
        // px size hint.
        glow.setColorAt(0.5, line);
        glow.setColorAt(1, withOpacity(line, 0));
        p.setBrush(glow);
        p.drawEllipse(c, 7, 7);
    }
    p.setBrush(dotColor());
    p.drawEllipse(c, 4, 4);
}

// VpnTwoStateMark

VpnTwoStateMark::VpnTwoStateMark(int durationMs, qreal onValue, QWidget *parent)
    : QWidget(parent), mOnValue(onValue), mAnimation(new QVariantAnimation(this)) {
    setUpVpnMark(this);
    mAnimation->setDuration(durationMs);
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mValue = v.toReal();
        update();
    });
}

void VpnTwoStateMark::setOn(bool on, bool animate) {
    if (!animate) {
        // Stopped first, or the next step of a running animation would overwrite the value set
        // here. An unchanged state is not skipped, so this also settles an animation still under
        // way.
        mAnimation->stop();
        mOn = on;
        mValue = on ? mOnValue : 0;
        update();
        return;
    }
    if (on == mOn)
        return;
    mOn = on;
    mAnimation->stop();
    // Starts from the value on screen, so a flip halfway does not jump: a circle at 0.4 while
    // fading in goes from 0.4 back to 0.
    mAnimation->setStartValue(mValue);
    mAnimation->setEndValue(on ? mOnValue : 0.0);
    mAnimation->start();
    update();
}

// VpnSelectCircle

void VpnSelectCircle::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(QPen(isSelected() ? pal.accent : pal.textMuted, 1.5));
    p.setBrush(isSelected() ? QBrush(pal.accentSoft) : Qt::NoBrush);
    p.drawEllipse(c, 7.25, 7.25);
    if (const qreal dot = dotOpacity(); dot > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(pal.accent, dot));
        p.drawEllipse(c, 3, 3);
    }
}

// VpnCardChevron

void VpnCardChevron::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(rect());
    p.translate(box.center());
    // Turns about the box's centre; an expanded turn of 0.5 gives 180 degrees.
    p.rotate(360 * turn());
    p.translate(-box.center());
    AppIcons::paint(p, box, AppIcon::ChevronDown, isOn() ? pal.textSecondary : pal.textMuted);
}

#include "moc_vpn_card_marks.cpp"
