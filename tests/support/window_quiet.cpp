#include "window_quiet.h"

#include "layout_check.h"
#include "test_support.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QAnimationDriver>
#include <QtCore/QBasicTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>
#include <QtWidgets/QWidget>

#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kFrame = 16ms;
// Frames in a row that must look the same.
constexpr int kStillFrames = 3;
// A single-shot timer of the window this short still belongs to the change under way; longer
// ones (a message bar's dismissal, polls) are the page's later life.
constexpr int kShortTimerMs = 1000;

// Qt's own driver in behaviour (a precise 16 ms tick), installed so the test can ask whether any
// animation runs at all before it looks for one in the window.
class WatchedAnimationDriver : public QAnimationDriver {
protected:
    void start() override {
        QAnimationDriver::start();
        mTick.start(int(kFrame.count()), Qt::PreciseTimer, this);
    }
    void stop() override {
        mTick.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent *event) override {
        if (event->timerId() == mTick.timerId())
            advance();
        else
            QAnimationDriver::timerEvent(event);
    }

private:
    QBasicTimer mTick;
};

QAnimationDriver &driver() {
    static auto *installed = [] {
        auto *d = new WatchedAnimationDriver;
        d->install();
        return d;
    }();
    return *installed;
}

struct Shown {
    const QWidget *widget;
    QRect geometry; // in the window
    QString text;
    bool operator==(const Shown &) const = default;
};

std::vector<Shown> snapshot(QWidget *window) {
    std::vector<Shown> out;
    for (const QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible())
            out.push_back({w, QRect(w->mapTo(window, QPoint()), w->size()), LayoutCheck::textOf(w)});
    return out;
}

// Empty when nothing of the window is still moving on its own; else what is.
QString busy(QWidget *window) {
    if (driver().isRunning())
        for (const QAbstractAnimation *a : window->findChildren<QAbstractAnimation *>())
            if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0)
                return QStringLiteral("animation of %1").arg(a->parent() ? a->parent()->metaObject()->className() : "?");
    for (const QTimer *t : window->findChildren<QTimer *>())
        if (t->isActive() && t->isSingleShot() && t->interval() <= kShortTimerMs)
            return QStringLiteral("timer of %1").arg(t->parent() ? t->parent()->metaObject()->className() : "?");
    return {};
}

} // namespace

bool WindowQuiet::settle(QWidget *window, std::chrono::milliseconds cap, QString *busyNow) {
    driver();
    const QDeadlineTimer giveUp(cap);
    std::vector<Shown> last;
    bool first = true;
    int still = 0;
    QString lastReason;
    while (window) {
        const QDeadlineTimer frame(kFrame, Qt::PreciseTimer);
        while (!frame.hasExpired()) {
            waitForEvents(std::chrono::milliseconds(std::max<qint64>(1, frame.remainingTime())));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QString reason = runPendingEvents(50) ? busy(window) : QStringLiteral("posted events");
        std::vector<Shown> now = snapshot(window);
        if (reason.isEmpty() && !first && now != last)
            reason = QStringLiteral("widgets still moving");
        still = reason.isEmpty() && !first ? still + 1 : 0;
        if (!reason.isEmpty())
            lastReason = reason;
        first = false;
        last = std::move(now);
        if (still >= kStillFrames)
            return true;
        if (giveUp.hasExpired()) {
            if (busyNow)
                *busyNow = lastReason;
            return false;
        }
    }
    return false;
}
