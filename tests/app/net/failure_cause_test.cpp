/*
 * Checks how failures turn into causes and how causes turn into user-facing text, without sending
 * a request. Small callables throw the exceptions a network call, an HTTP exchange, Firestore,
 * parsing or local storage could raise; a helper captures each one as an exception_ptr, and
 * failureCauseOf classifies it. The first test compares that cause with a table, and the second
 * compares the joined wording of several screens with full expected strings. The tests share no
 * mutable state, so their order does not matter, but each callable has to throw for its row to
 * mean anything.
 */
#include "catalog/widgets/catalog_accordion_app_bar.h"
#include "firestore/firestore.h"
#include "http/http_exchange.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"
#include "orders/order_list_models.h"
#include "orders/purchase_order_steps.h"
#include "preferences/preferences_store.h"

#include <QtNetwork/QNetworkReply>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Nothing connects to this URL here; it only fills the URL argument of the exceptions built below.
const QUrl kFailureApi(QStringLiteral("http://127.0.0.1:1/api/v1/me/orders"));

// Builds the exception without throwing it, so each table row writes its own throw. Kind and Qt
// error are separate arguments because the cause can depend on both: kind offline gives noNetwork
// with HostNotFoundError, refused with ConnectionRefusedError and serverUnreachable with
// RemoteHostClosedError. Method, URL and the two short strings are fixed filler.
ApiNetworkException apiFailure(ApiNetworkErrorKind kind, QNetworkReply::NetworkError error) {
    return ApiNetworkException(kind, QStringLiteral("GET"), kFailureApi, QStringLiteral("r"), QStringLiteral("c"),
                               int(error));
}

// Turns a throwing callable into an exception_ptr, which keeps the concrete exception type so that
// later code can still tell a ServerStatusError from a FormatException. The handler takes any
// type, because the rows throw unrelated classes.
std::exception_ptr raised(const std::function<void()> &raise) {
    try {
        raise();
    } catch (...) {
        // current_exception must be read inside the handler; once the handler ends, it would
        // return null.
        return std::current_exception();
    }
    // Reached only when the callable returned normally. The result is then a null pointer, which
    // must not be passed to std::rethrow_exception, as describe does below.
    return {};
}

} // namespace

// Every failure a request can end in has one cause, whoever raised it: a refused or dropped
// connection with the network up is the server's, not the user's network.
TEST(FailureCauseTest, EachFailureHasOneCause) {
    using Reason = HttpClientException::Reason;
    // Some rows differ in a single argument to pin down what decides the cause. Status 503 gives
    // serverError but 404 gives requestRejected; UnreadableAnswerError gives unreadableAnswer, or
    // captivePortal when its second argument is true. RemoteHostClosedError gives
    // serverUnreachable under kind offline, yet unreadableAnswer under Reason::protocol, so the Qt
    // error alone is not enough.
    const struct {
        const char *name;
        // Holds a callable rather than a ready exception, since the rows throw different types and
        // one column has to fit them all.
        std::function<void()> raise;
        FailureCause cause;
    } rows[] = {
        {"name not resolved", [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::HostNotFoundError); },
         FailureCause::noNetwork},
        {"no route", [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::UnknownNetworkError); },
         FailureCause::noNetwork},
        {"refused", [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::ConnectionRefusedError); },
         FailureCause::refused},
        {"closed", [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::RemoteHostClosedError); },
         FailureCause::serverUnreachable},
        {"frozen", [] { throw apiFailure(ApiNetworkErrorKind::timeout, QNetworkReply::TimeoutError); },
         FailureCause::timedOut},
        {"broken answer", [] { throw apiFailure(ApiNetworkErrorKind::transport, QNetworkReply::ProtocolFailure); },
         FailureCause::unreadableAnswer},
        {"5xx", [] { throw ServerStatusError(503, QStringLiteral("HTTP 503")); }, FailureCause::serverError},
        {"4xx", [] { throw ServerStatusError(404, QStringLiteral("HTTP 404")); }, FailureCause::requestRejected},
        {"unreadable", [] { throw UnreadableAnswerError(QStringLiteral("Bad JSON")); }, FailureCause::unreadableAnswer},
        {"a login page", [] { throw UnreadableAnswerError(QStringLiteral("html"), true); }, FailureCause::captivePortal},
        {"sent elsewhere", [] { throw HttpClientException(Reason::redirect, QNetworkReply::InsecureRedirectError, {}); },
         FailureCause::captivePortal},
        {"exchange, name", [] { throw HttpClientException(Reason::socket, QNetworkReply::HostNotFoundError, {}); },
         FailureCause::noNetwork},
        {"exchange, refused", [] { throw HttpClientException(Reason::socket, QNetworkReply::ConnectionRefusedError, {}); },
         FailureCause::refused},
        {"exchange, time-out", [] { throw HttpClientException(Reason::timeout, QNetworkReply::TimeoutError, {}); },
         FailureCause::timedOut},
        {"exchange, cut short", [] { throw HttpClientException(Reason::protocol, QNetworkReply::RemoteHostClosedError, {}); },
         FailureCause::unreadableAnswer},
        {"Firestore unavailable", [] { throw FirestoreException(QStringLiteral("unavailable"), QStringLiteral("x")); },
         FailureCause::serverUnreachable},
        {"Firestore internal", [] { throw FirestoreException(QStringLiteral("internal"), QStringLiteral("x")); },
         FailureCause::serverError},
        // A format error may be the user's own link or a local file: no server is blamed.
        {"format", [] { throw FormatException(QStringLiteral("type must be object")); }, FailureCause::other},
        {"preferences", [] { throw PreferencesException("cannot be written"); }, FailureCause::other},
        {"disk full", [] { throw PreferencesException("x", PrivateFiles::WriteFailure::noSpace); }, FailureCause::diskFull},
        {"read-only", [] { throw PreferencesException("x", PrivateFiles::WriteFailure::readOnly); }, FailureCause::readOnly},
        {"no permission", [] { throw PreferencesException("x", PrivateFiles::WriteFailure::noPermission); },
         FailureCause::noPermission},
        {"anything else", [] { throw std::runtime_error("x"); }, FailureCause::other},
    };
    for (const auto &row : rows) {
        // All rows share one EXPECT_EQ, so the trace adds the row's name to a failure message. It
        // lasts until the end of the iteration.
        SCOPED_TRACE(row.name);
        // A mismatch is recorded and the loop goes on, so one run reports every wrong row.
        EXPECT_EQ(failureCauseOf(raised(row.raise)), row.cause);
    }
}

