/*
 * Runs the support chat between an account and the providers: tickets, their messages, unread
 * counts, images and push tokens. Tickets live by account in one document, and each is mirrored as
 * a Firestore document whose status the client may change. The mirror's status therefore wins over
 * the ticket's own, and every status change made here has to write both. Routes first resolve the
 * caller, then find a ticket by id or by provider, and create one when a message or a request
 * needs it. Tickets, messages and images take their numbers from one counter.
 */
#include "default_routes.h"
#include "identity_routes.h"
#include "image_routes.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

const QString kSupportAccounts = QStringLiteral("support/accounts");
const QString kSupportTokens = QStringLiteral("support/fcm_tokens");
// The length of this prefix is also used to cut the ticket id out of the raw target, so it has to
// match the wildcard route registered below.
const QString kSupportTicketsPrefix = QStringLiteral("/api/v1/me/support/tickets/");

FakeResponse supportError(int status, const char *code, const QString &message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", str(message)}}}}, status);
}

std::string supportStampOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

std::string supportStampNow() { return supportStampOf(QDateTime::currentMSecsSinceEpoch()); }

// Milliseconds of an ISO-8601 text with "Z" or an offset; digits past the milliseconds are
// dropped (the App's "after" may carry microseconds). -1 when it does not parse.
qint64 supportStampMs(const QString &text) {
    // Matches a fraction longer than three digits and keeps its first three: "09:15:30.123456Z"
    // becomes "09:15:30.123Z". The digits are cut, not rounded, so a time never moves past the
    // message it came from.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString trimmed = text.trimmed();
    trimmed.replace(fraction, QStringLiteral("\\1"));
    const QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

// A time for the ticket's next message: now, but never before its newest one, so a message and
// its answer keep their order however fast they come.
qint64 supportNextMessageMs(const FakeJson &ticket) {
    // Unreadable times come back as -1 and so never become the latest. With the newest message at
    // 5000 ms and the clock at 4000 the result is 5001; with the clock at 9000 it is 9000.
    qint64 latest = 0;
    for (const FakeJson &message : ticket["messages"])
        latest = std::max(latest, supportStampMs(qstr(message.value("createdAt", FakeJson()))));
    return std::max(QDateTime::currentMSecsSinceEpoch(), latest + 1);
}

// The account of a valid bearer token; none (answer 401) otherwise.
std::optional<QString> supportCaller(const FakeRequest &request) {
    const auto claims = FakeIdentity::verifyBearer(request);
    if (!claims)
        return std::nullopt;
    return qstr(claims->value("user_id", FakeJson()));
}

FakeResponse supportUnauthorized() { return supportError(401, "unauthorized", QStringLiteral("Missing or invalid ID token")); }

// One counter for all accounts, starting at 1. On a fresh one, a first message that opens a ticket
// uses three numbers: t-1 for the ticket, sm-2 for the message and sm-3 for the answer. Gaps
// within one kind of id are therefore normal.
int supportSequence(FakeBackend &backend) {
    FakeJson &counter = backend.data(QStringLiteral("support/sequence"));
    const int next = (counter.is_number_integer() ? counter.get<int>() : 0) + 1;
    counter = next;
    return next;
}

// The account's tickets, made on first use. Taken afresh after every insertion elsewhere: an
// ordered JSON object is a vector, so adding an account moves the others.
FakeJson &supportTickets(FakeBackend &backend, const QString &account) {
    // Each level is created when it is missing or of the wrong type, so callers can append at
    // once. The result is the stored array, not a copy.
    FakeJson &all = backend.data(kSupportAccounts);
    if (!all.is_object())
        all = FakeJson::object();
    FakeJson &entry = all[str(account)];
    if (!entry.is_object())
        entry = FakeJson::object();
    if (!entry["tickets"].is_array())
        entry["tickets"] = FakeJson::array();
    return entry["tickets"];
}

// The ticket document of "support_chats" that mirrors a ticket (its status is the one the App
// watches and may change).
FakeJson &supportTicketDocument(FakeBackend &backend, const QString &ticketId) {
    FakeJson &docs = backend.data(QStringLiteral("firestore/documents"));
    if (!docs.is_object())
        docs = FakeJson::object();
    // Creates an empty entry when the document does not exist, which is why it is used for writing
    // only; supportTicketStatus looks with contains() and adds nothing.
    return docs[str(QStringLiteral("support_chats/") + ticketId)];
}

QString supportDocumentsRoot() { return QStringLiteral("projects/thepelora/databases/(default)/documents/"); }

void supportMirrorTicket(FakeBackend &backend, const QString &account, const FakeJson &ticket) {
    FakeJson &doc = supportTicketDocument(backend, qstr(ticket["ticketId"]));
    // Replaces the whole document, so fields added to it in the meantime, such as "updateTime",
    // are dropped. Values are wrapped by type the way Firestore's REST format does it.
    doc = {{"fields",
            {{"user_ref", {{"referenceValue", str(supportDocumentsRoot() + QStringLiteral("users/") + account)}}},
             {"provider_ref",
              {{"referenceValue", str(supportDocumentsRoot() + QStringLiteral("providers/") + qstr(ticket["providerId"]))}}},
             {"status", {{"stringValue", ticket["status"]}}},
             {"created_at", {{"timestampValue", ticket["createdAt"]}}}}}};
}

// The status of a ticket: its document's, when the App changed it there, else its own.
QString supportTicketStatus(FakeBackend &backend, const FakeJson &ticket) {
    const FakeJson &docs = backend.data(QStringLiteral("firestore/documents"));
    const std::string path = str(QStringLiteral("support_chats/") + qstr(ticket["ticketId"]));
    // The ticket's own status is used only when the document is absent or holds no string status.
    if (docs.is_object() && docs.contains(path)) {
        const FakeJson &status = docs[path]["fields"].value("status", FakeJson::object());
        if (status.is_object() && status.contains("stringValue"))
            return qstr(status["stringValue"]);
    }
    return qstr(ticket.value("status", FakeJson()));
}

// Both copies have to change together: the document's status is the one read back, so setting only
// the ticket's would leave the old status in force.
void supportSetStatus(FakeBackend &backend, const QString &account, FakeJson &ticket, const char *status) {
    ticket["status"] = status;
    supportMirrorTicket(backend, account, ticket);
}

// Case and surrounding blanks are ignored, as the status may have been written by the client. Any
// other text, even an empty one, counts as open.
bool supportIsClosed(const QString &status) { return status.trimmed().toLower() == QLatin1String("closed"); }

// Index of the ticket with this id; -1 when the account has none.
int supportFindTicket(const FakeJson &tickets, const QString &ticketId) {
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        if (qstr(tickets[i]["ticketId"]) == ticketId)
            return int(i);
    }
    return -1;
}

