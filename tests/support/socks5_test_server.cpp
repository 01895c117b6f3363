/*
 * Drives each accepted client through the SOCKS5 exchange on socket signals alone, so a running
 * event loop is needed. serve collects incoming bytes and moves a per-connection stage from
 * greeting (0) to request (1) to relaying (2). Once the destination is connected, joinEnds sends
 * the success reply and ties the two sockets together, and relayWithinWindow then carries the data
 * both ways.
 */
#include "socks5_test_server.h"

#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Moves what `from` holds to `to` while `to` has less than a window still to send; the rest stays
// in `from`, whose own small read buffer then stops it reading from the network.
void relayWithinWindow(QTcpSocket *from, QTcpSocket *to) {
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < Socks5TestServer::kRelayWindow) {
        // With 60000 bytes still unsent in `to`, at most 65536 - 60000 = 5536 are read here.
        const QByteArray chunk = from->read(Socks5TestServer::kRelayWindow - to->bytesToWrite());
        if (chunk.isEmpty())
            return;
        to->write(chunk);
    }
}

// Binds the two ends once the destination is connected.
void joinEnds(QTcpSocket *client, QTcpSocket *upstream, const QByteArray &early) {
    // The explicit length keeps the zero bytes, at which a plain C string would end. This reply
    // has to go out before any relayed byte.
    client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    upstream->write(early);
    client->setReadBufferSize(Socks5TestServer::kRelayWindow);
    upstream->setReadBufferSize(Socks5TestServer::kRelayWindow);
    const auto down = [client, upstream] { relayWithinWindow(upstream, client); };
    const auto up = [client, upstream] { relayWithinWindow(client, upstream); };
    // Each direction has two triggers: new data at the source and room at the target. Without
    // bytesWritten, data held back by a full window could wait forever, since readyRead does not
    // repeat for it.
    QObject::connect(upstream, &QTcpSocket::readyRead, client, down);
    QObject::connect(client, &QTcpSocket::bytesWritten, upstream, down);
    QObject::connect(client, &QTcpSocket::readyRead, upstream, up);
    QObject::connect(upstream, &QTcpSocket::bytesWritten, client, up);
    // Bytes that arrived while the destination was connecting were left in the client socket and
    // their readyRead has passed, so they are fetched once by hand.
    up();
    // The destination's end reaches the client after what is still buffered for it.
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client, upstream] {
        relayWithinWindow(upstream, client);
        client->disconnectFromHost();
    });
    // A client that leaves closes the destination's connection at once.
    QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->abort(); });
}

} // namespace

Socks5TestServer::Socks5TestServer(Mode mode) : mMode(mode) {
    QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *client = mServer.nextPendingConnection())
            serve(client);
    });
    EXPECT_TRUE(mServer.listen(QHostAddress::LocalHost));
}

void Socks5TestServer::serve(QTcpSocket *client) {
    // Shared by the handlers below, which outlive this call.
    auto buffer = std::make_shared<QByteArray>();
    auto stage = std::make_shared<int>(0);
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer, stage] {
        // This handler stays connected after joinEnds; reading here would take bytes meant for the
        // relay.
        if (*stage == 2)
            return;
        *buffer += client->readAll();
        if (mMode == Mode::silent)
            return;
        if (mMode == Mode::garbage) {
            client->write("HTTP/1.0 400 what\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        if (*stage == 0) {
            // A greeting is two bytes plus as many methods as the second one says: 05 01 00 is
            // complete at 2 + 1 = 3. The quint8 cast keeps counts above 127 from turning negative.
            if (buffer->size() < 2 || buffer->size() < 2 + quint8(buffer->at(1)))
                return;
            buffer->remove(0, 2 + quint8(buffer->at(1)));
            client->write(QByteArray("\x05\x00", 2));
            *stage = 1;
        }
        // The request may arrive together with the greeting, so parsing goes on in the same call.
        if (buffer->size() < 5)
            return;
        const quint8 type = quint8(buffer->at(3));
        qsizetype addressEnd = 0;
        QString host;
        if (type == 1 && buffer->size() >= 10) {
            addressEnd = 8;
            host = QStringLiteral("%1.%2.%3.%4").arg(quint8(buffer->at(4))).arg(quint8(buffer->at(5)))
                       .arg(quint8(buffer->at(6))).arg(quint8(buffer->at(7)));
        } else if (type == 3 && buffer->size() >= 5 + quint8(buffer->at(4)) + 2) {
            // For "localhost" the length byte is 9, so the port sits at 14 and 15 and 16 bytes are
            // needed.
            addressEnd = 5 + quint8(buffer->at(4));
            host = QString::fromLatin1(buffer->mid(5, quint8(buffer->at(4))));
        } else {
            return;
        }
        // High byte first: 0x01 0xBB gives 443.
        const quint16 port = quint16(quint8(buffer->at(addressEnd)) << 8 | quint8(buffer->at(addressEnd + 1)));
        buffer->remove(0, addressEnd + 2);
        requestedHosts << host;
        *stage = 2;
        auto *upstream = new QTcpSocket(client);
        QObject::connect(upstream, &QTcpSocket::connected, client,
                         [client, upstream, buffer] { joinEnds(client, upstream, *buffer); });
        upstream->connectToHost(QHostAddress::LocalHost, port);
    });
}
