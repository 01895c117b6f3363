#include "vpn_engine/vpn_tunnel_probe.h"

#include "http/http_exchange.h"
#include "vpn_engine/vpn_native_log.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkRequest>

QCoro::Task<qint64> probeHttpThroughSocks(QUrl url, quint16 socksPort, std::chrono::milliseconds timeout) {
    // A manager of its own: no connection, cookie or cache is shared with the App's requests.
    QNetworkAccessManager manager;
    // The host name goes to the proxy unresolved: the core resolves it, as it would for the tunnel.
    manager.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QElapsedTimer elapsed;
    elapsed.start();
    try {
        // The head is the answer (a redirect too); the body is not wanted, nor its size trusted.
        co_await HttpExchange::fetch(manager, "GET", request, QByteArray(), timeout, std::chrono::milliseconds(0),
                                     {.redirects = RedirectPolicy::returned, .headOnly = true});
    } catch (const HttpClientException &e) {
        qCDebug(lcVpnNative).noquote() << "probe through SOCKS port" << socksPort << "got no answer:" << e.message();
        co_return -1;
    }
    co_return std::max<qint64>(1, elapsed.elapsed());
}