// The conversation of a provider: its newest ticket that is not closed, else its newest one.
int supportCurrentTicket(FakeBackend &backend, const FakeJson &tickets, const QString &providerId, bool openOnly) {
    int best = -1;
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        if (qstr(tickets[i]["providerId"]) != providerId)
            continue;
        const bool closed = supportIsClosed(supportTicketStatus(backend, tickets[i]));
        if (openOnly && closed)
            continue;
        if (best < 0)
            best = int(i);
        const bool bestClosed = supportIsClosed(supportTicketStatus(backend, tickets[best]));
        const bool newer = supportStampMs(qstr(tickets[i]["createdAt"])) > supportStampMs(qstr(tickets[best]["createdAt"]));
        // An open ticket beats a closed one whatever their age; between two of the same kind the
        // later createdAt wins, and on equal times the one stored first stays. With t-1 open from
        // Monday and t-2 closed from Tuesday the result is t-1.
        if ((bestClosed && !closed) || (bestClosed == closed && newer))
            best = int(i);
    }
    return best;
}

// "{backend}" at the start of an image address is this server's origin.
FakeJson supportServedMessage(const FakeBackend &backend, FakeJson message) {
    if (message.value("imageUrl", FakeJson()).is_string()) {
        QString url = qstr(message["imageUrl"]);
        if (url.startsWith(QLatin1String("{backend}")))
            url = backend.baseUrl() + url.mid(9);
        message["imageUrl"] = str(url);
    }
    return message;
}

// Has a side effect: each call uses up a number of the shared counter.
FakeJson supportNewTicket(FakeBackend &backend, const QString &providerId) {
    return {{"ticketId", str(QStringLiteral("t-%1").arg(supportSequence(backend)))},
            {"providerId", str(providerId)},
            {"status", "open"},
            {"createdAt", supportStampNow()},
            {"unreadCount", 0},
            {"messages", FakeJson::array()}};
}

