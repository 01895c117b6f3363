#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One order of the user's order list, as the backend lists it.
struct TariffProposalRequestItem {
    QString id;
    QString displayStatus = QStringLiteral("pending");
    QString orderStatus; // as received; consumers trim and lower-case it themselves
    std::optional<QString> paymentStatus;
    std::optional<QString> providerId;
    std::optional<QString> providerName;
    std::optional<double> amountRub;
    Json tariff = Json::object();
    std::optional<QString> createdAt;
    std::optional<QString> expiresAt;

    // None without an "id" (or with a null one); throws JsonFormatException when a text key holds
    // a value that is neither null nor text, or "amountRub" one that is neither null nor a number.
    static std::optional<TariffProposalRequestItem> fromJson(const Json &object);
};

// The short text for an order's status codes: "ожидается оплата", "платёж: <code>", the status
// lower-cased, or "на рассмотрении".
QString proposalOrderStatusHint(const TariffProposalRequestItem &item);
// A payment status code as the user reads it; "—" for none or blank, unknown codes trimmed.
QString paymentStatusLabel(const std::optional<QString> &code);

// The user's orders. No state of its own.
class MyOrdersService {
public:
    MyOrdersService() = delete;

    // GET /api/v1/me/orders with the bearer headers, over a client of its own. Elements that are
    // no objects, or objects of the wrong shape, are skipped. Fails with StateError: "API base
    // URL не задан", "Нет сессии Firebase (нужен вход)", "HTTP <status>: <body, at most 200
    // characters>", "Bad JSON", "Ответ API без поля orders"; transport failures pass unchanged.
    static QCoro::Task<QList<TariffProposalRequestItem>> fetchList();
    // The items of a 2xx answer's body; StateError "Bad JSON" or "Ответ API без поля orders".
    static QList<TariffProposalRequestItem> parseList(const QString &body);

    static constexpr int kErrorBodyChars = 200;
};
