/*
 * Draws the round VPN button with its rings and dots, and keeps its motion in step with the phase.
 * setInputs stores the new state, from which syncConnectionTimer and syncAnimations decide whether
 * the clock and which drivers run. Drivers and clock only ask for a repaint; paintEvent then reads
 * the drivers' values, the phase and the time afresh, so no frame builds on an earlier one. A
 * click leaves as tapped() if the stored inputs accept taps.
 */
#include "vpn/widgets/vpn_happ_shield_zone.h"
#include "widgets/kit/style/app_icon.h"

#include "vpn/vpn_shield_palette.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QVariantAnimation>
#include <QtCore/QtMath>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include <cmath>

namespace {

// A repeating driver: 0 → 1 over periodMs (and back again when reversing), forever.
QVariantAnimation *shieldDriver(QObject *owner, int periodMs, bool reverse) {
    auto *a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    if (reverse) {
        // Up and back within one loop, so the repeat has no jump: a period of 3000 ms makes a 6000
        // ms loop that peaks at 3000.
        a->setKeyValueAt(0.5, 1.0);
        a->setEndValue(0.0);
        a->setDuration(2 * periodMs);
    } else {
        a->setEndValue(1.0);
        a->setDuration(periodMs);
    }
    a->setLoopCount(-1);
    return a;
}

qreal driverValue(const QVariantAnimation *a) { return a->currentValue().toReal(); }

// Keeps a driver going: resumes a paused one, starts a stopped one.
void runDriver(QVariantAnimation *a) {
    if (a->state() == QAbstractAnimation::Paused)
        a->resume();
    else if (a->state() == QAbstractAnimation::Stopped)
        a->start();
}

// Stopping alone would leave the last value in place; going back to time 0 makes driverValue read
// the start again.
void stopAndReset(QVariantAnimation *a) {
    a->stop();
    a->setCurrentTime(0);
}

// A soft glow: colour fading out over blur beyond a circle of radius around centre.
void paintShieldGlow(QPainter &p, QPointF centre, qreal radius, const QColor &colour, qreal blur) {
    const qreal outer = radius + blur;
    QRadialGradient g(centre, outer);
    g.setColorAt(0, colour);
    // Full colour up to the circle's edge, then the fade: radius 44 with blur 18 ends at 62, so
    // the fade begins at 44 / 62, about 0.71.
    g.setColorAt(radius / outer, colour);
    g.setColorAt(1, withOpacity(colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, outer, outer);
}

} // namespace

VpnHappShieldZone::VpnHappShieldZone(QWidget *parent)
    : Pressable(parent), mRingPulse(shieldDriver(this, kRingPulseMs, true)), mOrbit(shieldDriver(this, kOrbitMs, false)),
      mSpin(shieldDriver(this, kSpinMs, false)) {
    setObjectName(QStringLiteral("vpnShieldZone"));
    setAccessibleName(QStringLiteral("VPN")); // the word on the shield; the status line below describes it
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleChecked(false);
    repaintOnThemeChange(this);
    for (QVariantAnimation *a : {mRingPulse, mOrbit, mSpin})
        connect(a, &QVariantAnimation::valueChanged, this, [this] {
            if (mInputs.isActive)
                update();
        });
    connect(this, &Pressable::clicked, this, [this] {
        // Checked at the click, against the latest inputs: a press is still taken while taps are
        // refused, but nothing is emitted.
        if (mInputs.acceptsTaps)
            Q_EMIT tapped();
    });
    // The default inputs are inactive, so neither call starts anything; motion waits for the first
    // active setInputs.
    syncConnectionTimer();
    syncAnimations();
}

// The pending tick would call back into this zone, so it must not outlive it.
VpnHappShieldZone::~VpnHappShieldZone() { AppClock::cancel(mClock); }

bool VpnHappShieldZone::isBusy(VpnUiPhase phase) {
    return phase == VpnUiPhase::connecting || phase == VpnUiPhase::loadingSubscription || phase == VpnUiPhase::pinging;
}

void VpnHappShieldZone::setInputs(const Inputs &inputs) {
    // Compared before mInputs is overwritten, as the old values are gone after that.
    const bool motionInputs = inputs.phase != mInputs.phase || inputs.isActive != mInputs.isActive ||
                              inputs.connectedAtMs != mInputs.connectedAtMs;
    mInputs = inputs;
    // A switch: on while connected or connecting (the status line below says which).
    setAccessibleChecked(inputs.phase == VpnUiPhase::connected || inputs.phase == VpnUiPhase::connecting);
    setCursor(inputs.acceptsTaps ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (motionInputs) {
        syncConnectionTimer();
        syncAnimations();
    }
    update();
}

void VpnHappShieldZone::syncConnectionTimer() {
    const bool wanted = mInputs.phase == VpnUiPhase::connected && mInputs.connectedAtMs && mInputs.isActive;
    if (wanted) {
        // A clock already ticking is kept, even for a new start time: elapsedText reads that time
        // at each paint.
        if (!mClock)
            scheduleTick();
        return;
    }
    AppClock::cancel(mClock);
    // Emptied as well as cancelled, since scheduleTick runs only when mClock is empty and
    // clockRunning reports it.
    mClock.reset();
}

void VpnHappShieldZone::scheduleTick() {
    // Each tick arms the next one. A late tick adds no error to the time shown, which is worked
    // out from the start time and not by counting ticks.
    mClock = AppClock::singleShot(kClockTickMs, this, [this] {
        update();
        scheduleTick();
    });
}

void VpnHappShieldZone::syncAnimations() {
    // Paused, not reset, so the motion goes on from the same place when the tab is selected again.
    // A phase that changes meanwhile is acted on at that point, when the drivers it does not use
    // are reset.
    if (!mInputs.isActive) {
        for (QVariantAnimation *a : {mRingPulse, mOrbit, mSpin}) {
            // Qt warns when a stopped animation is paused.
            if (a->state() == QAbstractAnimation::Running)
                a->pause();
        }
        return;
    }
    runDriver(mRingPulse);
    if (mInputs.phase == VpnUiPhase::connected) {
        runDriver(mOrbit);
        stopAndReset(mSpin);
    } else if (isBusy(mInputs.phase)) {
        stopAndReset(mOrbit);
        runDriver(mSpin);
    } else {
        stopAndReset(mOrbit);
        stopAndReset(mSpin);
    }
}

uint VpnHappShieldZone::iconCodePoint() const {
    if (mInputs.phase == VpnUiPhase::connected)
        return AppIcon::VerifiedShield;
    return isBusy(mInputs.phase) ? AppIcon::Refresh : AppIcon::Power;
}

QString VpnHappShieldZone::label() const {
    if (mInputs.phase == VpnUiPhase::connected)
        return QStringLiteral("ON");
    return isBusy(mInputs.phase) ? QStringLiteral("WAIT") : QStringLiteral("VPN");
}

QString VpnHappShieldZone::elapsedText() const {
    if (mInputs.phase != VpnUiPhase::connected || !mInputs.connectedAtMs)
        return {};
    return formatDurationHms(AppClock::nowMs() - *mInputs.connectedAtMs);
}

qreal VpnHappShieldZone::ringOpacity(qreal pulse, qreal phaseOffset) {
    // A triangle wave from 0.6 up to 1 and back. With offset 0, pulse 0 gives c = -1 and 0.6,
    // pulse 0.5 gives c = 0 and 1. Offset 1 wraps to the same as 0, so the outer and inner rings
    // brighten together while the middle one, at 0.5, does the opposite.
    const qreal c = 2 * std::fmod(pulse + phaseOffset, 1.0) - 1;
    return 0.6 + 0.4 * (1 - std::abs(c));
}

QPointF VpnHappShieldZone::orbitDotOffset(qreal driverValue, qreal phaseOffset) {
    const qreal theta = 2 * M_PI * (driverValue + phaseOffset);
    const qreal r = kZone / 2.0;
    // Sine for x and minus cosine for y, as y grows downwards: 0 gives (0, -88), the top, and 0.25
    // gives (88, 0), the right.
    return QPointF(r * std::sin(theta), -r * std::cos(theta));
}

void VpnHappShieldZone::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(width() / 2.0, height() / 2.0);

    // Pulse rings.
    const qreal pulse = mInputs.isActive ? driverValue(mRingPulse) : 0;
    // At most 1.04, which takes the outer ring's radius from 88 to about 91.5, inside the 100 px
    // that kZone and kMargin leave from the centre.
    const qreal scale = mInputs.isActive ? 1 + 0.04 * pulse : 1;
    const struct {
        qreal diameter;
        QColor colour;
        qreal offset;
    } rings[] = {{176, pal.ring1, 0}, {144, pal.ring2, 0.5}, {112, pal.ring3, 1}};
    p.setBrush(Qt::NoBrush);
    for (const auto &ring : rings) {
        QColor c = ring.colour;
        // Replaces whatever alpha the palette colour has.
        c.setAlphaF(float(ringOpacity(pulse, ring.offset)));
        p.setPen(QPen(c, 1));
        const qreal r = ring.diameter * scale / 2 - 0.5;
        p.drawEllipse(centre, r, r);
    }

    const VpnUiPhase phase = mInputs.phase;
    const bool connected = phase == VpnUiPhase::connected;
    const bool busy = isBusy(phase);

    // Orbit dots.
    if (connected) {
        // Not tied to isActive: in an unselected tab the dots stay where the paused orbit left
        // them.
        const qreal v = driverValue(mOrbit);
        const struct {
            qreal offset, diameter, opacity;
        } dots[] = {{0, 6, 0.85}, {0.5, 4, 0.4}};
        for (const auto &dot : dots) {
            const QPointF at = centre + orbitDotOffset(v, dot.offset);
            paintShieldGlow(p, at, dot.diameter / 2, withOpacity(pal.accent, 0.45), 8);
            // Pen and brush are set again because paintShieldGlow leaves its gradient as the
            // brush.
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(pal.accent, dot.opacity));
            p.drawEllipse(at, dot.diameter / 2, dot.diameter / 2);
        }
    }

