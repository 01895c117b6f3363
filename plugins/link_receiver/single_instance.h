#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

class QLocalServer;

// One running application per user: the first process listens on a local socket; a later one
// hands its link over and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // A socket in the user's runtime folder, named after the application and the user.
    static QString defaultServerName();

    // Host entry, called once the QApplication exists: when another instance runs, forwards the
    // link of the command line to it and returns false (this process should exit); otherwise
    // listens, registers a LinuxLinkReceiver with that link and returns true.
    static bool forwardOrListen(const QStringList &arguments);

    // Hands message (a link's text, or empty) to the running instance; false when none answers.
    bool forwardToRunning(const QString &message, int timeoutMs = 1000) const;
    // Starts listening; a socket left by a crashed instance is replaced. False when it cannot.
    bool listen();
    bool isListening() const;
    // forwardToRunning(link) when an instance runs (returns false), else listen() (returns true).
    bool forwardOrListenWith(const std::optional<QUrl> &link);

    QString serverName() const { return mName; }

Q_SIGNALS:
    // A non-empty message from a later process.
    void messageReceived(const QString &message);

private:
    void acceptConnections();

    QString mName;
    QLocalServer *mServer = nullptr;
};
