#pragma once

#include "utils/app_clock.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class QVariantAnimation;

// The new-ticket sheet's content: "Выберите провайдера" over one row per provider (its display
// name, its subscription label under it when not blank, a chevron). It spans the navigator: the
// panel starts 10 % of the height below the top, is 90 % tall and is drawn shifted down by the
// drag offset. Dragging the panel's top (handle and header) moves it down (0..320); past 20 a
// ratchet haptic ticks every 80 ms until the offset is back to 12 or less; a release past 120
// closes the sheet, otherwise it springs back. A picked row finishes the route with the
// provider's id (QString; the caller plays the pick's haptic); the close button and a tap above the panel finish it with nothing.
// Route name kRouteName; objects "supportPickerSheet", "supportPickerPanel", "supportPickerClose",
// rows "supportPickerRow".
class SpringSubscriptionPickerSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kRouteName = "support_new_ticket_sheet";
    static constexpr qreal kMaxDrag = 320;
    static constexpr qreal kDismissDrag = 120;
    static constexpr qreal kRatchetStartDrag = 20;
    static constexpr qreal kRatchetStopDrag = 12;
    static constexpr int kRatchetStepMs = 80;
    static constexpr int kSnapBackMs = 400;

    using Label = std::function<QString(const QString &providerId)>;
    SpringSubscriptionPickerSheet(QStringList providerIds, Label displayName, Label subscriptionLabel,
                                  QWidget *parent = nullptr);
    ~SpringSubscriptionPickerSheet() override;

    qreal dragOffset() const { return mDragOffset; }
    bool ratchetRunning() const { return mRatchet != nullptr; }
    QVariantAnimation *snapAnimation() const { return mSnap; }
    QWidget *panel() const { return mPanel; }
    // The drag as the panel's top reports it (tests drive these too).
    void dragBy(qreal dy);
    void endDrag();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePanel();
    void armRatchet();
    void stopRatchet();
    void snapBack();
    void pick(const QString &providerId);

    QWidget *mPanel;
    QWidget *mGrip;
    qreal mDragOffset = 0;
    bool mDragging = false;
    qreal mLastY = 0;
    ClockTimer mRatchet;
    QVariantAnimation *mSnap;
};
