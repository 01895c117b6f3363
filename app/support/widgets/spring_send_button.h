#pragma once

#include "utils/app_clock.h"
#include "widgets/kit/controls/pressable.h"

class QVariantAnimation;

// The composer's round send button. A click sends. A press held kLongPressMs becomes a long
// press: the button breathes (600 ms each way), a medium impact plays, and kChargeMs later it is
// charged (a heavy impact, a bigger breath, a stronger shadow); releasing a long press sends
// too, charged or not: the charge is feedback only. Impacts play only while haptics are on.
// Timers run on AppClock. The keyboard reaches it as the kit's other buttons (ringed, Enter and
// Space send); a screen reader reads the button "Отправить".
class SpringSendButton : public Pressable {
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = 500;
    static constexpr qint64 kChargeMs = 400;
    static constexpr int kBreathMs = 600;
    static constexpr int kDiameter = 40;

    explicit SpringSendButton(QWidget *parent = nullptr);
    ~SpringSendButton() override;

    bool isPressed() const { return mPressed; }
    bool isCharged() const { return mCharged; }
    // The scale drawn now: 1 + 0.06 x the breath (0.15 once charged).
    qreal breathScale() const;
    QVariantAnimation *breathAnimation() const { return mBreath; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void sendRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onLongPressStart();
    void onLongPressEnd();

    bool mDown = false;
    bool mPressed = false;
    bool mCharged = false;
    ClockTimer mLongPressTimer;
    ClockTimer mChargeTimer;
    QVariantAnimation *mBreath;
};
