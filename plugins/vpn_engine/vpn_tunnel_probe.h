#pragma once

#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

// One HTTP request through the core's local SOCKS inbound: the milliseconds until the answer's
// headers arrived (at least 1), or -1 when no HTTP answer came within the time-out (refused,
// garbage, silence). Any status counts: an answer of any kind means traffic crossed the tunnel.
// Redirects are not followed and the body is not read.
QCoro::Task<qint64> probeHttpThroughSocks(QUrl url, quint16 socksPort, std::chrono::milliseconds timeout);
