#pragma once

#include "net/api_client.h"

#include <QtCore/QByteArray>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkAccessManager;

// One HTTP exchange over a QNetworkAccessManager, bounded on the App's clock. Every answer that
// arrives (any status) is returned; a failure without a usable answer throws HttpClientException.
class HttpExchange {
public:
    HttpExchange() = delete;

    // verb is "GET", "POST" or "PUT". timeout bounds the whole exchange; connectTimeout (when
    // positive) bounds the time until the request has been written to an open connection.
    static QCoro::Task<ApiResponse> send(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                         QByteArray body, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(0));
};
