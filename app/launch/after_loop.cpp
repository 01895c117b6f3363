#include "launch/after_loop.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

namespace {

// A resumed task may close a page or drop a request, which posts once more; a few rounds end
// every chain the App makes.
constexpr int kRounds = 8;

} // namespace

void deliverEventsLeftAfterTheLoop() {
    for (int round = 0; round < kRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
