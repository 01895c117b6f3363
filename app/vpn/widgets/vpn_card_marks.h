#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

// The small marks of a subscription card: fixed in size, drawn by themselves, and letting taps
// through to their row.

// The entry's dot: accent with a glow when active, else muted.
class VpnSubDot : public QWidget {
    Q_OBJECT
public:
    explicit VpnSubDot(QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return mActive; }
    QColor dotColor() const;
    QSize sizeHint() const override { return QSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mActive = false;
};

// A mark with two states, drawn at a value that moves from 0 to its "on" value, or back, over
// durationMs when the state flips.
class VpnTwoStateMark : public QWidget {
    Q_OBJECT
protected:
    VpnTwoStateMark(int durationMs, qreal onValue, QWidget *parent);
    // animate: the value moves; else it is set at once (a row shown for another entry or node).
    void setOn(bool on, bool animate);
    bool isOn() const { return mOn; }
    qreal value() const { return mValue; }
    QVariantAnimation *animation() const { return mAnimation; }

private:
    qreal mOnValue;
    bool mOn = false;
    qreal mValue = 0;
    QVariantAnimation *mAnimation;
};

// A server's selection mark: a 16 px ring, accent and tinted when selected, with a 6 px dot that
// fades in (200 ms) when selected and out otherwise.
class VpnSelectCircle : public VpnTwoStateMark {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;
    explicit VpnSelectCircle(QWidget *parent = nullptr) : VpnTwoStateMark(kFadeMs, 1, parent) {}
    // animate: the dot fades; else it is set at once (a row shown for another node).
    void setSelected(bool selected, bool animate = true) { setOn(selected, animate); }
    bool isSelected() const { return isOn(); }
    qreal dotOpacity() const { return value(); }
    QVariantAnimation *fade() const { return animation(); }
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A chevron that turns half a turn in 250 ms when its card expands.
class VpnCardChevron : public VpnTwoStateMark {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 250;
    explicit VpnCardChevron(QWidget *parent = nullptr) : VpnTwoStateMark(kTurnMs, 0.5, parent) {}
    void setExpanded(bool expanded, bool animate = true) { setOn(expanded, animate); }
    qreal turn() const { return value(); } // 0 collapsed .. 0.5 expanded
    QSize sizeHint() const override { return QSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
