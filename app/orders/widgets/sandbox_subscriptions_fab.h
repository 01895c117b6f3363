#pragma once

#include <QtWidgets/QAbstractButton>

#include <qcoro/qcorotask.h>

// "Мои подписки" over the main shell's tabs: shown on every tab but the VPN tab while the
// user has an active order or a stored subscription, with their sum in a badge; a tap opens
// the subscriptions hub and recounts when it closes. The shell lays it out (bottom right).
// Object "subscriptionsFab".
class SandboxSubscriptionsFab : public QAbstractButton {
    Q_OBJECT
public:
    explicit SandboxSubscriptionsFab(QWidget *parent = nullptr);

    int count() const { return mCount; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void sync();
    QCoro::Task<> openHub();

    int mCount = 0;
};
