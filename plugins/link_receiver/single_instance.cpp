#include "link_receiver/single_instance.h"

#include "link_receiver/linux_link_receiver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <unistd.h>

namespace {

// A later process sends one line; anything longer is not a link.
constexpr qsizetype kMaxMessageBytes = 64 * 1024;

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent) : QObject(parent), mName(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName() {
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("ThePelora")
                                                                      : QCoreApplication::applicationName();
    const QByteArray key = app.toUtf8() + '/' + QByteArray::number(::getuid());
    const QString name = app.toLower() + QLatin1Char('-') +
                         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name;
}

bool SingleInstance::forwardToRunning(const QString &message, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(mName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written || socket.bytesToWrite() == 0;
}

bool SingleInstance::listen() {
    if (mServer && mServer->isListening())
        return true;
    delete mServer;
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(mName)) {
        if (mServer->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        // Nobody answered on the name: a crashed instance left its socket behind.
        QLocalServer::removeServer(mName);
        if (!mServer->listen(mName))
            return false;
    }
    connect(mServer, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::isListening() const { return mServer && mServer->isListening(); }

bool SingleInstance::forwardOrListenWith(const std::optional<QUrl> &link) {
    const QString message = link ? link->toString(QUrl::FullyEncoded) : QString();
    if (forwardToRunning(message))
        return false;
    if (listen())
        return true;
    // Another process may have started listening meanwhile.
    if (forwardToRunning(message))
        return false;
    qWarning("single instance: cannot listen on %s; links from later starts are not received",
             qPrintable(mName));
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket *socket = mServer->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        const auto deliverLines = [this, buffer](bool final) {
            qsizetype newline;
            while ((newline = buffer->indexOf('\n')) >= 0) {
                const QString message = QString::fromUtf8(buffer->left(newline)).trimmed();
                buffer->remove(0, newline + 1);
                if (!message.isEmpty())
                    Q_EMIT messageReceived(message);
            }
            if (final && !buffer->trimmed().isEmpty()) {
                const QString message = QString::fromUtf8(*buffer).trimmed();
                buffer->clear();
                Q_EMIT messageReceived(message);
            }
        };
        const auto read = [socket, buffer, deliverLines](bool final) {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                buffer->clear();
                socket->abort();
                return;
            }
            deliverLines(final);
        };
        connect(socket, &QLocalSocket::readyRead, this, [read] { read(false); });
        connect(socket, &QLocalSocket::disconnected, this, [socket, read] {
            read(true);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            read(false);
    }
}

bool SingleInstance::forwardOrListen(const QStringList &arguments) {
    const auto link = linkFromArguments(arguments);
    auto instance = std::make_unique<SingleInstance>(defaultServerName());
    if (!instance->forwardOrListenWith(link))
        return false;
    LinkReceiver::setInstance(std::make_shared<LinuxLinkReceiver>(link, std::move(instance)));
    return true;
}
