#include "vpn/engine/native_vpn_engine_channel.h"

#include "utils/app_log.h"

#include "vpn_engine/vpn_engine_plugin.h"

#include <QtCore/QCoreApplication>

NativeVpnEngineChannel::NativeVpnEngineChannel(std::shared_ptr<VpnEnginePlugin> plugin, QObject *parent)
    : VpnEngineChannel(parent), mPlugin(std::move(plugin)) {
    connect(mPlugin.get(), &VpnEnginePlugin::statusChanged, this, [this](const QStringList &event) {
        if (!mListening)
            return;
        Json items = Json::array();
        for (const QString &item : event)
            items.push_back(json::fromQString(item));
        Q_EMIT statusEvent(VpnEngineEvent{std::move(items)});
    });
}

NativeVpnEngineChannel::~NativeVpnEngineChannel() {
    // The plug-in may outlive this channel (a call in flight holds it): it speaks to nobody now.
    disconnect(mPlugin.get(), nullptr, this, nullptr);
}

QCoro::Task<Json> NativeVpnEngineChannel::invokeMethod(QString method, Json arguments) {
    // The plug-in stays alive for the call even when this channel is replaced meanwhile.
    const std::shared_ptr<VpnEnginePlugin> plugin = mPlugin;
    try {
        co_return co_await plugin->invoke(method, std::move(arguments));
    } catch (const VpnEngineError &e) {
        throw PlatformException(e.code, e.message);
    } catch (const VpnEngineUnknownMethod &) {
        throw MissingPluginException(method);
    }
}

void NativeVpnEngineChannel::listenStatus() { mListening = true; }

void NativeVpnEngineChannel::cancelStatus() { mListening = false; }

std::shared_ptr<NativeVpnEngineChannel> NativeVpnEngineChannel::install(VpnEngineOptions options,
                                                                        std::function<void()> geoInstaller) {
    auto plugin = std::make_shared<VpnEnginePlugin>(std::move(options));
    plugin->setGeoInstaller(std::move(geoInstaller));
    if (auto *app = QCoreApplication::instance()) {
        // The tunnel is a child of this process: it goes when the application does.
        QObject::connect(app, &QCoreApplication::aboutToQuit, plugin.get(), &VpnEnginePlugin::shutdown);
    }
    auto channel = std::make_shared<NativeVpnEngineChannel>(std::move(plugin));
    VpnEngineChannel::setInstance(channel);
    qCInfo(lcVpnNative) << "VPN engine registered";
    return channel;
}
