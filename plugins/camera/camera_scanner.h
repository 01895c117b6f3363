#pragma once

#include <QtCore/QObject>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <memory>

// The answer to a request for the camera.
enum class CameraPermission {
    granted,
    denied,      // the camera is there but may not be used (or cannot be opened)
    unsupported, // the platform cannot ask (no camera at all): nothing to tell the user
};

// One camera session of a scanning page: asks for the camera, then hands out its frames.
class CameraFrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<CameraPermission> requestPermission() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // A frame of the camera, upright.
    void frameReady(const QImage &frame);
};

// The camera of the QR scanner: each scanning page opens its own session.
class CameraScanner {
public:
    virtual ~CameraScanner() = default;
    // A new session, owned by parent; not started.
    virtual CameraFrameSource *openSession(QObject *parent) = 0;

    static CameraScanner &instance();
    static void setInstance(std::shared_ptr<CameraScanner> impl);
};