// Creates a ticket for the provider and mirrors it; its index.
int supportAddTicket(FakeBackend &backend, const QString &account, const QString &providerId, const FakeJson &extra) {
    FakeJson ticket = supportNewTicket(backend, providerId);
    // Copied only when they are strings; anything else is ignored, so a bad optional field does
    // not stop the ticket from being made.
    for (const char *key : {"source", "tariffId", "orderId", "templateId"}) {
        if (extra.is_object() && extra.value(key, FakeJson()).is_string())
            ticket[key] = extra[key];
    }
    // The label is the tariff's name, as a person reads it; an id the catalogue does not list
    // gives no label (the App then shows the provider's tag).
    if (extra.is_object() && extra.value("tariffId", FakeJson()).is_string())
        if (const FakeJson *tariff = catalogTariff(backend, FakeJson(str(providerId)), extra["tariffId"]);
            tariff && tariff->value("name", FakeJson()).is_string())
            ticket["tariffLabel"] = (*tariff)["name"];
    // Taken only now, after the number and the label are settled, and used at once. The position
    // returned stays right because tickets are only appended, while a reference into the array
    // could be moved by a later insertion.
    FakeJson &tickets = supportTickets(backend, account);
    tickets.push_back(ticket);
    supportMirrorTicket(backend, account, ticket);
    return int(tickets.size()) - 1;
}

FakeResponse supportTicketAction(FakeBackend &backend, const FakeRequest &request) {
    const auto account = supportCaller(request);
    if (!account)
        return supportUnauthorized();
    // From the raw target: the id is one percent-encoded segment and may hold a "/".
    QString raw = QString::fromLatin1(request.target);
    // The query is cut off first, as it is still part of the raw target and would otherwise end up
    // in the action's name.
    raw = raw.left(raw.indexOf(QLatin1Char('?')) < 0 ? raw.size() : raw.indexOf(QLatin1Char('?')));
    // "/api/v1/me/support/tickets/t-7/close" leaves "t-7/close" and gives two parts. An id with an
    // encoded slash, "a%2Fb/close", also gives two; it is decoded only after the split, since
    // decoding earlier would make three parts and a 404.
    const QStringList parts = raw.mid(kSupportTicketsPrefix.size()).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return supportError(404, "not_found", QStringLiteral("Unknown support route"));
    const QString ticketId = QUrl::fromPercentEncoding(parts[0].toLatin1());
    const QString action = parts[1];
    FakeJson &tickets = supportTickets(backend, *account);
    const int index = supportFindTicket(tickets, ticketId);
    if (index < 0)
        return supportError(404, "ticket_not_found", QStringLiteral("Тикет не найден"));
    FakeJson &ticket = tickets[std::size_t(index)];
    // Only closing changes the status, so only it goes through supportSetStatus and updates the
    // document; the other two actions set a field of the ticket alone. An unknown action returns
    // before anything is changed.
    if (action == QLatin1String("close"))
        supportSetStatus(backend, *account, ticket, "closed");
    else if (action == QLatin1String("escalate"))
        ticket["escalated"] = true;
    else if (action == QLatin1String("mark-read"))
        ticket["unreadCount"] = 0;
    else
        return supportError(404, "not_found", QStringLiteral("Unknown support action"));
    return FakeResponse::json({{"ok", true}, {"ticketId", str(ticketId)}, {"status", str(supportTicketStatus(backend, ticket))}});
}

