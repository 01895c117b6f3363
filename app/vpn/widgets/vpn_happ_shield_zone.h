#pragma once

#include "utils/app_clock.h"
#include "vpn/vpn_controller.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QPointF>

#include <optional>

class QVariantAnimation;

// The VPN tab's big shield button: three pulse rings, two dots orbiting the outer ring while
// connected, and a round button whose icon, label and colours show the phase; while connected
// it shows how long the connection has been up. Motion runs only while the tab is the selected
// one: the pulse always, the orbit while connected, the turning icon in busy phases, the 1 s
// clock while connected with a start time. Tests step the three drivers (QVariantAnimation)
// and the clock (AppClock).
class VpnHappShieldZone : public Pressable {
    Q_OBJECT
public:
    static constexpr int kZone = 176;
    // Room around the zone for the pulse's growth and the glows.
    static constexpr int kMargin = 12;
    static constexpr int kButton = 88;
    static constexpr int kRingPulseMs = 3000;
    static constexpr int kOrbitMs = 4000;
    static constexpr int kSpinMs = 1500;
    static constexpr int kClockTickMs = 1000;

    struct Inputs {
        VpnUiPhase phase = VpnUiPhase::idle;
        bool acceptsTaps = true;
        bool isActive = false;
        std::optional<qint64> connectedAtMs; // when the connection was verified (AppClock ms)
    };

    explicit VpnHappShieldZone(QWidget *parent = nullptr);
    ~VpnHappShieldZone() override;

    // New inputs from the tab: the clock and the motion follow phase, isActive and the start
    // time; a change of the tap acceptance alone only redraws.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return mInputs; }

    QVariantAnimation *ringPulse() const { return mRingPulse; }
    QVariantAnimation *orbit() const { return mOrbit; }
    QVariantAnimation *spin() const { return mSpin; }
    bool clockRunning() const { return bool(mClock); }

    // What the button shows now.
    uint iconCodePoint() const;
    QString label() const;
    // The elapsed time shown between icon and label; empty when none is shown.
    QString elapsedText() const;

    // A ring's pulse scale and opacity for pulse value v (the scale is 1 while inactive).
    static qreal ringOpacity(qreal pulse, qreal phaseOffset);
    // Where an orbit dot sits, from the centre, for driver value v: on the outer ring, from
    // the top, clockwise.
    static QPointF orbitDotOffset(qreal driverValue, qreal phaseOffset);

    QSize sizeHint() const override { return QSize(kZone + 2 * kMargin, kZone + 2 * kMargin); }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // A tap while the zone accepts taps.
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static bool isBusy(VpnUiPhase phase);
    void syncConnectionTimer();
    void syncAnimations();
    void scheduleTick();

    Inputs mInputs;
    QVariantAnimation *mRingPulse;
    QVariantAnimation *mOrbit;
    QVariantAnimation *mSpin;
    ClockTimer mClock;
};
