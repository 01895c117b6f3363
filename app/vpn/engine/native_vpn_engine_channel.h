#pragma once

#include "vpn/engine/vpn_engine_channel.h"

#include <functional>
#include <memory>

class VpnEnginePlugin;
struct VpnEngineOptions;

// The App's channel to the Linux engine plug-in: methods go to the plug-in, its failures come
// back as the channel's exceptions (PlatformException with the plug-in's code, or
// MissingPluginException for a method it lacks), and its status events reach listeners while
// the status stream is listened to.
class NativeVpnEngineChannel : public VpnEngineChannel {
    Q_OBJECT
public:
    explicit NativeVpnEngineChannel(std::shared_ptr<VpnEnginePlugin> plugin, QObject *parent = nullptr);
    ~NativeVpnEngineChannel() override;

    QCoro::Task<Json> invokeMethod(QString method, Json arguments) override;
    void listenStatus() override;
    void cancelStatus() override;

    VpnEnginePlugin &plugin() const { return *mPlugin; }

    // The host's registration: a plug-in with the given options (programs looked up from the
    // environment by default), the host's geo installer behind "installBundledGeo" (none: the
    // tunnel fetches missing geo files itself), and a stop of the tunnel when the application
    // quits.
    static std::shared_ptr<NativeVpnEngineChannel> install(VpnEngineOptions options, std::function<void()> geoInstaller);

private:
    std::shared_ptr<VpnEnginePlugin> mPlugin;
    bool mListening = false;
};