FakeResponse supportMessagesGet(FakeBackend &backend, const FakeRequest &request) {
    const auto account = supportCaller(request);
    if (!account)
        return supportUnauthorized();
    const QString providerId = request.queryValue(QStringLiteral("providerId")).trimmed();
    if (providerId.isEmpty())
        return supportError(400, "invalid_request", QStringLiteral("providerId is required"));
    const FakeJson &tickets = supportTickets(backend, *account);
    const QString wanted = request.queryValue(QStringLiteral("ticketId"));
    // An explicit ticketId is taken whether the ticket is open or closed; without one the
    // provider's current conversation is chosen.
    int index = wanted.isEmpty() ? supportCurrentTicket(backend, tickets, providerId, false) : supportFindTicket(tickets, wanted);
    // A ticket of another provider is treated as not found, so a conversation is not shown under
    // the wrong provider.
    if (index >= 0 && qstr(tickets[std::size_t(index)]["providerId"]) != providerId)
        index = -1;
    // Having no conversation yet is a normal state: the answer is 200 with nulls and an empty
    // list, unlike the 404 a POST gives for an unknown ticketId.
    if (index < 0)
        return FakeResponse::json({{"ticketId", nullptr}, {"ticketStatus", nullptr}, {"messages", FakeJson::array()}});
    const FakeJson &ticket = tickets[std::size_t(index)];
    FakeJson answer = {{"ticketId", ticket["ticketId"]}, {"ticketStatus", str(supportTicketStatus(backend, ticket))}};
    // With meta=1 the client gets the id and status alone, without the "messages" key, which makes
    // for a cheap status poll.
    if (request.queryValue(QStringLiteral("meta")) == QLatin1String("1"))
        return FakeResponse::json(answer);
    const QString after = request.queryValue(QStringLiteral("after"));
    const qint64 afterMs = after.isEmpty() ? -1 : supportStampMs(after);
    FakeJson messages = FakeJson::array();
    for (const FakeJson &message : ticket["messages"]) {
        // Strictly later than "after", so the message the client saw last is not sent twice. An
        // absent or unreadable "after" is -1 and gives the whole conversation.
        if (afterMs < 0 || supportStampMs(qstr(message.value("createdAt", FakeJson()))) > afterMs)
            messages.push_back(supportServedMessage(backend, message));
    }
    answer["messages"] = messages;
    return FakeResponse::json(answer);
}

FakeResponse supportMessagesPost(FakeBackend &backend, const FakeRequest &request) {
    const auto account = supportCaller(request);
    if (!account)
        return supportUnauthorized();
    const FakeJson body = request.json();
    const bool withImage = body.is_object() && body.value("imageUrl", FakeJson()).is_string();
    // Blank text is accepted with an image only, and "text" has to be a string even then.
    if (!body.is_object() || !body.value("providerId", FakeJson()).is_string() || !body.value("text", FakeJson()).is_string() ||
        (qstr(body["text"]).trimmed().isEmpty() && !withImage))
        return supportError(400, "invalid_message", QStringLiteral("Пустое сообщение"));
    const QString providerId = qstr(body["providerId"]).trimmed();
    int index = -1;
    {
        // The list is used only to find a position. It goes out of scope before supportAddTicket
        // may append to the array, so no stale reference is left to use.
        const FakeJson &tickets = supportTickets(backend, *account);
        if (body.value("ticketId", FakeJson()).is_string()) {
            index = supportFindTicket(tickets, qstr(body["ticketId"]));
            if (index < 0)
                return supportError(404, "ticket_not_found", QStringLiteral("Тикет не найден"));
        } else {
            // Without a ticketId only an open ticket is continued; when all of the provider's are
            // closed, a new one is made below. A closed ticket is written to only when its id is
            // given.
            index = supportCurrentTicket(backend, tickets, providerId, true);
        }
    }
    if (index < 0)
        index = supportAddTicket(backend, *account, providerId, FakeJson::object());
    // Fetched again by index, because the insertion above may have moved the array's elements.
    FakeJson &ticket = supportTickets(backend, *account)[std::size_t(index)];
    // Writing into a closed ticket opens it again, as the backend does.
    if (supportIsClosed(supportTicketStatus(backend, ticket)))
        supportSetStatus(backend, *account, ticket, "open");
    // Computed once, before the message is added; the answer takes the next millisecond. A message
    // at 5000 is followed by its answer at 5001, and the next message gets at least 5002.
    const qint64 at = supportNextMessageMs(ticket);
    FakeJson message = {{"id", str(QStringLiteral("sm-%1").arg(supportSequence(backend)))},
                        {"text", body["text"]},
                        {"fromUser", true},
                        {"createdAt", supportStampOf(at)}};
    if (withImage)
        message["imageUrl"] = body["imageUrl"];
    ticket["messages"].push_back(message);
    // The provider answers every message at once.
    const char *reply = withImage ? "Спасибо, фото получили. Проверим и ответим здесь."
                                  : "Спасибо за сообщение! Специалист уже смотрит ваш вопрос.";
    ticket["messages"].push_back({{"id", str(QStringLiteral("sm-%1").arg(supportSequence(backend)))},
                                  {"text", reply},
                                  {"fromUser", false},
                                  {"createdAt", supportStampOf(at + 1)}});
    // Counts the provider's answer only; the user's own message is not unread. The count returns
    // to 0 through "mark-read", not by fetching the messages.
    ticket["unreadCount"] = ticket.value("unreadCount", 0) + 1;
    // Returns the user's message alone; the client finds the answer when it next fetches the
    // messages.
    return FakeResponse::json({{"ticketId", ticket["ticketId"]}, {"message", message}}, 201);
}

} // namespace

