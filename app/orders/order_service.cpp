#include "orders/order_service.h"

#include "net/api_client.h"
#include "preferences/preferences_store.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"
#include "reset_registry.h"
#include "utils/app_log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

namespace {

const QString kOrderPathPrefix = QStringLiteral("/api/v1/orders/");
const QString kCreateOrderPath = QStringLiteral("/api/v1/orders");
const QString kAuthorizationHeader = QStringLiteral("Authorization");
const QString kIdempotencyKeyHeader = QStringLiteral("Idempotency-Key");

// The key of each purchase whose creation has no known outcome yet (sent, or maybe sent, and
// no answer taken): the next creation of it sends the same key, so the backend gives back the
// order it may already have made. Kept in the preferences, on disk before the request goes out,
// so a start after the process was killed meanwhile sends the same key too. Keyed by a digest
// of the purchase: the file holds no e-mail address.
const QString kPendingOrderKeysPref = QStringLiteral("purchase_pending_order_keys_v1");

QString purchaseIdentity(const QString &email, const QString &providerId, const QString &tariffId) {
    const QString identity = email + QChar(0) + providerId + QChar(0) + tariffId;
    return QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// What the preferences hold; anything unreadable counts as none.
QHash<QString, QString> pendingOrderKeys() {
    QHash<QString, QString> keys;
    const std::optional<QString> stored = PreferencesStore::instance().getString(kPendingOrderKeysPref);
    const std::optional<Json> document = stored ? json::tryParse(*stored) : std::nullopt;
    if (!document || !document->is_object())
        return keys;
    for (const auto &[purchase, key] : document->items())
        if (key.is_string())
            keys.insert(QString::fromStdString(purchase), QString::fromStdString(key.get<std::string>()));
    return keys;
}

// Sets (or, with an empty key, forgets) the purchase's key and waits until it is on disk. A
// store that cannot be written leaves the key to this run alone: the order is still made.
QCoro::Task<> setPendingOrderKey(QString purchase, QString key) {
    QHash<QString, QString> keys = pendingOrderKeys();
    if (key.isEmpty() ? !keys.contains(purchase) : keys.value(purchase) == key)
        co_return;
    if (key.isEmpty())
        keys.remove(purchase);
    else
        keys.insert(purchase, key);
    Json document = Json::object();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        document[it.key().toStdString()] = it.value().toStdString();
    PreferencesStore &prefs = PreferencesStore::instance();
    try {
        if (keys.isEmpty())
            prefs.remove(kPendingOrderKeysPref);
        else
            prefs.setString(kPendingOrderKeysPref, json::dumpQ(document));
        co_await prefs.persist();
    } catch (const PreferencesException &e) {
        qCWarning(lcPurchase).noquote() << "the order's idempotency key is not kept:" << e.what();
    }
}

// The result of one authorised attempt: its status (401 also without a token, 0 after a
// network failure) and its value.
template <typename T>
struct AuthAttempt {
    std::optional<T> value;
    int status = 0;
    bool answerLost = false; // sent, or maybe sent, without an answer
};

// One attempt, then one more with a forced token refresh when the first said 401. Never a third.
template <typename T, typename Attempt>
QCoro::Task<AuthAttempt<T>> withAuthRetryAttempt(const Attempt &attempt) {
    AuthAttempt<T> first = co_await attempt(false);
    if (first.status != 401)
        co_return first;
    co_return co_await attempt(true);
}

template <typename T, typename Attempt>
QCoro::Task<std::optional<T>> withAuthRetry(const Attempt &attempt) {
    AuthAttempt<T> last = co_await withAuthRetryAttempt<T>(attempt);
    co_return std::move(last.value);
}

QCoro::Task<AuthAttempt<Json>> readOrderOnce(std::shared_ptr<ApiClient> client, QString orderId, bool forceRefresh) {
    const TextMap headers = co_await firebaseBearerHeaders(forceRefresh);
    if (!headers.contains(kAuthorizationHeader))
        co_return AuthAttempt<Json>{std::nullopt, 401};
    const QString path = kOrderPathPrefix + QString::fromLatin1(QUrl::toPercentEncoding(orderId));
    ApiResponse response;
    try {
        response = co_await client->get(path, headers);
    } catch (const ApiNetworkException &e) {
        qCWarning(lcPurchase).noquote() << "order read failed:" << describeException(e);
        co_return AuthAttempt<Json>{};
    }
    if (response.statusCode != 200)
        co_return AuthAttempt<Json>{std::nullopt, response.statusCode};
    auto order = OrderService::orderFromBody(response.body, orderId);
    if (!order)
        qCWarning(lcPurchase) << "order read: the answer is no JSON object";
    co_return AuthAttempt<Json>{std::move(order), 200};
}

CreateOrderResponse orderFailure(QString message, std::optional<QString> requestId) {
    CreateOrderResponse response;
    response.message = std::move(message);
    response.requestId = std::move(requestId);
    return response;
}

QString networkFailureMessage(const ApiNetworkException &error) {
    const QString sentence = failureCauseSentence(failureCauseOf(error));
    return sentence.isEmpty() ? QStringLiteral("Сбой соединения. Попробуйте ещё раз.") : sentence;
}

std::optional<QString> answerRequestId(const ApiResponse &response) {
    std::optional<QString> requestId;
    for (const auto &[name, value] : response.headers.entries())
        if (name.compare(QLatin1String("x-request-id"), Qt::CaseInsensitive) == 0)
            requestId = value;
    return requestId;
}

QCoro::Task<AuthAttempt<CreateOrderResponse>> createOrderOnce(std::shared_ptr<ApiClient> client, Json body,
                                                              QString idempotencyKey, bool forceRefresh) {
    TextMap headers = co_await firebaseBearerHeaders(forceRefresh);
    if (!headers.contains(kAuthorizationHeader))
        co_return AuthAttempt<CreateOrderResponse>{
            orderFailure(QStringLiteral("Нужен вход в аккаунт с подтверждённым email."), std::nullopt), 401};
    headers.set(kIdempotencyKeyHeader, idempotencyKey);
    ApiResponse response;
    try {
        response = co_await client->postJson(kCreateOrderPath, body, headers);
    } catch (const ApiNetworkException &e) {
        qCWarning(lcPurchase).noquote() << "order create failed:" << describeException(e);
        co_return AuthAttempt<CreateOrderResponse>{orderFailure(networkFailureMessage(e), e.requestId), 0, true};
    }
    const std::optional<QString> requestId = answerRequestId(response);
    co_return AuthAttempt<CreateOrderResponse>{
        OrderService::parseCreateOrderResponse(response.statusCode, response.body, requestId), response.statusCode};
}

// The order an earlier creation with this key made; none when there is none, or the backend
// cannot say.
QCoro::Task<AuthAttempt<CreateOrderResponse>> findOrderOnce(std::shared_ptr<ApiClient> client, QString idempotencyKey,
                                                            bool forceRefresh) {
    const TextMap headers = co_await firebaseBearerHeaders(forceRefresh);
    if (!headers.contains(kAuthorizationHeader))
        co_return AuthAttempt<CreateOrderResponse>{std::nullopt, 401};
    ApiResponse response;
    try {
        response = co_await client->get(kCreateOrderPath, headers, TextMap{{QStringLiteral("idempotencyKey"), idempotencyKey}});
    } catch (const ApiNetworkException &e) {
        qCWarning(lcPurchase).noquote() << "order lookup by key failed:" << describeException(e);
        co_return AuthAttempt<CreateOrderResponse>{std::nullopt, 0, true};
    }
    if (response.statusCode != 200)
        co_return AuthAttempt<CreateOrderResponse>{std::nullopt, response.statusCode};
    CreateOrderResponse found;
    try {
        found = OrderService::parseCreateOrderResponse(200, response.body, answerRequestId(response));
    } catch (const std::exception &e) {
        qCWarning(lcPurchase).noquote() << "order lookup by key: unreadable answer:" << describeException(e);
        co_return AuthAttempt<CreateOrderResponse>{std::nullopt, 200};
    }
    if (!found.ok())
        co_return AuthAttempt<CreateOrderResponse>{std::nullopt, 200};
    co_return AuthAttempt<CreateOrderResponse>{std::move(found), 200};
}

// The user text the error body carries: a known code's text, else its trimmed message.
std::optional<QString> userMessageFromApiError(const std::optional<Json> &body) {
    if (!body)
        return std::nullopt;
    const Json *error = json::find(*body, "error");
    if (!error || !error->is_object())
        return std::nullopt;
    static const std::pair<const char *, const char *> known[] = {
        {"server_misconfigured", "Оплата на сервере временно недоступна. Попробуйте позже."},
        {"gateway_unavailable", "Платёжный шлюз сейчас недоступен. Повторите через минуту."},
        {"tariff_misconfigured", "Этот тариф не готов к покупке. Сообщите поддержке."},
        {"tariff_archived", "Этот тариф больше недоступен."},
        {"tariff_unavailable", "Этот тариф больше недоступен."},
        {"provider_unavailable", "Провайдер сейчас недоступен."},
        {"provider_not_found", "Провайдер сейчас недоступен."},
        {"email_not_verified", "Подтвердите email перед покупкой."},
    };
    const auto code = json::optString(*error, "code");
    const auto message = json::optString(*error, "message");
    if (code)
        for (const auto &[known_code, text] : known)
            if (*code == QLatin1String(known_code))
                return QString::fromUtf8(text);
    // The backend's own sentence only when it is one for the user (Russian, nothing technical).
    if (message && isUserFacingText(*message))
        return message->trimmed();
    return std::nullopt;
}

Json createOrderBody(const QString &email, const QString &providerId, const QString &tariffId) {
    return Json{{"providerId", providerId.toStdString()},
                {"tariffId", tariffId.toStdString()},
                {"email", email.toStdString()},
                {"protocol", "vless"},
                {"comment", "The Pelora VPN sandbox"}};
}

} // namespace

OrderService::OrderService() : mClient(std::make_shared<ApiClient>()) {}

OrderService::~OrderService() { close(); }

std::optional<Json> OrderService::orderFromBody(const QString &body, const QString &orderId) {
    auto order = json::tryParse(body);
    if (!order || !order->is_object())
        return std::nullopt;
    if (!order->contains("id"))
        (*order)["id"] = orderId.toStdString();
    return order;
}

void OrderService::close() {
    if (auto client = std::exchange(mClient, nullptr))
        client->close();
}

CreateOrderResponse OrderService::parseCreateOrderResponse(int status, const QString &body,
                                                           std::optional<QString> requestId) {
    std::optional<Json> document = json::tryParse(body);
    if (document && !document->is_object())
        document.reset();
    auto fail = [&](std::optional<QString> fromBody, const QString &fallback) {
        return orderFailure(fromBody.value_or(fallback), requestId);
    };
    switch (status) {
    case 503:
        return fail(userMessageFromApiError(document),
                    QStringLiteral("Оплата на сервере временно недоступна. Попробуйте позже."));
    case 401:
        return fail(userMessageFromApiError(document), QStringLiteral("Сессия истекла. Войдите снова."));
    case 403:
        return fail(userMessageFromApiError(document), QStringLiteral("Нужен аккаунт с подтверждённым email."));
    case 200:
        break;
    default:
        return fail(userMessageFromApiError(document),
                    QStringLiteral("Не удалось создать заказ. ")
                        + failureCauseSentence(status >= 200 && status <= 299 ? FailureCause::unreadableAnswer
                                                                              : statusFailureCause(status)));
    }
    std::optional<QString> id, orderStatus;
    QList<CheckoutPayLink> links;
    if (document) {
        id = json::optString(*document, "id");
        orderStatus = json::optString(*document, "status");
        if (const Json *payLinks = json::find(*document, "payLinks"))
            links = parsePayLinks(*payLinks);
    }
    if (!id || !orderStatus)
        return orderFailure(QStringLiteral("Сервер вернул неполный ответ по заказу."), requestId);
    if (links.isEmpty())
        return orderFailure(QStringLiteral("Сервер не вернул ссылки на оплату. Попробуйте ещё раз через минуту."),
                            requestId);
    CreateOrderResponse response;
    response.result = CreateOrderResult{*id, std::move(links)};
    response.requestId = std::move(requestId);
    return response;
}

QCoro::Task<CreateOrderResponse> OrderService::createOrder(QString email, QString providerId, QString tariffId) {
    std::shared_ptr<ApiClient> client = mClient;
    if (!client)
        co_return orderFailure(QStringLiteral("Сбой соединения. Попробуйте ещё раз."), std::nullopt);
    const Json body = createOrderBody(email, providerId, tariffId);
    const QString purchase = purchaseIdentity(email, providerId, tariffId);
    QString key = pendingOrderKeys().value(purchase);
    if (key.isEmpty())
        key = ApiClient::newRequestId();
    // Unknown until an answer is taken: a creation withdrawn meanwhile (the service closed under
    // it, or the process ended) leaves the key for the next try, which then gets back whatever
    // this one made.
    co_await setPendingOrderKey(purchase, key);
    const auto attempt = [client, body, key](bool forceRefresh) { return createOrderOnce(client, body, key, forceRefresh); };
    AuthAttempt<CreateOrderResponse> created;
    std::exception_ptr unreadable;
    try {
        created = co_await withAuthRetryAttempt<CreateOrderResponse>(attempt);
    } catch (const FormatException &) {
        unreadable = std::current_exception(); // an answer came, unreadable as it is
    }
    if (unreadable) {
        co_await setPendingOrderKey(purchase, {});
        std::rethrow_exception(unreadable);
    }
    if (client->isClosed())
        co_return orderFailure(QStringLiteral("Заказ не создан: оформление отменено."), std::nullopt);
    if (!created.answerLost) {
        co_await setPendingOrderKey(purchase, {});
        co_return std::move(created.value).value_or(CreateOrderResponse{});
    }
    // The request may have been carried out: ask for the order by its key before the user is
    // offered to try again.
    const auto lookup = [client, key](bool forceRefresh) { return findOrderOnce(client, key, forceRefresh); };
    AuthAttempt<CreateOrderResponse> found = co_await withAuthRetryAttempt<CreateOrderResponse>(lookup);
    if (client->isClosed())
        co_return orderFailure(QStringLiteral("Заказ не создан: оформление отменено."), std::nullopt);
    if (found.value) {
        qCInfo(lcPurchase).noquote() << "order found by its key after the answer was lost: id=" + found.value->result->id;
        co_await setPendingOrderKey(purchase, {});
        co_return std::move(*found.value);
    }
    // Nothing was made (404): a new try may use a new key; unknown: a new try sends the same key.
    co_await setPendingOrderKey(purchase, found.status == 404 ? QString() : key);
    CreateOrderResponse failure = std::move(created.value).value_or(CreateOrderResponse{});
    failure.answerLost = true;
    co_return failure;
}

QCoro::Task<std::optional<Json>> OrderService::getOrderJson(QString orderId) {
    // The client stays alive for this read even when the service goes meanwhile.
    std::shared_ptr<ApiClient> client = mClient;
    if (!client)
        co_return std::nullopt;
    const auto attempt = [client, orderId](bool forceRefresh) { return readOrderOnce(client, orderId, forceRefresh); };
    co_return co_await withAuthRetry<Json>(attempt);
}

QCoro::Task<std::optional<QList<CheckoutPayLink>>> OrderService::getFreshPayLinks(QString orderId) {
    const std::optional<Json> order = co_await getOrderJson(orderId);
    if (!order)
        co_return std::nullopt;
    const Json *payLinks = json::find(*order, "payLinks");
    QList<CheckoutPayLink> links = payLinks ? parsePayLinks(*payLinks) : QList<CheckoutPayLink>{};
    if (links.isEmpty())
        co_return std::nullopt;
    co_return links;
}