    // The button.
    const qreal r = kButton / 2.0;
    if (connected)
        paintShieldGlow(p, centre, r, withOpacity(pal.accentLine, 0.35), 18);
    const QColor fill = connected ? pal.accentFaint : pal.surface;
    const QColor border = connected ? pal.accent : pal.borderStrong;
    p.setBrush(fill);
    p.setPen(QPen(border, 1.5));
    // Drawn in by half the 1.5 px pen, so the border's outer edge falls on the button's 44 px
    // radius.
    p.drawEllipse(centre, r - 0.75, r - 0.75);

    const QColor iconColour = connected ? pal.accent : busy ? pal.warning : pal.textSecondary;
    const qreal iconSize = connected ? 22 : 26;
    // Read once, so that the height reserved and the text drawn agree even if a second passes
    // between them.
    const QString elapsed = elapsedText();
    const QFont monoFont = vpnShieldMonoFont(11, 600);
    const QFont labelFont = vpnShieldFont(8, 700, 1.2);
    const qreal elapsedHeight = elapsed.isEmpty() ? 0 : QFontMetricsF(monoFont).height() + 2;
    const qreal labelHeight = QFontMetricsF(labelFont).height();
    // Icon, optional time and label are centred as one stack; without a time its line takes no
    // height and the rest moves together.
    const qreal total = iconSize + 2 + elapsedHeight + labelHeight;
    qreal y = centre.y() - total / 2;

    const QRectF iconBox(centre.x() - iconSize / 2, y, iconSize, iconSize);
    // Only the icon turns: the restore below puts the painter upright again for the texts.
    p.save();
    if (busy) {
        p.translate(iconBox.center());
        p.rotate(360 * driverValue(mSpin));
        p.translate(-iconBox.center());
    }
    AppIcons::paint(p, iconBox, iconCodePoint(), iconColour);
    p.restore();
    y += iconSize + 2;

    if (!elapsed.isEmpty()) {
        p.setFont(monoFont);
        p.setPen(pal.textPrimary);
        p.drawText(QRectF(centre.x() - r, y, 2 * r, elapsedHeight), Qt::AlignHCenter | Qt::AlignTop, elapsed);
        y += elapsedHeight;
    }
    p.setFont(labelFont);
    p.setPen(connected ? pal.accent : pal.textMuted);
    p.drawText(QRectF(centre.x() - r, y, 2 * r, labelHeight), Qt::AlignHCenter | Qt::AlignTop, label());
}

#include "moc_vpn_happ_shield_zone.cpp"
