/*
 * Turns the backend's order JSON into typed values, and its status codes and error details into
 * Russian text for the user. Both fromJson methods give none when a required key is missing, while
 * a value of the wrong JSON type leaves them as an exception, which parsePayLinks lets through as
 * well. orderUserFacingError goes from specific known causes to a general sentence and asks
 * looksTechnicalForUser before it passes on a backend message.
 */
#include "orders/order_models.h"

#include <QtCore/QRegularExpression>

std::optional<CheckoutPayLink> CheckoutPayLink::fromJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    const auto url = json::optString(object, "url");
    const auto key = json::optString(object, "key");
    const auto label = json::optString(object, "label");
    // An empty url is refused but an empty key passes: a url of "u" with an empty key and no label
    // gives a link whose key and label are both empty.
    if (!url || url->isEmpty() || !key)
        return std::nullopt;
    return CheckoutPayLink{*key, label.value_or(*key), *url};
}

Json CheckoutPayLink::toJson() const {
    return Json{{"key", key.toStdString()}, {"label", label.toStdString()}, {"url", url.toStdString()}};
}

QList<CheckoutPayLink> parsePayLinks(const Json &value) {
    QList<CheckoutPayLink> links;
    if (!value.is_array())
        return links;
    for (const Json &element : value) {
        if (!element.is_object())
            continue;
        // A link that gives none is left out and the others keep their order. An exception from
        // one link ends the whole parse, and the links gathered so far are lost.
        if (auto link = CheckoutPayLink::fromJson(element))
            links.append(std::move(*link));
    }
    return links;
}

bool OrderDetails::isTerminalFailure() const {
    // The raw text is compared, so "FAILED" is not terminal here, although orderStatusLabel
    // lowercases it and shows the failure label.
    return status == QLatin1String("failed") || status == QLatin1String("cancelled") ||
           status == QLatin1String("canceled");
}

std::optional<OrderDetails> OrderDetails::fromJson(const std::optional<Json> &object) {
    if (!object || !object->is_object())
        return std::nullopt;
    const Json &o = *object;
    const auto id = json::optString(o, "id");
    const auto status = json::optString(o, "status");
    // Read for their types only: a wrong one fails the whole order.
    json::optString(o, "providerId");
    json::optString(o, "tariffId");
    json::optNumber(o, "amountRub");
    OrderDetails details;
    details.subscriptionUrl = json::optString(o, "subscriptionUrl");
    details.errorMessage = json::optString(o, "errorMessage");
    details.errorCode = json::optString(o, "errorCode");
    // Checked only after the other keys have been read, so an order without an id whose errorCode
    // is a number throws instead of giving none.
    if (!id || !status)
        return std::nullopt;
    details.status = *status;
    return details;
}

QString orderStatusLabel(const QString &status) {
    // Normalising first lets " Paid " match "paid" below.
    const QString code = normalizedOrderStatus(status);
    if (code == QLatin1String("pending_payment"))
        return QStringLiteral("Ожидается оплата");
    if (code == QLatin1String("paid"))
        return QStringLiteral("Оплачен");
    if (code == QLatin1String("provisioning"))
        return QStringLiteral("Настраиваем подписку");
    if (code == QLatin1String("active"))
        return QStringLiteral("Готово");
    if (code == QLatin1String("failed"))
        return QStringLiteral("Ошибка");
    if (code == QLatin1String("cancelled") || code == QLatin1String("canceled"))
        return QStringLiteral("Отменён");
    if (code == QLatin1String("draft"))
        return QStringLiteral("Черновик");
    // A status the app does not know yet reads as work in progress, never as the server's code.
    return QStringLiteral("Обработка");
}

bool looksTechnicalForUser(const QString &message) {
    static const QRegularExpression versionLike(QStringLiteral("\\d+\\.\\d+\\.\\d+"));
    const QString lower = message.toLower();
    // The length limit spares long sentences that merely mention a version: "Error in 2.10.3" (15
    // characters) counts as technical, while the same number in a text of 120 characters does not
    // by this test.
    return lower.contains(QLatin1String("partner patch")) ||
           (message.size() <= 119 && versionLike.match(message).hasMatch()) ||
           lower.startsWith(QLatin1String("http ")) || lower.contains(QLatin1String(" econn")) ||
           lower.contains(QLatin1String("upstream_")) ||
           (lower.contains(QLatin1String("provision")) && lower.contains(QLatin1String("gate")));
}

QString orderUserFacingError(const std::optional<QString> &code, const std::optional<QString> &message) {
    const QString c = code ? code->trimmed().toLower() : QString();
    const QString m = message ? message->trimmed() : QString();
    const QString l = m.toLower();
    // The first match wins, so the order of these checks matters: the code "partner_patch_timeout"
    // gets this text, not the timeout one further down. The '<' is sought next to "patch" to catch
    // messages that carry markup.
    if (c.contains(QLatin1String("partner_patch")) || l.contains(QLatin1String("partner patch")) ||
        (l.contains(QLatin1String("patch")) && m.contains(QLatin1Char('<'))))
        return QStringLiteral("Провайдер временно не может выдать подписку. Оплата сохранена — обратитесь в поддержку "
                              "с номером заказа, мы донастроим подключение.");
    if (c.contains(QLatin1String("subscription_url")) || l.contains(QLatin1String("subscription_url")) ||
        l.contains(QLatin1String("upstream_subscription")))
        return QStringLiteral("Ссылка на подписку ещё не готова или недоступна. Подождите несколько минут или "
                              "напишите в поддержку с номером заказа.");
    if (c.contains(QLatin1String("timeout")) || l.contains(QLatin1String("timeout")))
        return QStringLiteral("Настройка подписки заняла слишком много времени. Если оплата прошла — напишите в "
                              "поддержку с номером заказа.");
    if (c.contains(QLatin1String("partner")) && c.contains(QLatin1String("unavailable")))
        return QStringLiteral("Сервер провайдера временно недоступен. Попробуйте позже или напишите в поддержку.");
    // The message keeps its own letter case, which is why m is returned and not l. "HTTP 502" is
    // held back as technical and falls through to the general sentence.
    if (!m.isEmpty() && !looksTechnicalForUser(m))
        return m;
    return QStringLiteral("Не удалось активировать подписку. Напишите в поддержку и укажите номер заказа — мы поможем.");
}
