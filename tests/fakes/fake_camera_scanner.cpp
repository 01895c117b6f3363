/*
 * Puts a scripted camera in the CameraScanner slot and gives tests a handle on it; its sessions
 * read their permission answer back from the scanner that opened them, which must therefore
 * outlive them.
 */
#include "fakes/fake_camera_scanner.h"

#include "utils/app_clock.h"

std::shared_ptr<FakeCameraScanner> FakeCameraScanner::install() {
    auto fake = std::make_shared<FakeCameraScanner>();
    CameraScanner::setInstance(fake);
    return fake;
}

// The reference cast throws std::bad_cast when another kind of scanner is in the slot.
FakeCameraScanner &FakeCameraScanner::installed() { return dynamic_cast<FakeCameraScanner &>(CameraScanner::instance()); }

CameraFrameSource *FakeCameraScanner::openSession(QObject *parent) {
    auto *session = new Session(this, parent);
    lastSession = session;
    ++sessionsOpened;
    return session;
}

QCoro::Task<CameraPermission> FakeCameraScanner::Session::requestPermission() {
    // Read before the wait, so changing the permission during the delay does not alter this
    // answer.
    const CameraPermission answer = mOwner->permission;
    if (mOwner->permissionDelayMs > 0)
        co_await AppClock::delay(mOwner->permissionDelayMs);
    co_return answer;
}
