/*
 * Serves subscription texts and routing profiles from two documents, looked up by the last segment
 * of the path. No bearer token is asked for: the segment itself selects the entry, and an unknown
 * one gets a plain-text 404. Both routes only read.
 */
#include "default_routes.h"

namespace {

const QString kSubscriptionsData = QStringLiteral("vpn/subscriptions");
const QString kRoutingData = QStringLiteral("vpn/routing");

// "{backend}" in a body becomes this server's origin, so that directive lines name it whatever
// its port.
QByteArray subscriptionBodyFor(const FakeJson &text, const FakeBackend &backend) {
    QString body = qstr(text);
    body.replace(QStringLiteral("{backend}"), backend.baseUrl());
    return body.toUtf8();
}

} // namespace

void installSubscriptionRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/public/subscription/{token}", [&backend](const FakeRequest &request) {
        const FakeJson &all = backend.data(kSubscriptionsData);
        const std::string token = str(request.param(QStringLiteral("token")));
        if (!all.is_object() || !all.contains(token))
            return FakeResponse::text(QStringLiteral("subscription not found"), 404);
        const FakeJson &entry = all[token];
        // The User-Agent picks the variant: a recognised client gets "knownClientBody" when the
        // entry has one, and in all other cases "body" is sent.
        const bool knownClient = request.header("User-Agent").startsWith("Happ/");
        const FakeJson &body = knownClient && entry.contains("knownClientBody") ? entry["knownClientBody"] : entry["body"];
        // An entry may set its own status, for example 410 to play an expired subscription;
        // without one it is 200.
        FakeResponse response = FakeResponse::bytes(subscriptionBodyFor(body, backend), entry.value("status", 200),
                                                    "text/plain; charset=utf-8");
        // Headers are optional. withHeader returns the changed response, so its result has to be
        // assigned back on each turn.
        if (const auto headers = entry.find("headers"); headers != entry.end() && headers->is_object())
            for (const auto &[name, value] : headers->items())
                response = response.withHeader(QByteArray::fromStdString(name), qstr(value).toUtf8());
        return response;
    });

    backend.route("GET", "/api/v1/public/routing/{name}", [&backend](const FakeRequest &request) {
        const FakeJson &all = backend.data(kRoutingData);
        const std::string name = str(request.param(QStringLiteral("name")));
        if (!all.is_object() || !all.contains(name))
            return FakeResponse::text(QStringLiteral("no such routing profile"), 404);
        return FakeResponse::json(all[name]);
    });
}
