#include "camera/qt_camera_scanner.h"
#include "runtime_module.h"

#include <QtCore/QLibrary>
#include <QtCore/QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcCameraModule, "camera")

using OpenSession = CameraFrameSource *(*)(QObject *);

// Stands in when the camera module cannot be loaded: the page is told there is no camera.
class NoCameraFrameSource : public CameraFrameSource {
public:
    using CameraFrameSource::CameraFrameSource;
    QCoro::Task<CameraPermission> requestPermission() override { co_return CameraPermission::unsupported; }
    void start() override {}
    void stop() override {}
};

OpenSession loadModule() {
    static OpenSession open = [] () -> OpenSession {
        QLibrary module(runtimeModulePath(QStringLiteral("pelora_camera_multimedia")));
        const auto fn = reinterpret_cast<OpenSession>(module.resolve("peloraOpenCameraSession"));
        if (!fn)
            qCWarning(lcCameraModule).noquote() << "camera module unavailable:" << module.errorString();
        // The library stays loaded for the rest of the process (QLibrary does not unload on scope end).
        return fn;
    }();
    return open;
}

} // namespace

CameraFrameSource *QtCameraScanner::openSession(QObject *parent) {
    if (const OpenSession open = loadModule())
        return open(parent);
    return new NoCameraFrameSource(parent);
}
