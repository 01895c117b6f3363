#include "net/failure_cause.h"

#include "net/api_client.h"

#include "firestore/firestore.h"
#include "http/http_exchange.h"

#include <QtNetwork/QNetworkReply>

namespace {

// A socket failure: a missing network (no name resolution, no route) or a server that refused,
// dropped or never took the connection.
FailureCause socketCause(int networkError) {
    switch (networkError) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return FailureCause::noNetwork;
    default:
        return FailureCause::serverUnreachable;
    }
}

FailureCause httpCause(const HttpClientException &e) {
    switch (e.reason) {
    case HttpClientException::Reason::timeout:
        return FailureCause::serverUnreachable;
    case HttpClientException::Reason::socket:
        return socketCause(e.networkError);
    case HttpClientException::Reason::protocol:
    case HttpClientException::Reason::tooLarge:
        return FailureCause::unreadableAnswer;
    case HttpClientException::Reason::redirect:
        return FailureCause::serverError;
    case HttpClientException::Reason::other:
        break;
    }
    return FailureCause::other;
}

} // namespace

FailureCause failureCauseOf(const std::exception &error) {
    if (const auto *network = dynamic_cast<const ApiNetworkException *>(&error)) {
        switch (network->kind) {
        case ApiNetworkErrorKind::timeout:
            return FailureCause::serverUnreachable;
        case ApiNetworkErrorKind::offline:
            return socketCause(network->networkError);
        case ApiNetworkErrorKind::transport:
            return FailureCause::unreadableAnswer;
        }
    }
    if (const auto *http = dynamic_cast<const HttpClientException *>(&error))
        return httpCause(*http);
    if (dynamic_cast<const ServerStatusError *>(&error))
        return FailureCause::serverError;
    // Only where the reader of an answer says so: a format error may as well come from the
    // user's own input or a local file.
    if (dynamic_cast<const UnreadableAnswerError *>(&error))
        return FailureCause::unreadableAnswer;
    if (const auto *firestore = dynamic_cast<const FirestoreException *>(&error)) {
        const QString &code = firestore->code();
        if (code == QLatin1String("unavailable") || code == QLatin1String("deadline-exceeded"))
            return FailureCause::serverUnreachable;
        if (code == QLatin1String("internal") || code == QLatin1String("unknown") || code == QLatin1String("aborted")
            || code == QLatin1String("resource-exhausted") || code == QLatin1String("data-loss"))
            return FailureCause::serverError;
    }
    return FailureCause::other;
}

FailureCause failureCauseOf(const std::exception_ptr &error) {
    if (!error)
        return FailureCause::other;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return failureCauseOf(e);
    } catch (...) {
        return FailureCause::other;
    }
}

FailureCause caughtFailureCause() { return failureCauseOf(std::current_exception()); }

QString failureCauseMark(FailureCause cause) {
    switch (cause) {
    case FailureCause::noNetwork:
        return QStringLiteral("Нет сети");
    case FailureCause::serverUnreachable:
        return QStringLiteral("Сервер не отвечает");
    case FailureCause::serverError:
        return QStringLiteral("Сервер ответил с ошибкой");
    case FailureCause::unreadableAnswer:
        return QStringLiteral("Непонятный ответ сервера");
    case FailureCause::other:
        break;
    }
    return {};
}

QString failureCauseSentence(FailureCause cause) {
    switch (cause) {
    case FailureCause::noNetwork:
        return QStringLiteral("Нет сети. Проверьте подключение к интернету.");
    case FailureCause::serverUnreachable:
        return QStringLiteral("Сервер не отвечает. Попробуйте ещё раз чуть позже.");
    case FailureCause::serverError:
        return QStringLiteral("Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже.");
    case FailureCause::unreadableAnswer:
        return QStringLiteral("Сервер прислал ответ, который не удалось прочитать. Попробуйте ещё раз чуть позже.");
    case FailureCause::other:
        break;
    }
    return {};
}

QString failureLine(const QString &lead, FailureCause cause, const QString &fallback) {
    const QString sentence = failureCauseSentence(cause);
    return sentence.isEmpty() ? fallback : lead + QLatin1Char(' ') + sentence;
}
