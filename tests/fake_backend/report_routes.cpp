/*
 * Keeps one report per account with its conversation, and takes images to attach to it. Each route
 * starts with reportCaller, which yields either the account or a ready refusal; reportState then
 * finds or creates that account's entry in a shared document. A report has to be opened by POST
 * before its messages can be read or written. The routes only test for the status "closed" and
 * never set it: a closed report refuses messages, and the next POST replaces it. Reports, messages
 * and images draw their numbers from one counter.
 */
#include "default_routes.h"
#include "identity_routes.h"
#include "image_routes.h"

#include <QtCore/QDateTime>

namespace {

const QString kReportsData = QStringLiteral("reports/reports");

FakeResponse reportError(int status, const char *code, const QString &message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", str(message)}}}}, status);
}

// UTC time with three digits of milliseconds; plusMs moves it forward, so that an entry made in
// the same call can carry a later time than the one before it.
std::string reportStampNow(qint64 plusMs = 0) {
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + plusMs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

// The account of a valid bearer token, or the error to answer: 401 without one, 403 for a guest
// (an installation session made from a custom token).
struct ReportCaller {
    // Empty whenever refusal is set, so a route has to test refusal before it uses the account as
    // a key.
    QString account;
    std::optional<FakeResponse> refusal;
};

ReportCaller reportCaller(const FakeRequest &request) {
    const auto claims = FakeIdentity::verifyBearer(request);
    if (!claims)
        return {{}, reportError(401, "unauthorized", QStringLiteral("Missing or invalid ID token"))};
    // A token without a "firebase" object passes as a full account; only the provider "custom"
    // marks a guest.
    const FakeJson firebase = claims->value("firebase", FakeJson::object());
    if (firebase.is_object() && firebase.value("sign_in_provider", std::string()) == "custom")
        return {{}, reportError(403, "requires_full_account", QString())};
    return {qstr(claims->value("user_id", FakeJson())), std::nullopt};
}

// The account's entry {"report": {...}, "messages": [...]}, made on first use.
FakeJson &reportState(FakeBackend &backend, const QString &account) {
    // The reference returned points into the shared document, so routes change the stored state
    // through it directly. It holds only until another account's entry is added, so take it afresh
    // for each request.
    FakeJson &all = backend.data(kReportsData);
    if (!all.is_object())
        all = FakeJson::object();
    FakeJson &entry = all[str(account)];
    if (!entry.is_object())
        entry = FakeJson::object();
    if (!entry["messages"].is_array())
        entry["messages"] = FakeJson::array();
    return entry;
}

// Guards every state["report"] that reads a field: a fresh entry has "messages" but no "report"
// yet, and a const lookup of an absent key is not allowed.
bool hasReport(const FakeJson &state) { return state.value("report", FakeJson()).is_object(); }

// A counter of its own: adding a key to the reports document would move the accounts' entries
// (an ordered JSON object is a vector) under references the routes hold.
int reportSequence(FakeBackend &backend) {
    FakeJson &counter = backend.data(QStringLiteral("reports/sequence"));
    // Counting starts at 1 when the document is absent or is not an integer. The number is shared
    // by all accounts: on a fresh counter a new report is rep-1, its first message msg-2 and the
    // team's answer msg-3.
    const int next = (counter.is_number_integer() ? counter.get<int>() : 0) + 1;
    counter = next;
    return next;
}

} // namespace

void installReportRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/me/reports", [&backend](const FakeRequest &request) {
        const ReportCaller caller = reportCaller(request);
        if (caller.refusal)
            return *caller.refusal;
        const FakeJson &state = reportState(backend, caller.account);
        if (!hasReport(state))
            return reportError(404, "report_not_found", QString());
        return FakeResponse::json({{"report", state["report"]}});
    });

    backend.route("POST", "/api/v1/me/reports", [&backend](const FakeRequest &request) {
        const ReportCaller caller = reportCaller(request);
        if (caller.refusal)
            return *caller.refusal;
        const FakeJson body = request.json();
        // The body has to be known as an object before value() is called, since value() throws on
        // other JSON types.
        if (!body.is_object() || !body.value("source", FakeJson()).is_string())
            return reportError(400, "invalid_request", QStringLiteral("source is required"));
        FakeJson &state = reportState(backend, caller.account);
        // One open report per user: asking again gives the open one.
        if (hasReport(state) && state["report"].value("status", std::string()) != "closed")
            return FakeResponse::json({{"report", state["report"]}});
        // Reached when the account has no report or its last one is closed; a report without a
        // status counts as open and was returned above.
        FakeJson report = {{"reportId", str(QStringLiteral("rep-%1").arg(reportSequence(backend)))},
                           {"status", "open"},
                           {"createdAt", reportStampNow()},
                           {"updatedAt", reportStampNow()},
                           {"source", body["source"]}};
        // Optional: a value that is not a string is left out without an error.
        if (body.value("contextProviderId", FakeJson()).is_string())
            report["contextProviderId"] = body["contextProviderId"];
        // The closed report is overwritten and its conversation emptied together with it, so the
        // new report does not show old messages. Nothing of the earlier report is kept.
        state["report"] = report;
        state["messages"] = FakeJson::array();
        return FakeResponse::json({{"report", report}}, 201);
    });

    backend.route("GET", "/api/v1/me/reports/messages", [&backend](const FakeRequest &request) {
        const ReportCaller caller = reportCaller(request);
        if (caller.refusal)
            return *caller.refusal;
        const FakeJson &state = reportState(backend, caller.account);
        if (!hasReport(state))
            return reportError(404, "report_not_found", QString());
        return FakeResponse::json({{"reportId", state["report"]["reportId"]},
                                   {"status", state["report"]["status"]},
                                   {"messages", state["messages"]}});
    });

    backend.route("POST", "/api/v1/me/reports/messages", [&backend](const FakeRequest &request) {
        const ReportCaller caller = reportCaller(request);
        if (caller.refusal)
            return *caller.refusal;
        FakeJson &state = reportState(backend, caller.account);
        if (!hasReport(state))
            return reportError(404, "report_not_found", QStringLiteral("Обращение не найдено"));
        // Checked before the body is parsed, so a closed report answers 409 even when the message
        // itself is invalid.
        if (state["report"].value("status", std::string()) == "closed")
            return reportError(409, "report_closed", QStringLiteral("Обращение закрыто"));
        const FakeJson body = request.json();
        // An image makes blank text acceptable, but "text" still has to be present as a string:
        // {"text": "", "imageUrl": "..."} passes, {"imageUrl": "..."} alone does not.
        const bool withImage = body.is_object() && body.value("imageUrl", FakeJson()).is_string();
        if (!body.is_object() || !body.value("text", FakeJson()).is_string() ||
            (qstr(body["text"]).trimmed().isEmpty() && !withImage))
            return reportError(400, "invalid_message", QStringLiteral("Пустое сообщение"));
        FakeJson message = {{"id", str(QStringLiteral("msg-%1").arg(reportSequence(backend)))},
                            {"text", body["text"]},
                            {"fromUser", true},
                            {"createdAt", reportStampNow()}};
        if (withImage)
            message["imageUrl"] = body["imageUrl"];
        // Has to be read before the push below, after which the list is never empty.
        const bool first = state["messages"].empty();
        state["messages"].push_back(message);
        // Follows the user's messages only; the automatic answer below does not move it.
        state["report"]["lastMessageAt"] = message["createdAt"];
        const FakeJson reportId = state["report"]["reportId"];
        if (!first)
            return FakeResponse::json({{"reportId", reportId}, {"message", message}}, 201);
        // The team acknowledges the first message at once.
        const FakeJson answer = {{"id", str(QStringLiteral("msg-%1").arg(reportSequence(backend)))},
                                 {"text", "Здравствуйте! Мы получили обращение и ответим в течение дня."},
                                 {"fromUser", false},
                                 {"createdAt", reportStampNow(1000)}};
        state["messages"].push_back(answer);
        // The first message is answered with the whole list, so the client sees the
        // acknowledgement without another request; later ones get just their own "message" back.
        return FakeResponse::json({{"reportId", reportId}, {"messages", state["messages"]}}, 201);
    });

    backend.route("POST", "/api/v1/me/reports/upload-image", [&backend](const FakeRequest &request) {
        const ReportCaller caller = reportCaller(request);
        if (caller.refusal)
            return *caller.refusal;
        const FakeJson body = request.json();
        const QByteArray encoded = qstr(body.is_object() ? body.value("imageBase64", FakeJson()) : FakeJson()).toLatin1();
        const QString type = qstr(body.is_object() ? body.value("contentType", FakeJson()) : FakeJson());
        // Strict decoding: a character outside the Base64 alphabet makes the result false, where
        // the default mode would skip it and store a damaged image.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || (type != QLatin1String("image/png") && type != QLatin1String("image/jpeg")))
            return reportError(400, "invalid_image", QStringLiteral("imageBase64 and contentType are required"));
        // The extension follows the declared content type; the bytes are not inspected. The
        // counter makes the name unique among report images, for example report-4.png.
        const QString name = QStringLiteral("report-%1.%2")
                                 .arg(reportSequence(backend))
                                 .arg(type == QLatin1String("image/png") ? QStringLiteral("png") : QStringLiteral("jpg"));
        FakeImages::put(backend, name, decoded.decoded, type.toLatin1());
        return FakeResponse::json({{"imageUrl", str(FakeImages::url(backend, name))}});
    });
}
