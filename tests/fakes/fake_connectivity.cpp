/*
 * Answers connectivity checks from preset fields, counting each call before it is held, failed or
 * answered.
 */
#include "fakes/fake_connectivity.h"

#include "utils/errors.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<QStringList> FakeConnectivity::checkConnectivity() {
    ++checkCalls;
    if (holdCheck) {
        mHeld = true;
        co_await qCoro(this, &FakeConnectivity::released);
    }
    // Looked at after the hold, so a test can still choose the outcome while the check waits.
    if (!failCheck.isEmpty())
        throw AppException(failCheck);
    co_return current;
}

#include "moc_fake_connectivity.cpp"
