#pragma once

#include <QtWidgets/QWidget>

// The VPN tab's backdrop: the shield palette's background with a still, soft glow of the accent
// at the top centre (a circle of 320 moved 120 up, accent at 8 % fading to nothing at its
// edge). Its one child fills it.
class VpnShieldBackground : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kGlowDiameter = 320;
    static constexpr qreal kGlowLift = 120;
    static constexpr qreal kGlowOpacity = 0.08;

    explicit VpnShieldBackground(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return mChild; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *mChild;
};
