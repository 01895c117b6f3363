/*
 * Checks what a user reads when something fails. Each case throws an exception and compares the
 * text made from it while it is still being handled, as a real catch block would. The fallback
 * stands for the screen's own words and comes back when the exception holds nothing fit to show. A
 * walk over the causes ties them to their marks and sentences, and account errors are asked
 * directly through userText().
 */
#include "accounts/auth_api_service.h"
#include "net/api_client.h"
#include "utils/errors.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// What a person reads for each kind of failure: a lost connection in its own words, our own
// Russian sentences without "Bad state:", everything technical replaced by the caller's fallback.
TEST(UserFailureTextTest, EachFailureReadsAsASentence) {
    const QString fallback = QStringLiteral("Попробуйте ещё раз.");
    const QUrl api(QStringLiteral("http://127.0.0.1:1/api/v1/support/messages"));
    const struct {
        const char *name;
        // A callable instead of a stored exception lets the rows throw unrelated types,
        // std::runtime_error included, and each reaches the catch with its own type.
        std::function<void()> raise;
        // The full text expected, not a part of it. In the row with an address the message is cut
        // before "URL:", so only its first sentence stays.
        QString text;
    } cases[] = {
        {"refused", [&] { throw ApiNetworkException(ApiNetworkErrorKind::offline, "POST", api, "r1", "refused"); },
         failureCauseSentence(FailureCause::serverUnreachable)},
        {"time-out", [&] { throw ApiNetworkException(ApiNetworkErrorKind::timeout, "GET", api, "r2", "slow"); },
         failureCauseSentence(FailureCause::timedOut)},
        // Qt's own words, in Russian when Qt speaks it, are never a whole message.
        {"Qt's text",
         [] { throw HttpClientException(HttpClientException::Reason::other, 0, QStringLiteral("Соединение закрыто")); },
         fallback},
        {"transport", [&] { throw ApiNetworkException(ApiNetworkErrorKind::transport, "GET", api, "r3", "tls"); },
         failureCauseSentence(FailureCause::unreadableAnswer)},
        {"own sentence", [] { throw StateError(QStringLiteral("Отзыв недоступен: нет подтверждённой покупки")); },
         QStringLiteral("Отзыв недоступен: нет подтверждённой покупки")},
        {"own sentence with an address",
         [] { throw StateError(QStringLiteral("Нет связи с сервером подписки. URL: https://h.example/sub/0f1e2d3c")); },
         QStringLiteral("Нет связи с сервером подписки.")},
        {"English state", [] { throw StateError(QStringLiteral("no session")); }, fallback},
        {"library text", [] { throw std::runtime_error("PERMISSION_DENIED: no access"); }, fallback},
        {"format", [] { throw FormatException(QStringLiteral("type must be object, but is array")); }, fallback},
        {"class name in Russian text", [] { throw AppException(QStringLiteral("Ошибка: TimeoutException after 0:00:10")); },
         fallback},
    };
    for (const auto &c : cases) {
        try {
            c.raise();
            // ADD_FAILURE neither throws nor leaves the test, so a row that did not throw is
            // reported and the remaining rows still run.
            ADD_FAILURE() << c.name << " did not throw";
        } catch (...) {
            // The helper gets only the fallback and finds the exception through the active
            // handler, so this call has to stay inside the catch block.
            EXPECT_EQ(caughtUserFailureText(fallback), c.text) << c.name;
        }
    }
}

// Every kind of failure has a short mark and a Russian sentence of what to do; only "other"
// leaves the screen's own words.
TEST(UserFailureTextTest, EveryCauseHasItsSentence) {
    // Casting 0, 1, 2 and so on to the enum needs contiguous values with other as the last one; a
    // cause added after it would not be visited.
    for (int i = 0; i <= int(FailureCause::other); ++i) {
        const auto cause = FailureCause(i);
        SCOPED_TRACE(i);
        if (cause == FailureCause::other) {
            EXPECT_TRUE(failureCauseSentence(cause).isEmpty());
            EXPECT_TRUE(failureCauseMark(cause).isEmpty());
            continue;
        }
        // Only the fitness of the text for a user is checked, not its wording, so a sentence can
        // be reworded without touching this test.
        EXPECT_TRUE(isUserFacingText(failureCauseSentence(cause))) << failureCauseSentence(cause).toStdString();
        EXPECT_TRUE(isUserFacingText(failureCauseMark(cause)));
    }
}

TEST(UserFailureTextTest, AccountFailuresKeepTheBackendsSentenceOnly) {
    const QString fallback = QStringLiteral("Не удалось отправить");
    EXPECT_EQ(AuthApiException(AuthErrorCode::invalidEmail, QStringLiteral("Некорректный email")).userText(fallback),
              QStringLiteral("Некорректный email"));
    // The code is unknown here and in the next check: a technical text and no text at all both
    // give way to the fallback.
    EXPECT_EQ(AuthApiException(AuthErrorCode::unknown, QStringLiteral("HTTP 418")).userText(fallback), fallback);
    EXPECT_EQ(AuthApiException(AuthErrorCode::unknown, std::nullopt).userText(fallback), fallback);
    // For the network code neither the raw exception text nor the fallback is shown; the fixed
    // transport text replaces both.
    EXPECT_EQ(AuthApiException(AuthErrorCode::network,
                               QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.offline, POST /x, req=1, cause=)"))
                  .userText(fallback),
              UserFailureTexts::kTransport);
}