// Adds a message from the provider's side to a ticket of any account, as nobody is signed in here.
// False means that no ticket matched and no message was added.
bool fakeSupportProviderReply(FakeBackend &backend, const QString &ticketId, const QString &text) {
    FakeJson &all = backend.data(kSupportAccounts);
    if (!all.is_object())
        return false;
    for (auto &[account, entry] : all.items()) {
        if (!entry.is_object() || !entry["tickets"].is_array())
            continue;
        FakeJson &tickets = entry["tickets"];
        // With no id, the last ticket of the first account that has any is taken. For an account
        // without tickets the size gives -1, and the search goes on to the next one.
        int index = ticketId.isEmpty() ? int(tickets.size()) - 1 : supportFindTicket(tickets, ticketId);
        if (index < 0)
            continue;
        FakeJson &ticket = tickets[std::size_t(index)];
        const qint64 at = supportNextMessageMs(ticket);
        ticket["messages"].push_back({{"id", str(QStringLiteral("sm-%1").arg(supportSequence(backend)))},
                                      {"text", str(text)},
                                      {"fromUser", false},
                                      {"createdAt", supportStampOf(at)}});
        ticket["unreadCount"] = ticket.value("unreadCount", 0) + 1;
        // The backend stamps the ticket's document with every message.
        FakeJson &docs = backend.data(QStringLiteral("firestore/documents"));
        const std::string path = str(QStringLiteral("support_chats/") + qstr(ticket["ticketId"]));
        // Only an existing document is stamped; none is created here. The message and the document
        // carry the same time, so a client that watches the document can tell that there is
        // something to fetch.
        if (docs.is_object() && docs.contains(path) && docs[path].is_object())
            docs[path]["updateTime"] = supportStampOf(at);
        // Stops at the first match, so one call adds one message.
        return true;
    }
    return false;
}

