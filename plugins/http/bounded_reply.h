#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

// Rules every HTTP exchange of the App keeps, whoever makes it (the backend client, the identity
// REST calls, Remote Config): answers are read with a byte limit, and redirects are never
// followed by Qt itself, so no request header or body reaches an origin the caller did not pick.
namespace HttpRules {

// JSON APIs: more than this is not an answer we want, whatever it claims to be.
constexpr qint64 kDefaultMaxBodyBytes = 8 * 1024 * 1024;

// Qt follows any redirect but https to http by default, resending Authorization and the body.
void keepRedirectsManual(QNetworkRequest &request);

// Same scheme, host and port (a missing port counts as the scheme's default).
bool sameOrigin(const QUrl &a, const QUrl &b);
// "scheme://host:port", for log lines: never a path or a query.
QString originOf(const QUrl &url);
// The absolute target of a finished redirect answer (301, 302, 303, 307, 308 with a Location),
// resolved against from; none for any other answer.
std::optional<QUrl> redirectTarget(const QNetworkReply &reply, const QUrl &from);

} // namespace HttpRules

// The body of a reply, read as it arrives and never buffered past maxBytes: an answer whose
// Content-Length or whose delivered bytes pass the limit is aborted at once (the caller then
// sees exceeded(), not the abort). Qt is also asked to keep only a small read buffer, so the
// network is not read ahead of us and an abort ends the reading for good. Attach right after
// the request was sent, before the event loop runs again: the network thread reads without limit
// until the size reaches it.
//
// With a sink the body is not kept: each chunk goes to the sink as it arrives (a file being
// written), still counted against maxBytes; a sink that answers false stops the transfer
// (sinkStopped()). The sink is dropped with this object, so it may refer to the caller's frame.
class BoundedReplyBody {
public:
    using Sink = std::function<bool(const QByteArray &chunk)>;

    BoundedReplyBody(QNetworkReply *reply, qint64 maxBytes, Sink sink = {});
    ~BoundedReplyBody();
    BoundedReplyBody(const BoundedReplyBody &) = delete;
    BoundedReplyBody &operator=(const BoundedReplyBody &) = delete;

    // Reads the next slice of what has arrived (bounded as ever); true while more is waiting.
    // After the reply finished, a caller that must not stall reads the rest this way, a slice
    // per turn of the event loop, before take().
    bool readSlice();
    // After the reply finished: reads what is left (still bounded) and hands the body over
    // (empty with a sink, which got everything).
    QByteArray take();
    bool exceeded() const;
    bool sinkStopped() const;
    qint64 maxBytes() const;
    // After take(): a Content-Length the body fell short of ("N of M bytes"), else nullopt. Qt
    // may report such an answer finished when the close and the last bytes arrive together.
    std::optional<QString> cutShort() const;
    // "Answer larger than N bytes: M bytes arrived" or "...: M bytes announced".
    QString exceededMessage() const;

private:
    struct State;
    std::shared_ptr<State> mState; // shared with the reply's signal handlers
};
