#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <time.h>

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
      const qint64 cpu = threadCpuNs();
      if (now - mLastNs - 1'000'000 > mWorstNs) {
        mWorstNs = now - mLastNs - 1'000'000;
        mWorstCpuNs = cpu - mLastCpuNs;
      }
      mLastNs = now;
      mLastCpuNs = cpu;
      ++mTicks;
    });
  }

  void start() {
    mWorstNs = 0;
    mWorstCpuNs = 0;
    mLastCpuNs = threadCpuNs();
    mTicks = 0;
    mClock.start();
    mLastNs = 0;
    mTimer.start();
  }

  // Stops the probe; the wait since the last tick counts too, so a stall at the very end shows.
  double stopAndWorstMs() {
    const qint64 now = mClock.nsecsElapsed();
    if (now - mLastNs - 1'000'000 > mWorstNs) {
      mWorstNs = now - mLastNs - 1'000'000;
      mWorstCpuNs = threadCpuNs() - mLastCpuNs;
    }
    mTimer.stop();
    return double(std::max<qint64>(mWorstNs, 0)) / 1e6;
  }

  long ticks() const { return mTicks; }

  // The UI thread's own CPU time within that longest stall: on a busy machine the stall also
  // holds the time the thread waited for a core, which this leaves out.
  double worstStallCpuMs() const { return double(mWorstCpuNs) / 1e6; }

private:
  static qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }

  QTimer mTimer;
  QElapsedTimer mClock;
  qint64 mLastNs = 0;
  qint64 mWorstNs = 0;
  qint64 mLastCpuNs = 0;
  qint64 mWorstCpuNs = 0;
  long mTicks = 0;
};