void installSupportRoutes(FakeBackend &backend) {
    // For trying the App: a provider answers {"ticketId"?, "text"} (no ticket: the newest one).
    backend.route("POST", "/dev/support/provider-reply", [&backend](const FakeRequest &request) {
        const FakeJson body = request.json();
        const QString ticketId = body.is_object() ? qstr(body.value("ticketId", FakeJson())) : QString();
        const QString text = body.is_object() ? qstr(body.value("text", FakeJson())) : QString();
        if (text.trimmed().isEmpty())
            return supportError(400, "invalid_request", QStringLiteral("text is required"));
        if (!fakeSupportProviderReply(backend, ticketId, text))
            return supportError(404, "ticket_not_found", QStringLiteral("Тикет не найден"));
        return FakeResponse::json({{"ok", true}});
    });

    backend.route("GET", "/api/v1/me/support/tickets", [&backend](const FakeRequest &request) {
        const auto account = supportCaller(request);
        if (!account)
            return supportUnauthorized();
        FakeJson rows = FakeJson::array();
        for (const FakeJson &ticket : supportTickets(backend, *account)) {
            // The status goes through supportTicketStatus, so a change made in the document shows
            // in the list too. A ticket without a known tariff has a null label.
            FakeJson row = {{"ticketId", ticket["ticketId"]},
                            {"providerId", ticket["providerId"]},
                            {"status", str(supportTicketStatus(backend, ticket))},
                            {"createdAt", ticket["createdAt"]},
                            {"tariffLabel", ticket.value("tariffLabel", FakeJson())},
                            {"unreadCount", ticket.value("unreadCount", 0)}};
            const FakeJson &messages = ticket["messages"];
            // Null for a ticket without messages: back() must not be called on an empty array. For
            // a message with only an image the preview is its blank text.
            row["lastMessagePreview"] = messages.empty() ? FakeJson() : messages.back().value("text", FakeJson());
            rows.push_back(row);
        }
        // Tickets are stored in the order they were made, so reversing is enough and no dates are
        // compared.
        std::reverse(rows.begin(), rows.end()); // newest first
        return FakeResponse::json({{"tickets", rows}});
    });

    backend.route("POST", "/api/v1/me/support/tickets", [&backend](const FakeRequest &request) {
        const auto account = supportCaller(request);
        if (!account)
            return supportUnauthorized();
        const FakeJson body = request.json();
        const QString providerId = body.is_object() ? qstr(body.value("providerId", FakeJson())).trimmed() : QString();
        if (providerId.isEmpty())
            return supportError(400, "invalid_request", QStringLiteral("providerId is required"));
        // One open ticket per provider: asking again gives the open one.
        int index = supportCurrentTicket(backend, supportTickets(backend, *account), providerId, true);
        const bool created = index < 0;
        if (created)
            index = supportAddTicket(backend, *account, providerId, body);
        const FakeJson &ticket = supportTickets(backend, *account)[std::size_t(index)];
        // The status code tells the two cases apart: 201 for a ticket just made, 200 for one that
        // was already open.
        return FakeResponse::json({{"ticketId", ticket["ticketId"]}, {"status", str(supportTicketStatus(backend, ticket))}},
                                  created ? 201 : 200);
    });

    backend.route("POST", "/api/v1/me/support/tickets/*",
                  [&backend](const FakeRequest &request) { return supportTicketAction(backend, request); });
    backend.route("GET", "/api/v1/me/support/messages",
                  [&backend](const FakeRequest &request) { return supportMessagesGet(backend, request); });
    backend.route("POST", "/api/v1/me/support/messages",
                  [&backend](const FakeRequest &request) { return supportMessagesPost(backend, request); });

    backend.route("POST", "/api/v1/me/support/upload-image", [&backend](const FakeRequest &request) {
        if (!supportCaller(request))
            return supportUnauthorized();
        const FakeJson body = request.json();
        const QByteArray encoded = qstr(body.is_object() ? body.value("imageBase64", FakeJson()) : FakeJson()).toLatin1();
        const QString type = qstr(body.is_object() ? body.value("contentType", FakeJson()) : FakeJson());
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // All three have to hold: the text decodes strictly, the result is not empty, and the type
        // is one of the two image types. Only then is a number taken from the counter.
        if (!decoded || decoded.decoded.isEmpty() || (type != QLatin1String("image/png") && type != QLatin1String("image/jpeg")))
            return supportError(400, "invalid_image", QStringLiteral("imageBase64 and contentType are required"));
        const QString name = QStringLiteral("support-%1.%2")
                                 .arg(supportSequence(backend))
                                 .arg(type == QLatin1String("image/png") ? QStringLiteral("png") : QStringLiteral("jpg"));
        // The address returned is what the client sends back as "imageUrl" in a message; the
        // upload itself changes no ticket.
        FakeImages::put(backend, name, decoded.decoded, type.toLatin1());
        return FakeResponse::json({{"imageUrl", str(FakeImages::url(backend, name))}});
    });

    backend.route("GET", "/api/v1/me/support/unread-count", [&backend](const FakeRequest &request) {
        const auto account = supportCaller(request);
        if (!account)
            return supportUnauthorized();
        // Summed over all tickets of the account, closed ones included, from the same counters
        // that "mark-read" resets.
        qint64 unread = 0;
        for (const FakeJson &ticket : supportTickets(backend, *account))
            unread += ticket.value("unreadCount", 0);
        return FakeResponse::json({{"unreadCount", unread}});
    });

    backend.route("GET", "/api/v1/me/support/order-providers", [&backend](const FakeRequest &request) {
        const auto account = supportCaller(request);
        if (!account)
            return supportUnauthorized();
        const FakeJson &all = backend.data(QStringLiteral("support/order_providers"));
        // Read from a document that nothing here writes. An account that is not listed gets an
        // empty array, not an error.
        const FakeJson providers =
            all.is_object() && all.contains(str(*account)) ? all[str(*account)] : FakeJson::array();
        return FakeResponse::json({{"providers", providers}});
    });

    backend.route("POST", "/api/v1/me/fcm-token", [&backend](const FakeRequest &request) {
        const auto account = supportCaller(request);
        if (!account)
            return supportUnauthorized();
        const FakeJson body = request.json();
        if (!body.is_object() || qstr(body.value("token", FakeJson())).isEmpty() || !body.value("platform", FakeJson()).is_string())
            return supportError(400, "invalid_request", QStringLiteral("token and platform are required"));
        FakeJson &tokens = backend.data(kSupportTokens);
        if (!tokens.is_array())
            tokens = FakeJson::array();
        // Registrations are appended in the order they arrive, each with the account that was
        // signed in at the time.
        tokens.push_back({{"uid", str(*account)}, {"token", body["token"]}, {"platform", body["platform"]}});
        return FakeResponse::json({{"ok", true}});
    });
}
