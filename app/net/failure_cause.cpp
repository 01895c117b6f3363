/*
 * Sorts exceptions and HTTP statuses into one FailureCause and turns that verdict into Russian
 * text. failureCauseOf tests the exception's type step by step and passes transport, status and
 * disk errors to small mapping helpers. The exception_ptr form and caughtFailureCause lead into
 * the same tests. On the text side, an empty sentence stands for the cause other, and failureLine
 * relies on that to choose the caller's fallback.
 */
#include "net/failure_cause.h"

#include "net/api_client.h"

#include "data/storage_failure_text.h"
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
    case QNetworkReply::ConnectionRefusedError:
        return FailureCause::refused;
    // HttpExchange reports a connection that never opened as Reason::socket with TimeoutError. It
    // therefore passes through here and ends as timedOut, the same verdict as a late answer.
    case QNetworkReply::TimeoutError:
        return FailureCause::timedOut;
    // Also takes 0, the value used when no Qt error is known, so an offline error without a code
    // reads as serverUnreachable.
    default:
        return FailureCause::serverUnreachable;
    }
}

// Maps by reason first. networkError is consulted just for socket and redirect, where the reason
// alone can't tell the causes apart.
FailureCause httpCause(const HttpClientException &e) {
    switch (e.reason) {
    case HttpClientException::Reason::timeout:
        return FailureCause::timedOut;
    case HttpClientException::Reason::socket:
        return socketCause(e.networkError);
    // Broken and oversized answers share a verdict: something came back, but it could not be used.
    case HttpClientException::Reason::protocol:
    case HttpClientException::Reason::tooLarge:
        return FailureCause::unreadableAnswer;
    case HttpClientException::Reason::redirect:
        // The backend never sends us elsewhere; a network that wants its login page seen does.
        return e.networkError == int(QNetworkReply::InsecureRedirectError) ? FailureCause::captivePortal
                                                                            : FailureCause::serverError;
    case HttpClientException::Reason::other:
        break;
    }
    return FailureCause::other;
}

// Translates the storage layer's reasons one to one; an unknown write failure becomes other, so
// the caller's own wording is shown.
FailureCause writeCause(PrivateFiles::WriteFailure failure) {
    switch (failure) {
    case PrivateFiles::WriteFailure::noSpace:
        return FailureCause::diskFull;
    case PrivateFiles::WriteFailure::readOnly:
        return FailureCause::readOnly;
    case PrivateFiles::WriteFailure::noPermission:
        return FailureCause::noPermission;
    case PrivateFiles::WriteFailure::unknown:
        break;
    }
    return FailureCause::other;
}

} // namespace

