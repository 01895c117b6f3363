/*
 * Drives order creation against a fake backend and checks the request that goes out, the message
 * or order that comes back, and how often the route was called. Answers are scripted per method
 * and route, then create() runs the call to its end and describe() flattens the response into one
 * string to compare. The later tests cover lost answers, where the idempotency key decides whether
 * an order is found again or a new one is made. Request counts add up within a test unless the log
 * is cleared, so the order of the calls matters.
 */
#include "app/accounts/accounts_fixture.h"
#include "app/identity/identity_test_support.h"
#include "fakes/virtual_clock.h"

#include "net/api_client.h"
#include "orders/order_service.h"

namespace {

// The same path serves two methods: POST creates an order, and GET with an idempotencyKey query
// looks one up after a lost answer. Scripts and counts are kept per method, so the two do not mix.
const char *const kCreateRoute = "/api/v1/orders";

class OrderCreateTest : public AccountsTest {
protected:
    // Waits for the whole call, including a retry or a lookup by key. Only the tariff id varies,
    // because the fake backend picks some of its scripted answers by it.
    CreateOrderResponse create(const char *tariffId = "severnyi-shchit-start") {
        return runTask(orders.createOrder(QStringLiteral("anna@example.com"), QStringLiteral("severnyi-shchit"),
                                          QString::fromUtf8(tariffId)));
    }
    // Puts the outcome into one line: "order ord-9 [card=card,=СБП]" shows the id, then each link
    // as key=label in the order received, an empty key included. Without a result it gives the
    // message, or "(none)" so that an absent message differs from an empty one.
    static QString describe(const CreateOrderResponse &response) {
        if (!response.result)
            return QStringLiteral("message: ") + response.message.value_or(QStringLiteral("(none)"));
        QStringList keys;
        for (const CheckoutPayLink &link : response.result->payLinks)
            keys << link.key + QLatin1Char('=') + link.label;
        return QStringLiteral("order %1 [%2]").arg(response.result->id, keys.join(QLatin1Char(',')));
    }

    // One service object serves all calls of a test, while googletest builds a new fixture for the
    // next test.
    OrderService orders;
};

// A complete order body, so a row that uses it varies only the links or the status code. The
// status is a parameter because the same body sent with 201 has to be refused.
FakeResponse orderBody(FakeJson payLinks, int status = 200) {
    return FakeResponse::json({{"id", "ord-9"}, {"status", "pending_payment"}, {"payLinks", std::move(payLinks)}},
                              status);
}

// Builds the nested error object. The code and the message are both set, which lets a row show
// which of them decides the text: "gateway_unavailable" wins over the message "x".
FakeResponse errorBody(int status, const char *code, const char *message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", message}}}}, status);
}

} // namespace

// The order numbers run on through the test, ord-5001 and then ord-5002, so moving or adding a
// create() call changes the expected ids below.
TEST_F(OrderCreateTest, RequestBodyAndFixtureScripts) {
    const IdentitySession guest = startAsGuest();
    const CreateOrderResponse two = create();
    EXPECT_EQ(describe(two), QStringLiteral("order ord-5001 [card=Банковская карта,sbp=СБП]"));
    EXPECT_EQ(two.requestId, QStringLiteral("fake-ord-5001"));
    // Has to be read before the next create(), since only the latest request is returned.
    const auto request = backend.lastRequest("POST", kCreateRoute);
    ASSERT_TRUE(request);
    // Compared byte for byte, so the field order counts too. The protocol and the comment are not
    // arguments of createOrder(); the service adds them itself.
    EXPECT_EQ(request->body, QByteArray(R"({"providerId":"severnyi-shchit","tariffId":"severnyi-shchit-start",)"
                                        R"("email":"anna@example.com","protocol":"vless",)"
                                        R"("comment":"The Pelora VPN sandbox"})"));
    EXPECT_EQ(request->header("Authorization"), "Bearer " + guest.idToken.toUtf8());

    // From here on the tariff id chooses the script: a single link, a gateway that is down, or a
    // 201 answer.
    EXPECT_EQ(describe(create("fake-one-link")), QStringLiteral("order ord-5002 [card=Банковская карта]"));
    EXPECT_EQ(describe(create("fake-gateway-down")),
              QStringLiteral("message: Платёжный шлюз сейчас недоступен. Повторите через минуту."));
    // Creation accepts only 200 as success; an order sent with 201 is reported as an answer that
    // could not be read.
    EXPECT_EQ(describe(create("fake-created-201")), QStringLiteral("message: Не удалось создать заказ. Сервер прислал ответ, который не удалось прочитать. Попробуйте ещё раз чуть позже."));
}

