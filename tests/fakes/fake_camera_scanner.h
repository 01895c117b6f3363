#pragma once

#include "camera/camera_scanner.h"

#include <QtCore/QPointer>

#include <memory>

// The camera in tests: every session answers the scripted permission and reports whether it
// runs; a test hands frames to the last session opened.
class FakeCameraScanner : public CameraScanner {
public:
    class Session : public CameraFrameSource {
    public:
        Session(FakeCameraScanner *owner, QObject *parent) : CameraFrameSource(parent), mOwner(owner) {}
        QCoro::Task<CameraPermission> requestPermission() override;
        void start() override { running = true; }
        void stop() override { running = false; }
        // Hands a frame to whoever listens, as the camera would.
        void feed(const QImage &frame) { Q_EMIT frameReady(frame); }
        bool running = false;

    private:
        FakeCameraScanner *mOwner;
    };

    static std::shared_ptr<FakeCameraScanner> install();
    static FakeCameraScanner &installed();

    CameraFrameSource *openSession(QObject *parent) override;

    CameraPermission permission = CameraPermission::granted;
    // The permission answer waits this long on the App's clock.
    qint64 permissionDelayMs = 0;
    QPointer<Session> lastSession;
    int sessionsOpened = 0;
};
