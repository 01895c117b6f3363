#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// A pay link as the backend sends it.
struct CheckoutPayLink {
    QString key;   // may be empty
    QString label; // the key when the backend sends none
    QString url;   // never empty

    // None unless "url" is a non-empty text and "key" is present; neither is trimmed. Throws
    // JsonFormatException when "url", "key" or "label" holds something other than text.
    static std::optional<CheckoutPayLink> fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const CheckoutPayLink &) const = default;
};

// The valid links of a "payLinks" value in the backend's order; anything but a list gives none.
QList<CheckoutPayLink> parsePayLinks(const Json &value);

struct CreateOrderResult {
    QString id;
    QList<CheckoutPayLink> payLinks; // never empty
};

// Exactly one of result and message is present.
struct CreateOrderResponse {
    std::optional<CreateOrderResult> result;
    std::optional<QString> message; // Russian, for the user
    std::optional<QString> requestId;
    bool answerLost = false; // the request went out without an answer, and no order was found

    bool ok() const { return result.has_value(); }
};

// The state of an order as the status page follows it.
struct OrderDetails {
    QString status; // exactly as sent
    std::optional<QString> subscriptionUrl; // untrimmed
    std::optional<QString> errorMessage;
    std::optional<QString> errorCode;

    // Exact comparisons, no trimming: a status that only looks active is not terminal.
    bool isTerminalSuccess() const { return status == QLatin1String("active"); }
    bool isTerminalFailure() const;
    bool hasSubscriptionUrl() const { return subscriptionUrl && !subscriptionUrl->trimmed().isEmpty(); }

    // None for no object or without "id" or "status"; throws JsonFormatException when one of
    // the order's keys holds a value of the wrong JSON type.
    static std::optional<OrderDetails> fromJson(const std::optional<Json> &object);
};

// A status code as the user reads it ("Готово" for " ACTIVE "); unknown codes unchanged.
QString orderStatusLabel(const QString &status);

// The user's text for an order failure; never empty.
QString orderUserFacingError(const std::optional<QString> &code, const std::optional<QString> &message);

// Whether a backend message reads as technical noise rather than a sentence for the user.
bool looksTechnicalForUser(const QString &message);

// Status code normalised the way every consumer compares it.
inline QString normalizedOrderStatus(const QString &status) { return status.trimmed().toLower(); }
