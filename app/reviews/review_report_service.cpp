/*
 * Sends a complaint about one review to the backend and turns each way it can end into an outcome
 * with a ready sentence for the user. The bearer headers are awaited first, and without an
 * Authorization entry nothing is posted. Otherwise the status splits the answer into sent or
 * rejected, and an exception becomes a network error.
 */
#include "reviews/review_report_service.h"

#include "net/user_failure_text.h"
#include "net/api_client.h"
#include "reviews/reviews_log.h"
#include "identity/firebase_bootstrap.h"
#include "utils/detach.h"
#include "net/user_failure_text.h"

bool ReviewReportService::canSubmit() { return FirebaseBootstrap::authenticated(); }

QString ReviewReportService::refusalDetail(int status, const QString &body) {
    // A body that does not parse, or parses to something other than an object, falls through to
    // the status: a 502 with an HTML page gives "Код 502".
    const std::optional<Json> decoded = json::tryParse(body);
    if (decoded && decoded->is_object()) {
        const Json *error = json::find(*decoded, "error");
        // The server's own words only where they are written for the user.
        if (error && error->is_string() && isUserFacingText(json::toQString(*error)))
            return json::toQString(*error);
    }
    return QStringLiteral("Код ") + QString::number(status);
}

QCoro::Task<ReviewReportOutcome> ReviewReportService::postReport(QString providerId, QString reviewId) {
    using Kind = ReviewReportOutcome::Kind;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(QStringLiteral("Authorization")))
        co_return ReviewReportOutcome{Kind::noSession, QStringLiteral("Войдите в аккаунт, чтобы отправить жалобу.")};
    const Json body = {{"providerId", json::fromQString(providerId)}, {"reviewId", json::fromQString(reviewId)}};
    ApiClient client;
    try {
        const ApiResponse response = co_await client.postJson(QStringLiteral("/api/v1/review-reports"), body, headers);
        // Closed before the status is looked at, so both answers below leave with the client
        // closed; the handler does the same after a throw.
        client.close();
        if (response.statusCode >= 200 && response.statusCode <= 299)
            co_return ReviewReportOutcome{Kind::sent, QStringLiteral("Жалоба отправлена. Спасибо, что помогаете сообществу.")};
        qCWarning(lcReviews).noquote() << "review complaint refused:" << response.statusCode;
        co_return ReviewReportOutcome{Kind::rejected, QStringLiteral("Не удалось отправить: ") +
                                                          refusalDetail(response.statusCode, response.body)};
    } catch (...) {
        client.close();
        // Neither helper is handed the exception, so both have to run inside this handler, while
        // it is still the current one.
        logCaughtFailure(lcReviews(), QStringLiteral("review complaint"));
        co_return ReviewReportOutcome{Kind::networkError, QStringLiteral("Ошибка сети: ") +
                                                              caughtUserFailureText(UserFailureTexts::kTransport)};
    }
}
