#include "support/reports_service.h"

#include "config/app_config.h"
#include "net/answer_errors.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "net/chat_image_upload.h"
#include "reset_registry.h"
#include "reviews/reviews_log.h"
#include "support/support_chat_service.h"
#include "utils/detach.h"
#include "utils/off_thread.h"
#include "utils/polled_stream.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>

Q_LOGGING_CATEGORY(lcReports, "reports")

namespace {

const QString kReportsAuthorization = QStringLiteral("Authorization");
const QString kReportsPath = QStringLiteral("/api/v1/me/reports");
const QString kReportMessagesPath = QStringLiteral("/api/v1/me/reports/messages");
const QString kReportUploadPath = QStringLiteral("/api/v1/me/reports/upload-image");

// The process-wide state behind ReportsService.
struct ReportTables {
    std::optional<QString> activeReportId;
    QHash<QString, SupportChatMessageList> cache;
    PokeSignals pokes;
    // Bumped by every reset: an answer read across one belongs to state that is gone.
    quint64 epoch = 0;
};

ReportTables &reportTables() {
    static ReportTables tables;
    PELORA_REGISTER_RESET("ReportsService", [] {
        ReportTables &t = reportTables();
        t.activeReportId.reset();
        t.cache.clear();
        t.pokes.clear();
        ++t.epoch;
    });
    return tables;
}

// The guard of a continuation: true (and logged) when a reset came while it waited.
bool reportsResetSince(quint64 epoch) {
    if (reportTables().epoch == epoch)
        return false;
    qCDebug(lcReports) << "report thread answer dropped: the reports were reset meanwhile";
    return true;
}

bool reportIs2xx(int status) { return status >= 200 && status <= 299; }

SupportChatMessageList reportCachedOrEmpty(const QString &cacheKey) { return reportTables().cache.value(cacheKey); }

// An answer's "reportId", when it is text that is not blank.
std::optional<QString> reportIdOf(const Json &answer) {
    const Json *id = json::find(answer, "reportId");
    if (!id || !id->is_string())
        return std::nullopt;
    const QString trimmed = json::toQString(*id).trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// That id becomes the active report.
void ingestReportEnvelope(const Json &answer) {
    if (std::optional<QString> id = reportIdOf(answer))
        reportTables().activeReportId = std::move(*id);
}

// Takes "id" out of a message object (text; missing or null: empty; another kind throws) and
// builds the message from the rest.
SupportChatMessage reportMessageOf(Json object) {
    const QString id = json::string(object, "id");
    object.erase("id");
    return SupportChatMessage::fromJsonMap(object, id);
}

// The error answer of a report endpoint: its status, "error"."code" (trimmed, when not blank)
// and "error"."message" (trimmed; empty when there is none).
ReportApiResult reportFailureOf(int status, const QString &body) {
    ReportApiResult result;
    result.httpStatus = status;
    result.message = QString();
    const std::optional<Json> decoded = json::tryParse(body);
    const Json *error = decoded ? json::find(*decoded, "error") : nullptr;
    if (error && error->is_object()) {
        const Json *code = json::find(*error, "code");
        if (code && code->is_string() && !json::toQString(*code).trimmed().isEmpty())
            result.errorCode = json::toQString(*code).trimmed();
        const Json *message = json::find(*error, "message");
        if (message && message->is_string())
            result.message = json::toQString(*message).trimmed();
    }
    return result;
}

// "error"."message" of a refusal, trimmed; empty when the body has none.
QString reportRefusalMessage(const QString &body) {
    const std::optional<Json> decoded = json::tryParse(body);
    const Json *error = decoded ? json::find(*decoded, "error") : nullptr;
    const Json *message = error ? json::find(*error, "message") : nullptr;
    return message && message->is_string() ? json::toQString(*message).trimmed() : QString();
}

ReportApiResult reportNetworkFailure() {
    ReportApiResult result;
    result.errorCode = QStringLiteral("network");
    return result;
}

// createReport and fetchReport: the same call but for the verb, the body and the meaning of 404.
QCoro::Task<ReportApiResult> reportCall(bool create, Json body) {
    const TextMap headers = co_await firebaseBearerHeaders(true);
    if (!headers.contains(kReportsAuthorization)) {
        ReportApiResult result;
        result.httpStatus = 401;
        result.errorCode = QStringLiteral("unauthorized");
        result.message = QStringLiteral("Нет сессии Firebase. Войдите в аккаунт.");
        co_return result;
    }
    ApiClient client;
    ApiResponse response;
    try {
        if (create)
            response = co_await client.postJson(kReportsPath, body, headers);
        else
            response = co_await client.get(kReportsPath, headers);
    } catch (...) {
        logCaughtFailure(lcReports(), create ? QStringLiteral("report creation") : QStringLiteral("report lookup"));
        co_return reportNetworkFailure();
    }
    client.close();
    if (!create && response.statusCode == 404) {
        ReportApiResult result;
        result.errorCode = QStringLiteral("report_not_found");
        co_return result;
    }
    if (!reportIs2xx(response.statusCode)) {
        qCWarning(lcReports).noquote() << (create ? "report creation" : "report lookup") << "refused:" << response.statusCode;
        co_return reportFailureOf(response.statusCode, response.body);
    }
    const std::optional<Json> decoded = json::tryParse(response.body);
    if (!decoded || !(decoded->is_object() || decoded->is_null())) {
        qCWarning(lcReports) << "report answer is neither a JSON object nor null";
        co_return reportNetworkFailure();
    }
    const Json *report = json::find(*decoded, "report");
    if (report && report->is_object()) {
        const UserReportSummary summary = UserReportSummary::fromJson(*report);
        if (!summary.reportId.isEmpty()) {
            ReportsService::instance().bindActiveReport(summary);
            ReportApiResult result;
            result.report = summary;
            result.httpStatus = response.statusCode;
            co_return result;
        }
    }
    ReportApiResult result;
    result.httpStatus = response.statusCode;
    result.errorCode = QStringLiteral("invalid_response");
    co_return result;
}

// What the parsing thread makes of a thread answer: its report id, and its messages oldest
// first or what mapping them threw (raised only after the id was taken in, as the envelope of
// an answer binds its report even when a message cannot be read).
struct ReportThreadAnswer {
    std::optional<QString> reportId;
    SupportChatMessageList messages;
    std::exception_ptr mappingError;
};

// Parsing thread: touches no table. Throws when the answer is no JSON object.
ReportThreadAnswer reportThreadOfBody(const QString &body) {
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded || !decoded->is_object())
        throw FormatException(QStringLiteral("report thread answer is no JSON object"));
    ReportThreadAnswer answer;
    answer.reportId = reportIdOf(*decoded);
    try {
        if (const Json *list = json::array(*decoded, "messages")) {
            for (const Json &element : *list) {
                if (element.is_object())
                    answer.messages << reportMessageOf(element);
            }
        }
        sortSupportMessagesOldestFirst(answer.messages);
    } catch (...) {
        answer.mappingError = std::current_exception();
        answer.messages.clear();
    }
    return answer;
}

// Appends the message unless its id is empty or already there.
void appendNewReportMessage(SupportChatMessageList &thread, QSet<QString> &ids, const Json &object) {
    SupportChatMessage message = reportMessageOf(object);
    if (message.id.isEmpty() || ids.contains(message.id))
        return;
    ids.insert(message.id);
    thread << std::move(message);
}

// Merges a send's 2xx answer into the caller's cached thread, then pokes its streams. The
// backend took the message whatever the answer looks like: one that cannot be read only drops
// the cached thread, so the next fetch starts afresh.
void mergeReportSendAnswer(const QString &callerKey, const QString &body) {
    ReportTables &tables = reportTables();
    const std::optional<Json> decoded = json::tryParse(body);
    if (decoded && decoded->is_object())
        ingestReportEnvelope(*decoded);
    const QString key = ReportsService::instance().messagesCacheKey(callerKey);
    try {
        if (!decoded || !(decoded->is_object() || decoded->is_null()))
            throw FormatException(QStringLiteral("send answer is neither a JSON object nor null"));
        const Json *list = json::find(*decoded, "messages");
        const Json *single = json::find(*decoded, "message");
        if ((list && list->is_array()) || (single && single->is_object())) {
            SupportChatMessageList thread = tables.cache.value(key);
            QSet<QString> ids;
            for (const SupportChatMessage &m : thread)
                ids.insert(m.id);
            if (list && list->is_array()) {
                for (const Json &element : *list)
                    if (element.is_object())
                        appendNewReportMessage(thread, ids, element);
            } else {
                appendNewReportMessage(thread, ids, *single);
            }
            sortSupportMessagesOldestFirst(thread);
            tables.cache.insert(key, thread);
        } else {
            tables.cache.remove(key);
        }
    } catch (...) {
        logCaughtFailure(lcReports(), QStringLiteral("reading the send answer"));
        tables.cache.remove(key);
    }
    tables.pokes.poke(key);
}

// The thread as it stands when it holds the user's message of this text and picture that was not
// there before (by id) and is no older than the send allows for the server's clock; none when
// not. Throws when the thread cannot be fetched or read.
QCoro::Task<std::optional<SupportChatMessageList>> reportThreadHolding(QString text, std::optional<QString> imageUrl,
                                                                     SupportChatMessageList knownBefore, qint64 sentAtMs) {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(kReportsAuthorization))
        throw StateError(QStringLiteral("Нет сессии Firebase (Bearer)."));
    ApiClient client;
    const ApiResponse response = co_await client.get(kReportMessagesPath, headers);
    client.close();
    if (!reportIs2xx(response.statusCode))
        throw ServerStatusError(response.statusCode, QStringLiteral("report thread: HTTP ") + QString::number(response.statusCode));
    ReportThreadAnswer answer = co_await offThread([body = response.body] { return reportThreadOfBody(body); });
    if (answer.mappingError)
        std::rethrow_exception(answer.mappingError);
    QSet<QString> known;
    for (const SupportChatMessage &m : knownBefore)
        known.insert(m.id);
    const qint64 earliestMicros = (sentAtMs - SupportChatService::kSentLookupSkew.count()) * 1000;
    for (const SupportChatMessage &m : answer.messages) {
        if (m.fromUser && m.text == text && m.imageUrl == imageUrl && !known.contains(m.id)
            && m.createdAt.microsSinceEpoch() >= earliestMicros)
            co_return answer.messages;
    }
    co_return std::nullopt;
}

} // namespace

