#pragma once

#include <QtCore/QLockFile>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// One running application per user. Whether another instance is alive is decided by a lock file
// (QLockFile: a lock whose process is gone is stale and taken over), never by a connection
// attempt, so a slow instance is not mistaken for a dead one. The lock holder listens on a local
// socket; a later start hands its link over and waits for the answer, and when it gets none it
// says so and ends: it never becomes a second instance.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Connections served at once; further ones wait in the kernel's queue.
    static constexpr int kMaxConnections = 32;
    // A connection must deliver its line within this time (a later start sends it at once).
    static constexpr std::chrono::milliseconds kConnectionTimeout{2000};
    // How often the listener is checked: rebuilt when it failed or its socket file is gone, and
    // accepting again after it ran out of descriptors.
    static constexpr std::chrono::milliseconds kListenerRetry{1000};
    // How long a later start waits for the running instance to take its link; longer than the
    // connection time-out, so a start queued behind idle connections is still served.
    static constexpr std::chrono::milliseconds kHandOverTimeout{5000};

    struct Limits {
        int maxConnections = kMaxConnections;
        std::chrono::milliseconds connectionTimeout = kConnectionTimeout;
        std::chrono::milliseconds listenerRetry = kListenerRetry;
    };

    enum class Role {
        First,      // holds the lock: this process is the instance (listening when it could)
        HandedOver, // the running instance took the link: this process ends with 0
        Failed,     // the link was refused or not taken: this process ends with an error
    };
    struct StartResult {
        Role role;
        QString error; // for Failed: what went wrong, for the user
    };

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // InstanceLock::defaultServerName: the socket's path, the lock's beside it.
    static QString defaultServerName(QString *why = nullptr);

    // Takes the lock and listens (First); else hands the link (or an empty message) to the lock
    // holder. A link that linkRefusal() refuses fails at once, on either path.
    StartResult start(const std::optional<QUrl> &link, std::chrono::milliseconds handOverTimeout = kHandOverTimeout);

    // Sends one message to the running instance and waits for its answer; the error text, or
    // none when the instance took it. Retries the connection until the time is up, since the
    // instance may have taken the lock but not be listening yet.
    std::optional<QString> forwardToRunning(const QString &message,
                                            std::chrono::milliseconds timeout = kHandOverTimeout) const;

    // Takes the instance lock when no live process holds it.
    bool tryLock();
    // Holds a lock of lockPath() taken before this object existed (a lock not held, or of another
    // path, is ignored).
    void adoptLock(std::unique_ptr<QLockFile> lock);
    bool holdsLock() const;
    // Listens; only the lock holder may, and it replaces whatever socket file is in the way.
    bool listen();
    bool isListening() const { return mListenFd >= 0; }

    void setLimits(const Limits &limits) { mLimits = limits; }
    int connectionCount() const { return int(mConnections.size()); }

    QString serverName() const { return mName; }
    QString socketPath() const;
    QString lockPath() const { return socketPath() + QStringLiteral(".lock"); }

Q_SIGNALS:
    // A later process was taken (its message, empty or not, was accepted and it heard so): the
    // user started the program again. Comes before messageReceived.
    void laterStartReceived();
    // A non-empty message from a later process (it passed linkTextRefusal()).
    void messageReceived(const QString &message);

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void answer(QLocalSocket *socket, const QString &message, const std::optional<QString> &refusal);
    void finish(QLocalSocket *socket);
    void closeListener();
    void checkListener();
    void pauseAccepting();

    QString mName;
    Limits mLimits;
    std::unique_ptr<QLockFile> mLock;
    int mListenFd = -1;
    quint64 mSocketInode = 0;
    bool mStarved = false; // the last accept ran out of descriptors
    QSocketNotifier *mNotifier = nullptr;
    QTimer *mRetry = nullptr;
    QSet<QLocalSocket *> mConnections;
};
