#pragma once

#include "navigation/shell_tab_aware.h"

#include <QtWidgets/QAbstractButton>

#include <qcoro/qcorotask.h>

class QPainter;

// "Мои подписки" in the main shell: shown on every tab but the VPN tab while the user has an
// active order or a stored subscription, with their sum in a badge; a tap opens the
// subscriptions hub and recounts when it closes. The shell lays it out: a floating pill under
// the tabs on narrow windows, an item of the navigation rail (icon, label, count) on wide ones.
// Object "subscriptionsFab".
class SandboxSubscriptionsFab : public QAbstractButton, public ShellNavPlaced {
    Q_OBJECT
public:
    explicit SandboxSubscriptionsFab(QWidget *parent = nullptr);

    int count() const { return mCount; }
    Placement placement() const { return mPlacement; }
    void setNavPlacement(Placement placement) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void sync();
    QCoro::Task<> openHub();

    void paintFloating(QPainter &p);
    void paintRailItem(QPainter &p);

    int mCount = 0;
    Placement mPlacement = Placement::Floating;
};
