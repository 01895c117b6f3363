#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <functional>

class QAbstractScrollArea;
class QShortcut;
class QWheelEvent;
class LazyListRefreshIndicator;

// Pull to refresh of a LazyList: a wheel or touchpad pull past the top edge that starts at the
// top (or F5 / Ctrl+R anywhere in the window while the list is shown) shows the indicator, emits
// refreshRequested and runs the handler; the indicator stays until the handler finishes (or,
// without a handler, until setRefreshing(false)).
class LazyListRefresh : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<>()>;

    // Wheel travel past the top edge that starts a refresh (three notches).
    static constexpr int kPullThreshold = 360;
    // A pull ends when the wheel rests this long; wheel events closer than this to a scroll
    // belong to that scroll and never start a pull.
    static constexpr int kPullIdleMs = 400;
    // The indicator's top edge below the list's top while refreshing.
    static constexpr int kRefreshIndicatorTop = 40;

    explicit LazyListRefresh(QAbstractScrollArea &area);

    void setHandler(Handler handler);
    void setPullEnabled(bool enabled);
    bool isPullEnabled() const { return mPullEnabled; }
    bool isRefreshing() const { return mRefreshing; }
    void setRefreshing(bool refreshing);
    // Starts a refresh as a pull does; nothing while one runs.
    void refresh();
    QWidget *indicator() const;

    // A wheel event over the list, atTop when the list shows its top; true when it was a pull
    // (the scroll area must not scroll).
    bool wheel(QWheelEvent *event, bool atTop);
    // Keeps the indicator at the viewport's top centre (after the list was laid out).
    void placeIndicator();

Q_SIGNALS:
    void refreshRequested();
    void refreshingChanged(bool refreshing);

private:
    void setPullProgress(qreal progress);
    QCoro::Task<> runRefresh(Handler handler);

    QAbstractScrollArea &mArea;
    Handler mHandler;
    bool mPullEnabled = false;
    QList<QShortcut *> mShortcuts;
    bool mRefreshing = false;
    bool mPulling = false;
    int mPull = 0;
    QElapsedTimer mLastScrollWheel;
    QTimer mPullIdle;
    LazyListRefreshIndicator *mIndicator = nullptr;
};
