#include "host_module.h"

#include "data/app_data_folders.h"
#include "startup/screens/app_main.h"
#include "geo_assets_installer.h"

#include "link_receiver/single_instance.h"
#include "linux_platform.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/config/vpn_preferences_store.h"

#include "vpn_engine/vpn_engine_plugin.h"

#include <QtCore/QLockFile>
#include <QtWidgets/QMainWindow>

namespace {

// Runs once the program has put the splash on screen: the platform layers alone (D-Bus, the
// keyring, the portal) took 15-60 ms before the first frame.
QCoro::Task<> startUp(QMainWindow *window, std::shared_ptr<VpnEnginePlugin> *vpnEngine) {
    registerLinuxPlatform();
    startupStep(QStringLiteral("platform layers"));
    // The VPN engine: tunvale next to this program, the core from the environment or PATH. Its
    // installBundledGeo installs the shipped geo files again before each connect.
    *vpnEngine = VpnEnginePlugin::install(VpnEngineOptions(), [] { GeoAssetsInstaller::installBundledGeoIfNeeded(); });
    // No tunnel runs yet: rules a killed one left would send traffic into a table with no route.
    // A kill switch a crash left is the App's to decide: kept when it reconnects at once behind
    // it (the new tunnel takes the table over, nothing leaves in between), else lifted now.
    const bool autoConnect = co_await VpnPreferencesStore::autoConnectEnabled();
    const bool reconnectsBehindKillSwitch = autoConnect && co_await VpnPreferencesStore::killSwitchEnabled();
    // (The next start removes a killed run's rules itself.)
    if (reconnectsBehindKillSwitch)
        (*vpnEngine)->keepLeftoverKillSwitch(std::chrono::seconds(30));
    else
        detachTask(lcStartup(), QStringLiteral("VPN clean-up"), (*vpnEngine)->cleanUpAfterKilledTunnel());
    // The tunnel reads the geo files from the app-group container; they are in place (or known to
    // be missing, which the tunnel mends by downloading) before the App can start one.
    GeoAssetsInstaller::installBundledGeoIfNeeded();
    startupStep(QStringLiteral("geo files"));
    // appMain keeps only a guard of the window, so a window closed before start-up ends is fine.
    co_await appMain(window);
}

} // namespace

extern "C" Q_DECL_EXPORT int thepeloraClaimInstance(const QStringList *arguments, const QString *serverName,
                                                    QLockFile *heldLock) {
    std::unique_ptr<QLockFile> lock(heldLock);
    // A later start hands its link to the running instance and ends here: 0 when it was taken,
    // non-zero (with a message on stderr) when it was not; it never runs as a second instance.
    if (const auto exitCode =
            claimInstanceOrForward(*arguments, *serverName, SingleInstance::kHandOverTimeout, std::move(lock)))
        return *exitCode;
    // Installs from before the data was private keep no file readable by others; once, before
    // the App or a platform layer opens any of them.
    AppDataFolders::tightenExisting();
    startupStep(QStringLiteral("single instance, data folders"));
    return -1;
}

extern "C" Q_DECL_EXPORT void thepeloraStart(QMainWindow *window, std::shared_ptr<void> *keepAlive) {
    auto vpnEngine = std::make_shared<std::shared_ptr<VpnEnginePlugin>>();
    *keepAlive = vpnEngine;
    detachTask(lcStartup(), QStringLiteral("start-up"), startUp(window, vpnEngine.get()));
}
