#pragma once

#include "support/support_chat_message.h"
#include "utils/json_reader.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The user's report ("обращение") with the platform's team.
struct UserReportSummary {
    QString reportId;                 // empty when the answer had none
    QString status = QStringLiteral("open");
    std::optional<QString> createdAt; // ISO-8601 text as sent

    bool operator==(const UserReportSummary &) const = default;

    // "reportId", "status" and "createdAt", each taken trimmed only when it is text that is not
    // blank; the defaults otherwise. Other keys are accepted and not used. Never throws.
    static UserReportSummary fromJson(const Json &object);
    // The status, trimmed, is "closed" (letter case as sent).
    bool isClosed() const;
};

// How creating or fetching the report went.
struct ReportApiResult {
    std::optional<UserReportSummary> report;
    std::optional<int> httpStatus;
    std::optional<QString> errorCode; // "requires_full_account", "unauthorized", "report_not_found",
                                      // "invalid_response", "network" or another backend code
    std::optional<QString> message;   // the backend's error message

    bool operator==(const ReportApiResult &) const = default;

    // A report with an identifier came back.
    bool ok() const;
    // What the support screen shows for a failed result: the message when it is not empty, else
    // the text of the error code, else "Не удалось открыть обращение. Попробуйте позже.".
    QString userMessage() const;
};

// The user's one report thread. Process-wide, so every screen sees one cache; entries live for
// the run, emptied by a 404 and dropped by a send that brings no list back.
class ReportsService {
public:
    static ReportsService &instance();

    // The report the thread belongs to; set by bindActiveReport, prefetchReportMessages and
    // every answer carrying a "reportId"; never cleared.
    std::optional<QString> activeReportId() const;
    void bindActiveReport(const UserReportSummary &summary);

    // POST "/api/v1/me/reports" {"source", "contextProviderId" (trimmed, only when not blank)}
    // with a freshly refreshed token. Never fails; binds the report that came back.
    QCoro::Task<ReportApiResult> createReport(QString source, std::optional<QString> contextProviderId);
    QCoro::Task<ReportApiResult> createReport(QString source) { return createReport(std::move(source), std::nullopt); }
    // GET "/api/v1/me/reports", the same way; 404 gives "report_not_found" without a status.
    QCoro::Task<ReportApiResult> fetchReport();
    // The report of fetchReport; none on any failure.
    QCoro::Task<std::optional<UserReportSummary>> getReport();

    // The cache key of a caller key (the signed-in user's id): "__report_unknown" for a blank
    // one; else the key, "_report_" and the active report (trimmed) or the key again.
    QString messagesCacheKey(const QString &callerKey) const;

    // Warms the cache: a non-blank report id becomes the active one, then the thread is fetched
    // when a report is known. Does nothing for a blank caller key; never fails.
    QCoro::Task<> prefetchReportMessages(QString callerKey, QString reportId);
    // The thread as just fetched (or as cached); empty without a request for a blank key.
    QCoro::Task<SupportChatMessageList> refreshReportMessages(QString callerKey);
    // The thread's messages, oldest first, for one listener: fetched at once, then every 28 s
    // (AppConfig::supportPollInterval) and at once after a send. The cache key is taken now and
    // kept. A blank caller key delivers one empty list and nothing more.
    std::unique_ptr<SupportMessagesSubscription> messagesStream(const QString &callerKey);

    // Sends a message: the picture (when bytes are given) is uploaded first through the backend,
    // then through Cloud Storage under "report_attachments/<caller key>/<ms>.<png|jpg>". Fails
    // with a StateError of photoNotUploadedText (why the upload failed)
    // when bytes were given and no upload succeeded (with or without text), "Нет сессии Firebase
    // (Bearer)." without a session, "Сервер отклонил сообщение (код N): …" for a refusal; or with
    // ApiNetworkException. Nothing is sent for an empty text without a picture. A 2xx answer of
    // the backend's (the report, the message or the thread) is merged into the cached thread (a
    // thread that cannot be read drops the cached thread instead); either way the key's streams
    // are poked. An answer lost after the request may have reached the server (a time-out, a
    // dropped connection) or a 2xx in no backend's words is looked up in the thread first: found,
    // the send went; not found, the failure stands; the thread unreadable too,
    // SupportSendUnconfirmed.
    QCoro::Task<> sendMessage(QString callerKey, std::optional<QByteArray> imageBytes, QString text);

    // One fetch of the thread under a cache key; never fails (the cache, or an empty list).
    static QCoro::Task<SupportChatMessageList> fetchThread(QString cacheKey);
    // The cached thread of a cache key; none when nothing is stored.
    static std::optional<SupportChatMessageList> cachedThread(const QString &cacheKey);

private:
    ReportsService() = default;
};