UserReportSummary UserReportSummary::fromJson(const Json &object) {
    UserReportSummary summary;
    const auto text = [&object](const char *key) -> std::optional<QString> {
        const Json *v = json::find(object, key);
        if (!v || !v->is_string())
            return std::nullopt;
        const QString trimmed = json::toQString(*v).trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    summary.reportId = text("reportId").value_or(QString());
    summary.status = text("status").value_or(QStringLiteral("open"));
    summary.createdAt = text("createdAt");
    return summary;
}

bool UserReportSummary::isClosed() const { return status.trimmed() == QLatin1String("closed"); }

bool ReportApiResult::ok() const { return report && !report->reportId.isEmpty(); }

QString ReportApiResult::userMessage() const {
    if (message && !message->isEmpty())
        return *message;
    const QString code = errorCode.value_or(QString());
    if (code == QLatin1String("requires_full_account"))
        return QStringLiteral("Нужен аккаунт с email и паролем — гостевой вход не подходит для обращения в ThePelora.");
    if (code == QLatin1String("unauthorized"))
        return QStringLiteral("Сессия истекла. Выйдите и войдите снова.");
    if (code == QLatin1String("report_not_found"))
        return QStringLiteral("Обращение не найдено. Создайте новое.");
    return QStringLiteral("Не удалось открыть обращение. Попробуйте позже.");
}

ReportsService &ReportsService::instance() {
    static ReportsService service; // stateless: its state lives in the reset tables
    return service;
}

std::optional<QString> ReportsService::activeReportId() const { return reportTables().activeReportId; }

void ReportsService::bindActiveReport(const UserReportSummary &summary) { reportTables().activeReportId = summary.reportId; }

QString ReportsService::messagesCacheKey(const QString &callerKey) const {
    const QString caller = callerKey.trimmed();
    if (caller.isEmpty())
        return QStringLiteral("__report_unknown");
    const QString active = reportTables().activeReportId.value_or(QString()).trimmed();
    return caller + QStringLiteral("_report_") + (active.isEmpty() ? caller : active);
}

QCoro::Task<ReportApiResult> ReportsService::createReport(QString source, std::optional<QString> contextProviderId) {
    Json body = {{"source", json::fromQString(source)}};
    const QString context = contextProviderId.value_or(QString()).trimmed();
    if (!context.isEmpty())
        body["contextProviderId"] = json::fromQString(context);
    co_return co_await reportCall(true, std::move(body));
}

QCoro::Task<ReportApiResult> ReportsService::fetchReport() { co_return co_await reportCall(false, Json()); }

QCoro::Task<std::optional<UserReportSummary>> ReportsService::getReport() {
    const ReportApiResult result = co_await reportCall(false, Json());
    co_return result.report;
}

std::optional<SupportChatMessageList> ReportsService::cachedThread(const QString &cacheKey) {
    const ReportTables &tables = reportTables();
    const auto it = tables.cache.constFind(cacheKey);
    if (it == tables.cache.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<SupportChatMessageList> ReportsService::fetchThread(QString cacheKey) {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(kReportsAuthorization))
        co_return reportCachedOrEmpty(cacheKey);
    const SupportChatMessageList cached = reportCachedOrEmpty(cacheKey);
    const quint64 epoch = reportTables().epoch;
    ApiClient client;
    SupportChatMessageList fetched;
    try {
        const ApiResponse response = co_await client.get(kReportMessagesPath, headers);
        client.close();
        if (reportsResetSince(epoch))
            co_return SupportChatMessageList();
        if (response.statusCode == 404) {
            // The thread is gone.
            reportTables().cache.insert(cacheKey, {});
            co_return SupportChatMessageList();
        }
        if (!reportIs2xx(response.statusCode))
            co_return cached;
        // A long thread takes longer than a frame to read and sort.
        ReportThreadAnswer answer = co_await offThread([body = response.body] { return reportThreadOfBody(body); });
        if (reportsResetSince(epoch))
            co_return SupportChatMessageList();
        if (answer.reportId)
            reportTables().activeReportId = std::move(*answer.reportId);
        if (answer.mappingError)
            std::rethrow_exception(answer.mappingError);
        fetched = std::move(answer.messages);
    } catch (...) {
        client.close();
        logCaughtFailure(lcReports(), QStringLiteral("report thread fetch"));
        co_return reportCachedOrEmpty(cacheKey);
    }
    // An empty answer never wipes a thread already shown; any other answer replaces it.
    if (fetched.isEmpty() && !cached.isEmpty())
        co_return cached;
    reportTables().cache.insert(cacheKey, fetched);
    co_return fetched;
}

QCoro::Task<> ReportsService::prefetchReportMessages(QString callerKey, QString reportId) {
    if (callerKey.trimmed().isEmpty())
        co_return;
    if (!reportId.trimmed().isEmpty())
        reportTables().activeReportId = reportId.trimmed();
    if (reportTables().activeReportId.value_or(QString()).trimmed().isEmpty())
        co_return;
    co_await fetchThread(messagesCacheKey(callerKey));
}

QCoro::Task<SupportChatMessageList> ReportsService::refreshReportMessages(QString callerKey) {
    if (callerKey.trimmed().isEmpty())
        co_return SupportChatMessageList();
    co_return co_await fetchThread(messagesCacheKey(callerKey));
}

std::unique_ptr<SupportMessagesSubscription> ReportsService::messagesStream(const QString &callerKey) {
    if (callerKey.trimmed().isEmpty()) {
        auto subscription = std::make_unique<SupportMessagesSubscription>(QString());
        SupportMessagesSubscription *listener = subscription.get();
        QMetaObject::invokeMethod(listener, [listener] { listener->deliver({}); }, Qt::QueuedConnection);
        return subscription;
    }
    const QString cacheKey = messagesCacheKey(callerKey);
    auto subscription = std::make_unique<SupportMessagesSubscription>(cacheKey);
    SupportMessagesSubscription *listener = subscription.get();
    PokeSignal *poke = reportTables().pokes.signal(cacheKey);
    const QPointer<PolledStream> stream = PolledStream::start<SupportChatMessageList>(
        listener, lcReports(), QStringLiteral("report thread poll"), AppConfig::supportPollInterval, poke,
        [cacheKey] { return fetchThread(cacheKey); },
        [listener](const SupportChatMessageList &messages) { listener->deliver(messages); });
    QObject::connect(listener, &SupportMessagesSubscription::cancelled, listener, [stream] { delete stream.data(); });
    return subscription;
}

QCoro::Task<> ReportsService::sendMessage(QString callerKey, std::optional<QByteArray> imageBytes, QString text) {
    const bool withImage = imageBytes && !imageBytes->isEmpty();
    std::optional<QString> imageUrl;
    ChatImageUpload upload;
    if (withImage) {
        upload = co_await uploadChatImage(lcReports(),
                                          {kReportUploadPath, QStringLiteral("report_attachments"), callerKey,
                                           QStringLiteral("report picture upload")},
                                          *imageBytes);
        imageUrl = upload.url;
    }
    const QString trimmed = text.trimmed();
    // A picture the user chose never goes missing silently, not even beside a text.
    if (withImage && !imageUrl)
        throw StateError(photoNotUploadedText(upload.failure));
    if (trimmed.isEmpty() && !imageUrl)
        co_return;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(kReportsAuthorization))
        throw StateError(QStringLiteral("Нет сессии Firebase (Bearer)."));

    Json body = {{"text", json::fromQString(trimmed)}};
    if (imageUrl)
        body["imageUrl"] = json::fromQString(*imageUrl);
    // What the thread held before: a message of this text found later that is not among these is
    // the one this send made.
    const SupportChatMessageList knownBefore = reportCachedOrEmpty(messagesCacheKey(callerKey));
    const qint64 sentAtMs = QDateTime::currentMSecsSinceEpoch();
    ApiClient client;
    std::optional<ApiResponse> answered;
    std::exception_ptr lost;
    try {
        answered = co_await client.postJson(kReportMessagesPath, body, headers);
    } catch (const ApiNetworkException &e) {
        // Refused or never connected: the message did not leave. A time-out or a dropped
        // connection may have come after the server stored it.
        const FailureCause cause = failureCauseOf(e);
        if (cause != FailureCause::timedOut && cause != FailureCause::serverUnreachable)
            throw;
        lost = std::current_exception();
    }
    client.close();
    if (answered && !reportIs2xx(answered->statusCode)) {
        const QString message = reportRefusalMessage(answered->body);
        qCWarning(lcReports) << "report message refused:" << answered->statusCode;
        throw ServerStatusError(answered->statusCode, QStringLiteral("report message refused: HTTP ")
                                                          + QString::number(answered->statusCode) + QStringLiteral(": ")
                                                          + message);
    }
    // Only the backend's own answer (the report, the stored message or the thread) says the
    // message arrived; a login page, a proxy's JSON or no answer at all says nothing.
    if (answered) {
        try {
            const Json reply = backendObjectAnswer(*answered, QStringLiteral("report message"));
            const Json *single = json::find(reply, "message");
            const Json *list = json::find(reply, "messages");
            if (reportIdOf(reply) || (single && single->is_object()) || (list && list->is_array())) {
                mergeReportSendAnswer(callerKey, answered->body);
                co_return;
            }
            lost = std::make_exception_ptr(UnreadableAnswerError(QStringLiteral("report message answer is not the backend's")));
        } catch (const UnreadableAnswerError &e) {
            if (e.portalPage)
                throw; // nothing went past the network's login page
            lost = std::current_exception();
        }
    }
    std::optional<SupportChatMessageList> thread;
    try {
        thread = co_await reportThreadHolding(trimmed, imageUrl, knownBefore, sentAtMs);
    } catch (...) {
        logCaughtFailure(lcReports(), QStringLiteral("report message lookup"));
        throw SupportSendUnconfirmed(QString::fromUtf8(SupportChatService::kSendUnconfirmed));
    }
    if (!thread)
        std::rethrow_exception(lost);
    qCInfo(lcReports) << "report message: the answer was lost, the message arrived";
    ReportTables &tables = reportTables();
    const QString key = messagesCacheKey(callerKey);
    tables.cache.insert(key, *thread);
    tables.pokes.poke(key);
}
