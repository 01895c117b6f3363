#include "http/bounded_reply.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

// Enough for a few TCP segments; what Qt holds beyond our own buffer.
constexpr qint64 kQtReadBuffer = 64 * 1024;
// Bytes taken in one turn of the event loop. Qt hands over what its thread still holds at once
// when an answer ends (megabytes of a subscription): copied into fresh pages in one go, that is
// a lost frame or several.
constexpr qint64 kReadSlice = 256 * 1024;

int httpDefaultPort(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

} // namespace

void HttpRules::keepRedirectsManual(QNetworkRequest &request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

bool HttpRules::sameOrigin(const QUrl &a, const QUrl &b) {
    return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(httpDefaultPort(a)) == b.port(httpDefaultPort(b));
}

QString HttpRules::originOf(const QUrl &url) {
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
           + QString::number(url.port(httpDefaultPort(url)));
}

std::optional<QUrl> HttpRules::redirectTarget(const QNetworkReply &reply, const QUrl &from) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const QByteArray location = reply.rawHeader("Location").trimmed();
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    if (!target.isValid())
        return std::nullopt;
    return target;
}

struct BoundedReplyBody::State {
    QNetworkReply *reply = nullptr;
    qint64 maxBytes = 0;
    Sink sink;
    QByteArray body;
    qint64 taken = 0;             // bytes kept or handed to the sink
    qint64 arrived = 0;           // counted past the limit too, for the message
    std::optional<qint64> announced; // a Content-Length over the limit
    bool exceeded = false;
    bool sinkStopped = false;
    bool readPending = false; // a later slice is queued

    void stop() {
        body.clear();
        if (!reply->isFinished())
            reply->abort();
    }

    void onMetaData() {
        if (exceeded || sinkStopped)
            return;
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (ok && length > maxBytes) {
            announced = length;
            exceeded = true;
            stop();
            return;
        }
        // Grown as it arrives, a body of megabytes would be copied again at every doubling.
        if (ok && length > 0 && !sink)
            body.reserve(qsizetype(length));
    }

    // Reads up to kReadSlice bytes of what has arrived; true while more is waiting.
    bool readSlice() {
        qint64 budget = kReadSlice;
        while (budget > 0 && !exceeded && !sinkStopped) {
            const qint64 available = reply->bytesAvailable();
            if (available <= 0)
                return false;
            if (taken + available > maxBytes) {
                arrived += available;
                exceeded = true;
                stop();
                return false;
            }
            const qint64 want = std::min(available, budget);
            qint64 got = 0;
            if (!sink) {
                // Straight into the body: no chunk of its own to allocate and copy again.
                const qsizetype kept = body.size();
                body.resize(kept + qsizetype(want));
                got = std::max<qint64>(0, reply->read(body.data() + kept, want));
                body.resize(kept + qsizetype(got));
            } else {
                const QByteArray chunk = reply->read(want);
                got = chunk.size();
                if (got > 0 && !sink(chunk)) {
                    arrived += got;
                    taken += got;
                    sinkStopped = true;
                    stop();
                    return false;
                }
            }
            if (got <= 0)
                return false;
            arrived += got;
            taken += got;
            budget -= got;
        }
        return !exceeded && !sinkStopped && reply->bytesAvailable() > 0;
    }

    // A slice now, the rest in later turns of the event loop. A timer, not a posted call: posted
    // calls made while posted events are delivered run in the same pass, with no frame between.
    static void readAvailable(const std::shared_ptr<State> &state) {
        if (state->readPending || !state->readSlice())
            return;
        state->readPending = true;
        QTimer::singleShot(0, state->reply, [state] {
            state->readPending = false;
            if (state->reply)
                readAvailable(state);
        });
    }
};

BoundedReplyBody::BoundedReplyBody(QNetworkReply *reply, qint64 maxBytes, Sink sink) : mState(std::make_shared<State>()) {
    mState->reply = reply;
    mState->maxBytes = qMax<qint64>(0, maxBytes);
    mState->sink = std::move(sink);
    // The network thread reads without limit until it learns the size, and a busy UI thread
    // cannot make up for that: what it read waits in posted events, and readyRead is held back
    // while more of them are pending. So the size goes out at once: a request without a body is
    // started inside get(), and the size reaches the network thread right behind the start.
    // A request with a body is started from the event loop instead, and a size set before that is
    // lost: the queued call comes right behind the start there, in the same pass of posted events.
    reply->setReadBufferSize(kQtReadBuffer);
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(kQtReadBuffer); }, Qt::QueuedConnection);
    // The handlers die with the reply; the state outlives both through this object.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state = mState] {
        if (state->reply)
            state->onMetaData();
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [state = mState] {
        if (state->reply)
            State::readAvailable(state);
    });
}

BoundedReplyBody::~BoundedReplyBody() {
    // A reply that outlives its reader (deleted later) reads into nothing that is gone.
    mState->sink = nullptr;
    mState->reply = nullptr;
}

bool BoundedReplyBody::readSlice() {
    return !mState->exceeded && !mState->sinkStopped && mState->reply->isOpen() && mState->readSlice();
}

QByteArray BoundedReplyBody::take() {
    while (readSlice()) {
    }
    return mState->exceeded ? QByteArray() : std::exchange(mState->body, QByteArray());
}

bool BoundedReplyBody::exceeded() const { return mState->exceeded; }

bool BoundedReplyBody::sinkStopped() const { return mState->sinkStopped; }

qint64 BoundedReplyBody::maxBytes() const { return mState->maxBytes; }

std::optional<QString> BoundedReplyBody::cutShort() const {
    const State &state = *mState;
    if (!state.reply || state.exceeded || state.sinkStopped || state.reply->operation() == QNetworkAccessManager::HeadOperation)
        return std::nullopt;
    const int status = state.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300 || status == 204)
        return std::nullopt;
    // A decoded body has its own length; the header counts the encoded bytes.
    const QByteArray encoding = state.reply->rawHeader("Content-Encoding").trimmed();
    if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    bool ok = false;
    const qint64 length = state.reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0 || state.taken >= length)
        return std::nullopt;
    return QStringLiteral("The answer was cut short: %1 of %2 bytes arrived").arg(state.taken).arg(length);
}

QString BoundedReplyBody::exceededMessage() const {
    if (mState->announced)
        return QStringLiteral("Answer larger than %1 bytes: %2 bytes announced").arg(mState->maxBytes).arg(*mState->announced);
    return QStringLiteral("Answer larger than %1 bytes: %2 bytes arrived").arg(mState->maxBytes).arg(mState->arrived);
}
