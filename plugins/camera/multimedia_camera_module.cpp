// The QR scanner's camera over Qt Multimedia, built as a module of its own: QtCameraScanner opens
// it on the first scan, so a start that never scans never loads Qt Multimedia.
#include "camera/qt_camera_scanner.h"

#include <QtCore/QLoggingCategory>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

namespace {

Q_LOGGING_CATEGORY(lcCamera, "camera")

class QtCameraFrameSource : public CameraFrameSource {
public:
    explicit QtCameraFrameSource(QObject *parent) : CameraFrameSource(parent) {}

    QCoro::Task<CameraPermission> requestPermission() override {
        // Linux asks nobody: a camera that is there and opens is granted; one that fails to open
        // (another program holds it, the device node is not ours) is refused.
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            co_return CameraPermission::unsupported;
        ensureCamera(device);
        co_return mFailed ? CameraPermission::denied : CameraPermission::granted;
    }

    void start() override {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            qCInfo(lcCamera) << "no camera: scanning stays off";
            return;
        }
        ensureCamera(device);
        mCamera->start();
    }

    void stop() override {
        if (mCamera)
            mCamera->stop();
    }

private:
    void ensureCamera(const QCameraDevice &device) {
        if (mCamera)
            return;
        mCamera = new QCamera(device, this);
        mSession = new QMediaCaptureSession(this);
        mSink = new QVideoSink(this);
        mSession->setCamera(mCamera);
        mSession->setVideoSink(mSink);
        connect(mCamera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
            mFailed = true;
            qCWarning(lcCamera) << "camera failed:" << text;
        });
        connect(mSink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            const QImage image = frame.toImage();
            if (!image.isNull())
                Q_EMIT frameReady(image);
        });
    }

    QCamera *mCamera = nullptr;
    QMediaCaptureSession *mSession = nullptr;
    QVideoSink *mSink = nullptr;
    bool mFailed = false;
};

} // namespace

extern "C" Q_DECL_EXPORT CameraFrameSource *peloraOpenCameraSession(QObject *parent) {
    return new QtCameraFrameSource(parent);
}
