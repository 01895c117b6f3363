#include "data/app_data_folders.h"
#include "startup/screens/app_main.h"
#include "startup/splash_image.h"
#include "geo_assets_installer.h"
#include "main_window.h"

#include "link_receiver/single_instance.h"
#include "linux_platform.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/startup_marks.h"
#include "utils/startup_timeline.h"
#include "vpn/connection/native_vpn_engine_channel.h"

#include "vpn_engine/vpn_engine_plugin.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

// Everything but the splash waits until the splash is on screen: the platform layers alone
// (D-Bus, the keyring, the portal) took 15-60 ms before the first frame.
QCoro::Task<> startUp(MainWindow *window, std::shared_ptr<NativeVpnEngineChannel> *vpnChannel) {
    QPointer<MainWindow> win(window);
    co_await splashOnScreen(window);
    // Resumed only from the event loop, so main's locals are still there; the window may not be.
    if (!win)
        co_return;
    registerLinuxPlatform();
    startupStep(QStringLiteral("platform layers"));
    // The VPN engine: tunvale next to this program, the core from the environment or PATH. Its
    // "installBundledGeo" installs the shipped geo files again before each connect.
    *vpnChannel =
        NativeVpnEngineChannel::install(VpnEngineOptions(), [] { GeoAssetsInstaller::installBundledGeoIfNeeded(); });
    // No tunnel runs yet: rules a killed one left would send traffic into a table with no route.
    detachTask(lcStartup(), QStringLiteral("VPN clean-up"), (*vpnChannel)->plugin().cleanUpAfterKilledTunnel());
    // The tunnel reads the geo files from the app-group container; they are in place (or known to
    // be missing, which the tunnel mends by downloading) before the App can start one.
    GeoAssetsInstaller::installBundledGeoIfNeeded();
    startupStep(QStringLiteral("geo files"));
    // appMain keeps only a guard of the window, so a window closed before start-up ends is fine.
    co_await appMain(window);
}

} // namespace

int main(int argc, char *argv[]) {
    StartupMarks::mark("main");
    startupStep(QStringLiteral("main"));
    SplashImage::decodeAhead();
    // No Qt::AA_ShareOpenGLContexts: it loads OpenGL before the first frame. The web page route
    // makes the shared context itself when a run first shows a page.
    QApplication app(argc, argv);
    StartupMarks::mark("qapp");
    startupStep(QStringLiteral("QApplication"));
    QCoreApplication::setApplicationName(QStringLiteral("ThePelora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("thepelora"));
    // A second start hands its link to the running instance and ends here: 0 when it was taken,
    // non-zero (with a message on stderr) when it was not; it never runs as a second instance.
    if (const auto exitCode = SingleInstance::forwardOrListen(QCoreApplication::arguments()))
        return *exitCode;
    // Installs from before the data was private keep no file readable by others; once, before
    // the App or a platform layer opens any of them.
    AppDataFolders::tightenExisting();
    startupStep(QStringLiteral("single instance, data folders"));

    // The VPN engine lives until the window has gone.
    std::shared_ptr<NativeVpnEngineChannel> vpnChannel;
    // The window opens with the splash in it; the App replaces the splash once its first
    // start-up steps have run (the Firebase block may wait on the network).
    MainWindow window;
    placeSplash(&window);
    window.show();
    StartupMarks::markOnFirstExpose(window.windowHandle(), "window");
    startupStep(QStringLiteral("window shown"));
    detachTask(lcStartup(), QStringLiteral("start-up"), startUp(&window, &vpnChannel));
    return app.exec();
}
