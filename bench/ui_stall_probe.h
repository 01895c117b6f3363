#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// Measures how long the UI thread goes without running its event loop: a 1 ms precise timer
// ticks on it, and the worst gap between two ticks, less the millisecond asked for, is the
// longest stall a user would feel as a lost frame. Start it before an answer arrives, read it
// after the results are shown.
class UiStallProbe : public QObject {
public:
  explicit UiStallProbe(QObject* parent = nullptr) : QObject(parent) {
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(1);
    connect(&mTimer, &QTimer::timeout, this, [this] {
      const qint64 now = mClock.nsecsElapsed();
      mWorstNs = std::max(mWorstNs, now - mLastNs - 1'000'000);
      mLastNs = now;
      ++mTicks;
    });
  }

  void start() {
    mWorstNs = 0;
    mTicks = 0;
    mClock.start();
    mLastNs = 0;
    mTimer.start();
  }

  // Stops the probe; the wait since the last tick counts too, so a stall at the very end shows.
  double stopAndWorstMs() {
    const qint64 now = mClock.nsecsElapsed();
    mWorstNs = std::max(mWorstNs, now - mLastNs - 1'000'000);
    mTimer.stop();
    return double(std::max<qint64>(mWorstNs, 0)) / 1e6;
  }

  long ticks() const { return mTicks; }

private:
  QTimer mTimer;
  QElapsedTimer mClock;
  qint64 mLastNs = 0;
  qint64 mWorstNs = 0;
  long mTicks = 0;
};