TEST_F(OrderCreateTest, AnswersBecomeResponses) {
    startAsGuest();
    // Each row is one answer and the line describe() makes of it. Links without a key field or
    // with an absent or empty url are dropped, and an order left with none becomes a message. A
    // link whose key is present but empty stays. For errors, a known code comes first, then a
    // message fit for the user, trimmed, and last a general text chosen by the status.
    const struct {
        const char *what;
        FakeResponse answer;
        QString expected;
    } rows[] = {
        {"empty links", orderBody(FakeJson::array()),
         QStringLiteral("message: Сервер не вернул ссылки на оплату. Попробуйте ещё раз через минуту.")},
        {"links without url or key",
         orderBody(FakeJson::array({{{"key", "card"}}, {{"url", "https://p"}}, "x"})),
         QStringLiteral("message: Сервер не вернул ссылки на оплату. Попробуйте ещё раз через минуту.")},
        {"links kept in order, label falls back, empty key stays",
         orderBody(FakeJson::array({{{"key", "card"}, {"url", "https://p/1"}},
                                    {{"key", "x"}, {"url", ""}},
                                    {{"key", ""}, {"label", "СБП"}, {"url", "https://p/2"}}})),
         QStringLiteral("order ord-9 [card=card,=СБП]")},
        {"no status", FakeResponse::json({{"id", "ord-9"}, {"payLinks", FakeJson::array()}}),
         QStringLiteral("message: Сервер вернул неполный ответ по заказу.")},
        {"no JSON", FakeResponse::text(QStringLiteral("<html>")),
         QStringLiteral("message: Сервер вернул неполный ответ по заказу.")},
        {"201 with an order", orderBody(FakeJson::array({{{"key", "k"}, {"url", "https://p"}}}), 201),
         QStringLiteral("message: Не удалось создать заказ. Сервер прислал ответ, который не удалось прочитать. Попробуйте ещё раз чуть позже.")},
        {"201 with an error text", errorBody(201, "whatever", "  Заказ не принят  "),
         QStringLiteral("message: Заказ не принят")},
        {"503 known code", errorBody(503, "gateway_unavailable", "x"),
         QStringLiteral("message: Платёжный шлюз сейчас недоступен. Повторите через минуту.")},
        {"503 padded message", errorBody(503, "other", "  Платёжка на обслуживании  "),
         QStringLiteral("message: Платёжка на обслуживании")},
        // The backend's words only when they are a sentence for the user.
        {"503 with an English message", errorBody(503, "other", "fault"),
         QStringLiteral("message: Оплата на сервере временно недоступна. Попробуйте позже.")},
        {"500 with an English message", errorBody(500, "other", "Internal Server Error"),
         QStringLiteral("message: Не удалось создать заказ. Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже.")},
        {"503 bare", FakeResponse::empty(503),
         QStringLiteral("message: Оплата на сервере временно недоступна. Попробуйте позже.")},
        {"403 bare", FakeResponse::empty(403), QStringLiteral("message: Нужен аккаунт с подтверждённым email.")},
        {"403 email code", errorBody(403, "email_not_verified", "x"),
         QStringLiteral("message: Подтвердите email перед покупкой.")},
        {"error not an object", FakeResponse::json({{"error", "boom"}}, 500),
         QStringLiteral("message: Не удалось создать заказ. Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже.")},
        {"a 4xx", FakeResponse::empty(409),
         QStringLiteral("message: Не удалось создать заказ. Сервер отклонил запрос. Попробуйте ещё раз; если не выйдет, "
                        "обновите приложение.")},
    };
    for (const auto &row : rows) {
        // setAnswer() holds for each later request until it is replaced, unlike enqueue(), which
        // serves one request.
        backend.setAnswer("POST", kCreateRoute, row.answer);
        EXPECT_EQ(describe(create()), row.expected) << row.what;
    }
    // One POST per row also proves that a 5xx, a 403 or an unreadable body does not cause a second
    // attempt; a 401 is left to its own test.
    EXPECT_EQ(backend.requestCount("POST", kCreateRoute), int(std::size(rows))) << "none of them is retried";
}

