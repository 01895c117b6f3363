#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

class QTcpServer;
class QTcpSocket;

// How a browser sign-in ended at the loopback listener.
struct LoopbackRedirectOutcome {
    enum class Kind { code, providerError, cancelled, timedOut };
    Kind kind = Kind::cancelled;
    QString value; // the authorization code, or the provider's error code
};

// A one-shot HTTP listener on 127.0.0.1 (never another interface) for an OAuth redirect. Only a
// GET of "/" carrying the expected state ends it; the browser gets a short Russian page either
// way. A redirect with another state is refused and the listener keeps waiting. After the first
// outcome (redirect, cancel or time-out) the port is closed.
class LoopbackRedirectListener : public QObject {
    Q_OBJECT
public:
    explicit LoopbackRedirectListener(QString expectedState, QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    bool listen(); // on a free port; false when none could be opened
    QUrl redirectUri() const; // "http://127.0.0.1:<port>/"

    // Ends the wait (no-op once ended).
    void finish(LoopbackRedirectOutcome outcome);
    const std::optional<LoopbackRedirectOutcome> &outcome() const { return mOutcome; }

    static constexpr qsizetype kMaxRequestBytes = 16 * 1024;

signals:
    void finished();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    static void answer(QTcpSocket *socket, int status, const QString &text);

    QString mExpectedState;
    QTcpServer *mServer;
    QHash<QTcpSocket *, QByteArray> mPending;
    std::optional<LoopbackRedirectOutcome> mOutcome;
};