// Pointer dynamic_casts give null on a mismatch, so each test falls through to the next. A type
// that none of them recognises ends as other.
FailureCause failureCauseOf(const std::exception &error) {
    if (const auto *network = dynamic_cast<const ApiNetworkException *>(&error)) {
        switch (network->kind) {
        case ApiNetworkErrorKind::timeout:
            return FailureCause::timedOut;
        case ApiNetworkErrorKind::offline:
            return socketCause(network->networkError);
        case ApiNetworkErrorKind::transport:
            // HttpExchange marks the redirects it refuses with InsecureRedirectError, which is
            // what separates a login page from a garbled answer here.
            return network->networkError == int(QNetworkReply::InsecureRedirectError) ? FailureCause::captivePortal
                                                                                       : FailureCause::unreadableAnswer;
        }
    }
    if (const auto *http = dynamic_cast<const HttpClientException *>(&error))
        return httpCause(*http);
    if (const auto *status = dynamic_cast<const ServerStatusError *>(&error))
        return statusFailureCause(status->statusCode);
    // Only where the reader of an answer says so: a format error may as well come from the
    // user's own input or a local file.
    if (const auto *unreadable = dynamic_cast<const UnreadableAnswerError *>(&error))
        return unreadable->portalPage ? FailureCause::captivePortal : FailureCause::unreadableAnswer;
    if (const std::optional<PrivateFiles::WriteFailure> write = writeFailureOf(error))
        return writeCause(*write);
    // Firestore failures are told apart by their code string. "unavailable" gives
    // serverUnreachable and "internal" gives serverError, while a code not listed, such as
    // "permission-denied", falls through to other.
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

// Rethrows to recover the type. A null pointer, or a thrown object not derived from
// std::exception, gives other.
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

// Outside a catch block current_exception() is null, and the result is then other.
FailureCause caughtFailureCause() { return failureCauseOf(std::current_exception()); }

// 404 gives requestRejected and 503 gives serverError. Whatever lies outside 400 to 499 is put
// down to the server, even a 200, so callers must rule out success first.
FailureCause statusFailureCause(int statusCode) {
    return statusCode >= 400 && statusCode <= 499 ? FailureCause::requestRejected : FailureCause::serverError;
}

// timedOut and serverUnreachable share one mark because a subtitle has no room for the difference;
// failureCauseSentence keeps them apart.
QString failureCauseMark(FailureCause cause) {
    switch (cause) {
    case FailureCause::noNetwork:
        return QStringLiteral("Нет сети");
    case FailureCause::timedOut:
    case FailureCause::serverUnreachable:
        return QStringLiteral("Сервер не отвечает");
    case FailureCause::refused:
        return QStringLiteral("Сервер недоступен");
    case FailureCause::serverError:
        return QStringLiteral("Сервер ответил с ошибкой");
    case FailureCause::requestRejected:
        return QStringLiteral("Сервер отклонил запрос");
    case FailureCause::unreadableAnswer:
        return QStringLiteral("Непонятный ответ сервера");
    case FailureCause::captivePortal:
        return QStringLiteral("Сеть просит входа");
    case FailureCause::diskFull:
        return QStringLiteral("Диск заполнен");
    case FailureCause::readOnly:
        return QStringLiteral("Диск только для чтения");
    case FailureCause::noPermission:
        return QStringLiteral("Нет прав на запись");
    case FailureCause::other:
        break;
    }
    return {};
}

// The switch has no default, so a compiler can warn when a new cause lacks a sentence. Such a
// cause would return an empty string and be treated like other by failureLine.
QString failureCauseSentence(FailureCause cause) {
    switch (cause) {
    case FailureCause::noNetwork:
        return QStringLiteral("Нет соединения с интернетом. Проверьте сеть и повторите попытку.");
    case FailureCause::timedOut:
        return QStringLiteral("Сервер не отвечает. Проверьте соединение и попробуйте ещё раз.");
    case FailureCause::refused:
        return QStringLiteral("Сервер не принимает соединения. Попробуйте ещё раз чуть позже.");
    case FailureCause::serverUnreachable:
        return QStringLiteral("Сервер не отвечает. Попробуйте ещё раз чуть позже.");
    case FailureCause::serverError:
        return QStringLiteral("Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже.");
    case FailureCause::requestRejected:
        return QStringLiteral("Сервер отклонил запрос. Попробуйте ещё раз; если не выйдет, обновите приложение.");
    case FailureCause::unreadableAnswer:
        return QStringLiteral("Сервер прислал ответ, который не удалось прочитать. Попробуйте ещё раз чуть позже.");
    case FailureCause::captivePortal:
        return QStringLiteral("Вместо сервера ответила страница входа в сеть (например, в кафе или гостинице). Войдите в сеть "
                              "в браузере и попробуйте ещё раз.");
    // A disk's refusal is always of a write: nothing was saved.
    case FailureCause::diskFull:
        return storageFailureText(PrivateFiles::WriteFailure::noSpace);
    case FailureCause::readOnly:
        return storageFailureText(PrivateFiles::WriteFailure::readOnly);
    case FailureCause::noPermission:
        return storageFailureText(PrivateFiles::WriteFailure::noPermission);
    case FailureCause::other:
        break;
    }
    return {};
}

// The lead must end in its own punctuation, since just a space is added. "Фото не загрузилось:"
// with refused gives "Фото не загрузилось: Сервер не принимает соединения. Попробуйте ещё раз чуть
// позже." With other, the lead is dropped and the fallback is returned whole.
QString failureLine(const QString &lead, FailureCause cause, const QString &fallback) {
    const QString sentence = failureCauseSentence(cause);
    return sentence.isEmpty() ? fallback : lead + QLatin1Char(' ') + sentence;
}