// A field of the wrong type is not turned into a message: the exception leaves createOrder(). The
// three bodies put a number where a string belongs in the order id, in a link's url and in the
// error code.
TEST_F(OrderCreateTest, WrongJsonTypesFailTheCall) {
    startAsGuest();
    for (const FakeJson &body : {FakeJson{{"id", 5}, {"status", "pending_payment"}},
                                 FakeJson{{"id", "a"}, {"status", "x"}, {"payLinks", {{{"key", "k"}, {"url", 5}}}}},
                                 FakeJson{{"error", {{"code", 7}}}}}) {
        // The error body needs a failing status, or its code would not be read as an error; the
        // two order bodies go out with 200.
        backend.setAnswer("POST", kCreateRoute, FakeResponse::json(body, body.contains("error") ? 503 : 200));
        EXPECT_THROW(create(), JsonFormatException) << body.dump();
    }
}

TEST_F(OrderCreateTest, OneRetryAfter401) {
    // No token at all: two attempts, nothing sent.
    EXPECT_EQ(describe(create()), QStringLiteral("message: Нужен вход в аккаунт с подтверждённым email."));
    // Zero requests show that the sign-in message comes from the client itself, without asking the
    // backend.
    EXPECT_EQ(backend.requestCount("POST", kCreateRoute), 0);

    startAsGuest();
    // Only the first attempt meets the 401. The second reaches the ordinary route and succeeds,
    // which makes two requests.
    backend.enqueue("POST", kCreateRoute, FakeResponse::empty(401));
    EXPECT_TRUE(create().ok());
    EXPECT_EQ(backend.requestCount("POST", kCreateRoute), 2);

    // Now each attempt gets a 401. The count grows from 2 to 4, so the call gives up after its
    // second attempt and reports an expired session.
    backend.setAnswer("POST", kCreateRoute, FakeResponse::empty(401));
    EXPECT_EQ(describe(create()), QStringLiteral("message: Сессия истекла. Войдите снова."));
    EXPECT_EQ(backend.requestCount("POST", kCreateRoute), 4);
}

TEST_F(OrderCreateTest, NetworkFailureCarriesTheRequestId) {
    startAsGuest();
    // Without afterRoute() the connection drops before the route runs, so no order exists and the
    // call ends as a plain failure.
    backend.setAnswer("POST", kCreateRoute, FakeResponse::closeConnection());
    const CreateOrderResponse response = create();
    EXPECT_EQ(response.message, QStringLiteral("Сервер не отвечает. Попробуйте ещё раз чуть позже."));
    const auto request = backend.lastRequest("POST", kCreateRoute);
    ASSERT_TRUE(request);
    // The id is compared with the header that was really sent, so the id in the response can be
    // matched to that very request.
    EXPECT_EQ(response.requestId, QString::fromUtf8(request->header("X-Request-Id")));
    EXPECT_EQ(backend.requestCount("POST", kCreateRoute), 1) << "no resend, no token retry";
}

