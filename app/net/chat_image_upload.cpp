/*
 * Uploads a picture by two routes in turn and reduces the result to an address or a cause.
 * uploadChatImage fetches the bearer headers and hands them to the backend route, which turns
 * refusals and exceptions into a returned cause. Without an address from there, it asks for the
 * headers again and tries Cloud Storage with the bare token. The cause stays that of the backend
 * route even when the second route fails too.
 */
#include "net/chat_image_upload.h"

#include "net/api_client.h"
#include "storage_rest/cloud_storage.h"
#include "utils/app_clock.h"
#include "utils/detach.h"
#include "utils/image_content_type.h"

namespace {

const QString kUploadAuthorization = QStringLiteral("Authorization");

QCoro::Task<ChatImageUpload> uploadThroughBackend(const QLoggingCategory &category, QString path, QString label,
                                                  QByteArray bytes, TextMap headers) {
    // Base64 makes the body about a third larger than the picture: 3 MB of bytes become 4 MB of
    // text. The type is guessed from the bytes, not from a file name.
    const Json body = {{"imageBase64", bytes.toBase64().toStdString()},
                       {"contentType", guessImageContentType(bytes).toStdString()}};
    ApiClient client;
    try {
        const ApiResponse response = co_await client.postJson(path, body, headers);
        client.close();
        if (response.statusCode < 200 || response.statusCode > 299) {
            qCWarning(category).noquote() << label + QStringLiteral(" refused:") << response.statusCode;
            co_return ChatImageUpload{std::nullopt, statusFailureCause(response.statusCode)};
        }
        // A network's login page or another's answer is told as such.
        const Json answer = backendObjectAnswer(response, label);
        // A missing, non-string or blank imageUrl counts as an unreadable answer, although the
        // status was 2xx.
        const Json *url = json::find(answer, "imageUrl");
        if (url && url->is_string() && !json::toQString(*url).trimmed().isEmpty())
            co_return ChatImageUpload{json::toQString(*url).trimmed()};
        qCWarning(category).noquote() << label + QStringLiteral(": answer without an imageUrl");
        co_return ChatImageUpload{std::nullopt, FailureCause::unreadableAnswer};
    } catch (...) {
        logCaughtFailure(category, label);
        co_return ChatImageUpload{std::nullopt, caughtFailureCause()};
    }
}

QCoro::Task<std::optional<QString>> uploadToCloudStorage(const QLoggingCategory &category, QString folder, QString label,
                                                         QByteArray bytes, QString idToken) {
    const QString contentType = guessImageContentType(bytes);
    const QString path = folder + QLatin1Char('/') + QString::number(AppClock::nowMs()) + QLatin1Char('.') +
                         imageFileExtensionFor(contentType);
    try {
        const QString url = co_await CloudStorage::instance().putData(path, bytes, contentType, idToken);
        if (!url.trimmed().isEmpty())
            co_return url.trimmed();
    } catch (...) {
        logCaughtFailure(category, label + QStringLiteral(" to Cloud Storage"));
    }
    // A blank address and a caught exception end alike here, so the caller keeps the cause it
    // already has.
    co_return std::nullopt;
}

} // namespace

QCoro::Task<ChatImageUpload> uploadChatImage(const QLoggingCategory &category, ChatImageUploadTarget target,
                                             QByteArray bytes) {
    TextMap headers = co_await firebaseBearerHeaders();
    ChatImageUpload outcome;
    // Without the header the backend is skipped, and outcome keeps its default cause, other.
    if (headers.contains(kUploadAuthorization)) {
        outcome = co_await uploadThroughBackend(category, target.backendPath, target.logLabel, bytes, headers);
        if (outcome.url)
            co_return outcome;
        // The token may have been renewed meanwhile.
        headers = co_await firebaseBearerHeaders();
    }
    const QString owner = target.owner.trimmed();
    QString token = headers.value(kUploadAuthorization);
    // A missing header reads as an empty string and fails the prefix test, so signed-out users
    // stop here.
    if (owner.isEmpty() || !token.startsWith(QLatin1String("Bearer ")))
        co_return outcome;
    // Drops the 7 characters of "Bearer ", so "Bearer abc" becomes "abc".
    token.remove(0, 7);
    if (std::optional<QString> url = co_await uploadToCloudStorage(
            category, target.storageRoot + QLatin1Char('/') + owner, target.logLabel, bytes, token))
        outcome.url = std::move(url);
    // After a Cloud Storage success, failure may still hold the backend's cause, so url has to be
    // tested first.
    co_return outcome;
}

QString photoNotUploadedText(FailureCause failure) {
    return failureLine(QStringLiteral("Фото не загрузилось:"), failure,
                       QStringLiteral("Фото не загрузилось: попробуйте ещё раз или выберите другое фото."));
}
