#include "vpn_engine/vpn_tunnel_probe.h"

#include "http/bounded_reply.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcTunnelProbe, "Vpn/native")

} // namespace

QCoro::Task<qint64> probeHttpThroughSocks(QUrl url, quint16 socksPort, std::chrono::milliseconds timeout) {
    // A manager of its own: no connection, cookie or cache is shared with the App's requests.
    QNetworkAccessManager manager;
    // The host name goes to the proxy unresolved: the core resolves it, as it would for the tunnel.
    manager.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(int(timeout.count()));

    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    auto answeredAfter = std::make_shared<qint64>(-1);
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, answeredAfter, &elapsed] {
        if (*answeredAfter >= 0 || !raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        *answeredAfter = std::max<qint64>(1, elapsed.elapsed());
        // The headers are the answer; the body is not wanted (nor its size trusted). Aborted
        // from the event loop: the reply may not be aborted from inside its own signal.
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    // The body is not wanted: its first byte (or a Content-Length) ends the transfer, and Qt reads
    // no further ahead than its small buffer meanwhile. Attached after the handler above, which
    // still sees the headers first.
    BoundedReplyBody body(raw, 0);
    // The transfer time-out covers a silent peer between bytes; this covers a peer that trickles.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
    deadline.start(timeout);
    co_await qCoro(raw).waitForFinished();
    if (*answeredAfter < 0)
        qCDebug(lcTunnelProbe).noquote() << "probe through SOCKS port" << socksPort << "got no answer:" << raw->errorString();
    co_return *answeredAfter;
}