// The backend made the order but its answer never came back (the connection dropped, or the
// backend froze past the time-out): the order is asked for by its key and goes on.
TEST_F(OrderCreateTest, AnAnswerLostAfterTheBackendSavedTheOrderFindsThatOrderByItsKey) {
    startAsGuest();
    const struct {
        const char *what;
        FakeResponse answer;
        bool timesOut;
    } rows[] = {
        {"connection dropped after the request", FakeResponse::closeConnection().afterRoute(), false},
        {"no answer before the time-out", FakeResponse::silence().afterRoute(), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Both rows expect ord-5001 and a count of one, so the orders and the request log of the
        // row before have to go first.
        backend.resetData();
        backend.clearLog();
        // Only the time-out row replaces the clock. The optional is declared inside the loop, so
        // the virtual clock ends with its row.
        std::optional<ScopedVirtualClock> clock;
        if (row.timesOut)
            clock.emplace();
        // afterRoute() lets the route save the order first and only then drops the connection or
        // stays silent.
        backend.enqueue("POST", kCreateRoute, row.answer);
        // Taken before the call starts; read later, the counter might already include this request
        // and the wait below would not end.
        const quint64 written = ApiClient::requestsWritten();
        // Started without waiting, unlike create(), because the test has to move the clock while
        // the call is still pending.
        Running<CreateOrderResponse> creating(orders.createOrder(QStringLiteral("anna@example.com"),
                                                                 QStringLiteral("severnyi-shchit"),
                                                                 QStringLiteral("severnyi-shchit-start")));
        if (row.timesOut) {
            // The backend having the request is not enough: the clock moves by exactly one
            // time-out, so the client must first have counted the request as written.
            ASSERT_TRUE(backend.waitForRequests("POST", kCreateRoute));
            // The client hears that the request went out through the event loop.
            ASSERT_TRUE(waitUntil([&] { return ApiClient::requestsWritten() > written; }));
            (*clock)->advance(ApiClient::kRequestTimeout.count());
        }
        ASSERT_TRUE(creating.finish());
        ASSERT_TRUE(creating.value());
        const CreateOrderResponse &response = *creating.value();
        EXPECT_EQ(describe(response), QStringLiteral("order ord-5001 [card=Банковская карта,sbp=СБП]"));
        // The order was recovered by a GET; the POST was not sent again.
        EXPECT_EQ(backend.requestCount("POST", kCreateRoute), 1);
        const auto post = backend.lastRequest("POST", kCreateRoute);
        const auto lookup = backend.lastRequest("GET", kCreateRoute);
        ASSERT_TRUE(post && lookup);
        // Checked first, since two empty values would also pass the comparison that follows.
        EXPECT_FALSE(post->header("Idempotency-Key").isEmpty());
        EXPECT_EQ(lookup->queryValue(QStringLiteral("idempotencyKey")).toUtf8(), post->header("Idempotency-Key"));
        EXPECT_EQ(backend.data(QStringLiteral("orders/create")).value("created", 0), 1) << "one order only";
    }
}

// While nobody knows whether the order was made, a second try sends the same key and the
// backend gives back that order instead of a second one; a try after "not made" uses a new key.
TEST_F(OrderCreateTest, ATryAfterAnUnknownOutcomeSendsTheSameKey) {
    startAsGuest();
    // Two one-time answers leave the outcome open: the order is saved but its answer is lost, and
    // the lookup by key then fails with 503.
    backend.enqueue("POST", kCreateRoute, FakeResponse::closeConnection().afterRoute());
    backend.enqueue("GET", kCreateRoute, FakeResponse::empty(503));
    EXPECT_EQ(describe(create()), QStringLiteral("message: Сервер не отвечает. Попробуйте ещё раз чуть позже."));
    // Nothing is scripted any more, so the route itself answers. It recognises the key and returns
    // ord-5001.
    EXPECT_EQ(describe(create()), QStringLiteral("order ord-5001 [card=Банковская карта,sbp=СБП]"));
    const auto posts = backend.requests("POST", kCreateRoute);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
    EXPECT_EQ(backend.data(QStringLiteral("orders/create")).value("created", 0), 1) << "no second order";

    // Lost, and the backend says it made nothing: the next try is a new purchase.
    backend.enqueue("POST", kCreateRoute, FakeResponse::closeConnection());
    EXPECT_EQ(describe(create()), QStringLiteral("message: Сервер не отвечает. Попробуйте ещё раз чуть позже."));
    EXPECT_EQ(describe(create()), QStringLiteral("order ord-5002 [card=Банковская карта,sbp=СБП]"));
    const auto later = backend.requests("POST", kCreateRoute);
    // The log was not cleared: entries 0 and 1 belong to the first purchase, 2 is the lost attempt
    // and 3 the one that made ord-5002.
    ASSERT_EQ(later.size(), 4);
    EXPECT_NE(later[2].header("Idempotency-Key"), later[3].header("Idempotency-Key"));
}

TEST_F(OrderCreateTest, ScriptedOrderReadsEndActiveWithItsSubscription) {
    startAsGuest();
    const CreateOrderResponse created = create();
    ASSERT_TRUE(created.ok());
    const QString id = created.result->id;
    QStringList statuses;
    std::optional<Json> last;
    // Each read moves the fake order one status further. Five reads go through four statuses, and
    // the fifth shows that "active" stays.
    for (int i = 0; i < 5; ++i) {
        last = runTask(orders.getOrderJson(id));
        ASSERT_TRUE(last);
        statuses << QString::fromStdString(last->value("status", ""));
    }
    EXPECT_EQ(statuses.join(QLatin1Char(',')), QStringLiteral("pending_payment,paid,provisioning,active,active"));
    EXPECT_EQ(last->value("subscriptionUrl", ""),
              (backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c"))
                  .toStdString());
    // The list of statuses that drives the fake must not reach the client as part of the order.
    EXPECT_FALSE(last->contains("statusSequence"));

    const auto fresh = runTask(orders.getFreshPayLinks(id));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->size(), 2);
    // The same result for two reasons: first the order belongs to another account, then, after
    // takeOrders(), it is readable but carries no links.
    EXPECT_EQ(runTask(orders.getFreshPayLinks(QStringLiteral("ord-1001"))), std::nullopt) << "another account's";
    takeOrders(*IdentityAuth::currentSession());
    EXPECT_EQ(runTask(orders.getFreshPayLinks(QStringLiteral("ord-1001"))), std::nullopt) << "lists no links";
}
