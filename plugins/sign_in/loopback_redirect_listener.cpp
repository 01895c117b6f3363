/*
 * Serves just enough HTTP on a loopback port to catch one OAuth redirect. onConnection gives each
 * socket a buffer in mPending, and onReadable collects bytes until the headers end, then checks
 * the request and answers it once. A matching redirect ends in finish(), as do the caller's cancel
 * and time-out; the first of them sets mOutcome, closes the server and emits finished.
 */
#include "sign_in/loopback_redirect_listener.h"

#include <QtCore/QUrlQuery>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

const char *loopbackStatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QString expectedState, QObject *parent)
    : QObject(parent), mExpectedState(std::move(expectedState)), mServer(new QTcpServer(this)) {
    connect(mServer, &QTcpServer::newConnection, this, &LoopbackRedirectListener::onConnection);
}

LoopbackRedirectListener::~LoopbackRedirectListener() {
    // Connections that never sent a whole request are dropped with the listener.
    for (QTcpSocket *socket : mPending.keys()) {
        // abort() can emit disconnected, whose handler removes the entry from mPending; keys()
        // returned a copy, so the loop is unaffected.
        socket->abort();
        socket->deleteLater();
    }
}

// Port 0 lets the system pick a free one.
bool LoopbackRedirectListener::listen() { return mServer->listen(QHostAddress::LocalHost, 0); }

QUrl LoopbackRedirectListener::redirectUri() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(mServer->serverPort()));
}

void LoopbackRedirectListener::finish(LoopbackRedirectOutcome outcome) {
    if (mOutcome)
        return;
    // Stored before the signal, because a waiter may resume inside the emit and read outcome() at
    // once.
    mOutcome = std::move(outcome);
    mServer->close();
    emit finished();
}

void LoopbackRedirectListener::onConnection() {
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        // Not parented: an answer being written outlives the listener until it is flushed.
        socket->setParent(nullptr);
        mPending.insert(socket, {});
        // With the socket as its own context, this connection still works after the listener is
        // destroyed; the next two do not.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { mPending.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void LoopbackRedirectListener::onReadable(QTcpSocket *socket) {
    if (!mPending.contains(socket))
        return; // already answered
    QByteArray &buffer = mPending[socket];
    // Reads at most one byte past the limit, enough to notice an oversized request: with 16000
    // bytes held, up to 385 more are taken.
    buffer += socket->read(kMaxRequestBytes + 1 - buffer.size());
    if (buffer.size() > kMaxRequestBytes) {
        answer(socket, 400, QStringLiteral("Слишком длинный запрос."));
        mPending.remove(socket);
        return;
    }
    // A request may arrive in pieces, so nothing is judged before the blank line that ends the
    // headers.
    if (!buffer.contains("\r\n\r\n") && !buffer.contains("\n\n"))
        return;
    const QByteArray requestLine = buffer.left(buffer.indexOf('\n')).trimmed();
    // Invalidates buffer, so the request line was copied out first. It also marks the socket as
    // answered.
    mPending.remove(socket);
    const QList<QByteArray> parts = requestLine.split(' ');
    const QUrl target = parts.size() >= 2 ? QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(parts[1]))
                                          : QUrl();
    // A browser's extra request, such as /favicon.ico, gets a 404 and the wait goes on.
    if (parts.size() < 2 || parts[0] != "GET" || !target.isValid() || target.path() != QLatin1String("/")) {
        answer(socket, 404, QStringLiteral("Здесь ничего нет."));
        return;
    }
    const QUrlQuery query(target);
    // A connection accepted before the port closed can still deliver a request afterwards, hence
    // the test of mOutcome.
    if (mOutcome || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != mExpectedState) {
        // Another page (or a stale tab) must not complete this sign-in.
        answer(socket, 400,
               QStringLiteral("Этот ответ не относится к текущему входу. Вернитесь в приложение ThePelora и начните "
                              "вход заново."));
        return;
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (error.isEmpty() && code.isEmpty()) {
        answer(socket, 400, QStringLiteral("В ответе нет кода входа. Вернитесь в приложение ThePelora."));
        return;
    }
    if (!error.isEmpty()) {
        answer(socket, 200, QStringLiteral("Вход через Google не выполнен. Вернитесь в приложение ThePelora."));
        finish({LoopbackRedirectOutcome::Kind::providerError, error});
        return;
    }
    // Queued before finish(), whose signal may resume the waiter. The socket has left mPending, so
    // the listener's destructor does not abort it.
    answer(socket, 200, QStringLiteral("Вход выполнен. Вернитесь в приложение ThePelora — эту вкладку можно закрыть."));
    finish({LoopbackRedirectOutcome::Kind::code, code});
}

void LoopbackRedirectListener::answer(QTcpSocket *socket, int status, const QString &text) {
    const QByteArray body = QStringLiteral("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                                           "<title>ThePelora</title></head><body><p>%1</p></body></html>")
                                .arg(text.toHtmlEscaped())
                                .toUtf8();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + loopbackStatusText(status) + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
    // Counts UTF-8 bytes, not characters: a Cyrillic letter takes two.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    // Closes once the queued bytes have been written.
    socket->disconnectFromHost();
}

#include "moc_loopback_redirect_listener.cpp"