// One verdict feeds every screen's failure line: each says what is true, none blames the
// network for a server's fault.
TEST(FailureCauseTest, EveryScreenNamesTheCause) {
    // Joins the screens' texts for one failure into a single string, so a row can be compared in
    // one step. The subtitle and the order list get the cause directly, while the purchase text
    // and the general text work from the exception itself. Both routes must lead to the same
    // verdict.
    const auto describe = [](FailureCause cause, const std::function<void()> &raise) {
        const std::exception_ptr error = raised(raise);
        // The order here fixes the order of the parts in the expected strings. Passing nullopt
        // means no copy time is given, so the subtitle is the bare mark, such as "Нет сети".
        return QStringList{
                   CatalogAccordionAppBar::offlineSubtitle(std::nullopt, cause),
                   OrderListModelBase::errorTextFor(MyPurchasesModel::kErrorLead, cause),
                   purchaseFailureText(error),
                   [&] {
                       try {
                           // caughtUserFailureText receives only a fallback text, so the failure
                           // has to be the exception being handled when it is called. Rethrowing
                           // the captured one sets that up.
                           std::rethrow_exception(error);
                       } catch (...) {
                           // The fallback shows only when the cause has no wording of its own: the
                           // runtime_error row ends with exactly this sentence, while a timeout
                           // ends with "Сервер не отвечает. Проверьте соединение и попробуйте ещё
                           // раз."
                           return caughtUserFailureText(QStringLiteral("Попробуйте ещё раз."));
                       }
                   }(),
               }
            .join(QStringLiteral(" | "));
    };
    // For the causes with their own wording, the same sentence follows the order list's lead and
    // stands alone in the last two parts. The row for other differs: the purchase text brings its
    // own lead, "Не удалось создать заказ.", before the advice to retry.
    const struct {
        FailureCause cause;
        std::function<void()> raise;
        // The compiler joins the adjacent literals with nothing between them, so a space at a line
        // break must be kept inside the quotes or the comparison fails.
        QString lines;
    } rows[] = {
        {FailureCause::noNetwork, [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::HostNotFoundError); },
         QStringLiteral("Нет сети | Не удалось загрузить покупки. Нет соединения с интернетом. Проверьте сеть и повторите "
                        "попытку. | Нет соединения с интернетом. Проверьте сеть и повторите попытку. | Нет соединения с "
                        "интернетом. Проверьте сеть и повторите попытку.")},
        {FailureCause::timedOut, [] { throw apiFailure(ApiNetworkErrorKind::timeout, QNetworkReply::TimeoutError); },
         QStringLiteral("Сервер не отвечает | Не удалось загрузить покупки. Сервер не отвечает. Проверьте соединение и "
                        "попробуйте ещё раз. | Сервер не отвечает. Проверьте соединение и попробуйте ещё раз. | Сервер не "
                        "отвечает. Проверьте соединение и попробуйте ещё раз.")},
        {FailureCause::serverUnreachable,
         [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::RemoteHostClosedError); },
         QStringLiteral("Сервер не отвечает | Не удалось загрузить покупки. Сервер не отвечает. Попробуйте ещё раз чуть "
                        "позже. | Сервер не отвечает. Попробуйте ещё раз чуть позже. | Сервер не отвечает. Попробуйте ещё "
                        "раз чуть позже.")},
        // A refused connection is the server's, not the user's internet.
        {FailureCause::refused,
         [] { throw apiFailure(ApiNetworkErrorKind::offline, QNetworkReply::ConnectionRefusedError); },
         QStringLiteral("Сервер недоступен | Не удалось загрузить покупки. Сервер не принимает соединения. Попробуйте ещё "
                        "раз чуть позже. | Сервер не принимает соединения. Попробуйте ещё раз чуть позже. | Сервер не "
                        "принимает соединения. Попробуйте ещё раз чуть позже.")},
        {FailureCause::requestRejected, [] { throw ServerStatusError(403, QStringLiteral("HTTP 403: fault")); },
         QStringLiteral("Сервер отклонил запрос | Не удалось загрузить покупки. Сервер отклонил запрос. Попробуйте ещё "
                        "раз; если не выйдет, обновите приложение. | Сервер отклонил запрос. Попробуйте ещё раз; если "
                        "не выйдет, обновите приложение. | Сервер отклонил запрос. Попробуйте ещё раз; если не выйдет, "
                        "обновите приложение.")},
        {FailureCause::captivePortal, [] { throw UnreadableAnswerError(QStringLiteral("html"), true); },
         QStringLiteral("Сеть просит входа | Не удалось загрузить покупки. Вместо сервера ответила страница входа в сеть "
                        "(например, в кафе или гостинице). Войдите в сеть в браузере и попробуйте ещё раз. | Вместо сервера "
                        "ответила страница входа в сеть (например, в кафе или гостинице). Войдите в сеть в браузере и "
                        "попробуйте ещё раз. | Вместо сервера ответила страница входа в сеть (например, в кафе или гостинице). "
                        "Войдите в сеть в браузере и попробуйте ещё раз.")},
        {FailureCause::serverError, [] { throw ServerStatusError(502, QStringLiteral("HTTP 502")); },
         QStringLiteral("Сервер ответил с ошибкой | Не удалось загрузить покупки. Сервер ответил с ошибкой. Попробуйте "
                        "ещё раз чуть позже. | Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже. | Сервер ответил "
                        "с ошибкой. Попробуйте ещё раз чуть позже.")},
        {FailureCause::unreadableAnswer, [] { throw UnreadableAnswerError(QStringLiteral("Bad JSON")); },
         QStringLiteral("Непонятный ответ сервера | Не удалось загрузить покупки. Сервер прислал ответ, который не "
                        "удалось прочитать. Попробуйте ещё раз чуть позже. | Сервер прислал ответ, который не удалось "
                        "прочитать. Попробуйте ещё раз чуть позже. | Сервер прислал ответ, который не удалось прочитать. "
                        "Попробуйте ещё раз чуть позже.")},
        {FailureCause::other, [] { throw std::runtime_error("x"); },
         QStringLiteral("Не обновлено | Не удалось загрузить покупки. Попробуйте ещё раз. | Не удалось создать заказ. "
                        "Попробуйте ещё раз. | Попробуйте ещё раз.")},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(describe(row.cause, row.raise), row.lines);
        // Ties the hand-written cause to the exception. Without this check, a row could pair them
        // wrongly and the parts built from the cause alone would not show it. The callable runs a
        // second time here, so it must throw the same failure on each call.
        EXPECT_EQ(failureCauseOf(raised(row.raise)), row.cause);
    }
    // With the time of the copy the mark leads the catalogue's subtitle.
    EXPECT_TRUE(CatalogAccordionAppBar::offlineSubtitle(0, FailureCause::serverError)
                    .startsWith(QStringLiteral("Сервер ответил с ошибкой · каталог от ")));
}
