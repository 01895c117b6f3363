/*
 * Checks how orders are read, one at a time through OrderService and as a list through
 * MyOrdersService. The two report trouble differently: a single read gives no order whatever went
 * wrong, while the list call throws with a text that names the cause. Orders in the fake backend
 * belong to an account, so a test signs in as a guest and calls takeOrders() before it can see
 * them. Request counts run on through a test, so later numbers include earlier calls.
 */
#include "app/accounts/accounts_fixture.h"

#include "orders/my_orders_service.h"
#include "orders/order_service.h"
#include "utils/errors.h"

namespace {

// A pattern of the fake backend that stands for any order id, so scripts and counts cover all
// single reads together.
const char *const kOrderRoute = "/api/v1/orders/{id}";
const char *const kMyOrdersRoute = "/api/v1/me/orders";

class OrderReadTest : public AccountsTest {
protected:
    std::optional<Json> read(const QString &id) { return runTask(orders.getOrderJson(id)); }
    // Turns the outcome into text for comparison. If nothing is thrown it returns "(no failure)",
    // which matches no expected error, so a call that wrongly succeeds is noticed.
    QString fetchListError() {
        try {
            runTask(MyOrdersService::fetchList());
        } catch (const std::exception &e) {
            return describeException(e);
        }
        return QStringLiteral("(no failure)");
    }

    OrderService orders;
};

} // namespace

TEST_F(OrderReadTest, OrderObjectWithTheRequestedId) {
    const IdentitySession guest = startAsGuest();
    takeOrders(guest);
    const auto order = read(QStringLiteral("ord-1001"));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->value("status", ""), "active");
    // The fake builds the address from its own base, which is why the expected value is put
    // together here.
    EXPECT_EQ(order->value("subscriptionUrl", ""),
              (backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c"))
                  .toStdString());
    EXPECT_EQ(backend.lastRequest("GET", kOrderRoute)->header("Authorization"), "Bearer " + guest.idToken.toUtf8());

    // An answer without "id" gets the one asked for; the id travels as one path segment.
    backend.setAnswer("GET", "/api/v1/orders/*", FakeResponse::json({{"status", "active"}}));
    // The slash goes out as %2F and the space as %20. A bare slash would split the id into two
    // path segments, while the answer gets the id back in its original form.
    const auto bare = read(QStringLiteral("a/b c"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(json::dumpQ(*bare), QStringLiteral(R"({"status":"active","id":"a/b c"})"));
    EXPECT_EQ(backend.lastRequest()->target, QByteArray("/api/v1/orders/a%2Fb%20c"));
}

TEST_F(OrderReadTest, AnythingButAnObjectOf200IsNoOrder) {
    startAsGuest();
    // An object is not enough by itself: with 500 or 201 it is refused, and with 200 the body must
    // still be an object, not plain text or an array.
    const FakeResponse answers[] = {
        FakeResponse::json({{"error", {{"code", "order_not_found"}}}}, 404),
        FakeResponse::json({{"id", "x"}}, 500),
        FakeResponse::json({{"id", "x"}}, 201),
        FakeResponse::text(QStringLiteral("not json")),
        FakeResponse::json(FakeJson::array({1, 2})),
        FakeResponse::closeConnection(),
    };
    for (const FakeResponse &answer : answers) {
        // The new answer replaces the one of the row before, so each read meets exactly the case
        // printed on failure.
        backend.setAnswer("GET", kOrderRoute, answer);
        EXPECT_EQ(read(QStringLiteral("ord-1001")), std::nullopt) << answer.status;
    }
    EXPECT_EQ(backend.requestCount("GET", kOrderRoute), int(std::size(answers)) + 1) << "no retry but after a 401";
}

// A 401, or no token at all, earns exactly one more attempt with a freshly minted token.
TEST_F(OrderReadTest, RetriedOnceWithAFreshToken) {
    EXPECT_EQ(read(QStringLiteral("ord-1001")), std::nullopt);
    EXPECT_EQ(backend.requestCount("GET", kOrderRoute), 0) << "nobody signed in: nothing sent";

    takeOrders(startAsGuest());
    // Serves the first attempt only; the repeated one gets the order from the ordinary route, two
    // requests in all.
    backend.enqueue("GET", kOrderRoute, FakeResponse::empty(401));
    EXPECT_TRUE(read(QStringLiteral("ord-1001")));
    EXPECT_EQ(backend.requestCount("GET", kOrderRoute), 2);

    // Now the repeated attempt is refused as well. The count rises by two, from 2 to 4, and the
    // read ends without an order.
    backend.setAnswer("GET", kOrderRoute, FakeResponse::empty(401));
    EXPECT_EQ(read(QStringLiteral("ord-1001")), std::nullopt);
    EXPECT_EQ(backend.requestCount("GET", kOrderRoute), 4);

    // Closed: no more requests.
    orders.close();
    EXPECT_EQ(read(QStringLiteral("ord-1001")), std::nullopt);
    EXPECT_EQ(backend.requestCount("GET", kOrderRoute), 4);
}

TEST_F(OrderReadTest, OrderListItems) {
    const IdentitySession guest = startAsGuest();
    // An empty list is a valid answer here, not a failure.
    EXPECT_EQ(runTask(MyOrdersService::fetchList()).size(), 0) << "the sample orders are another account's";
    takeOrders(guest);
    const auto items = runTask(MyOrdersService::fetchList());
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[0].id, QStringLiteral("ord-1001"));
    EXPECT_EQ(items[0].orderStatus, QStringLiteral("active"));
    EXPECT_EQ(items[0].providerName, QStringLiteral("Северный Щит"));
    EXPECT_EQ(items[0].amountRub, 99.0);
    EXPECT_EQ(items[0].tariff.value("name", ""), "Старт");
    EXPECT_EQ(items[1].orderStatus, QStringLiteral("pending_payment"));
    // The unpaid order has no expiry date, and it stays unset instead of becoming an empty text.
    EXPECT_EQ(items[1].expiresAt, std::nullopt);

    // An order without an id is left out; the defaults fill what is missing.
    backend.setAnswer("GET", kMyOrdersRoute,
                      FakeResponse::json({{"orders", FakeJson::array({{{"orderStatus", "active"}},
                                                                       {{"id", "b"}, {"tariff", "Старт"}}})}}));
    const auto some = runTask(MyOrdersService::fetchList());
    // The first element has no id and is skipped. The second keeps its id; its display status
    // becomes "pending", its order status is empty, and the tariff given as text is replaced by an
    // empty object.
    ASSERT_EQ(some.size(), 1);
    EXPECT_EQ(some[0].id, QStringLiteral("b"));
    EXPECT_EQ(some[0].displayStatus, QStringLiteral("pending"));
    EXPECT_EQ(some[0].orderStatus, QString());
    EXPECT_EQ(some[0].tariff, Json::object());
}

TEST_F(OrderReadTest, OrderListFailures) {
    // Without a session the call fails before it sends anything, as the zero count confirms.
    EXPECT_EQ(fetchListError(), QStringLiteral("Bad state: Нет сессии Firebase (нужен вход)"));
    EXPECT_EQ(backend.requestCount("GET", kMyOrdersRoute), 0);
    startAsGuest();
    // 250 characters, of which 200 are kept: all 150 of the first letter and 50 of the second,
    // then an ellipsis. The change of letter makes a cut at the wrong place visible.
    const QString longBody = QString(150, QLatin1Char('a')) + QString(100, QLatin1Char('b'));
    // The status is checked before the body, and a 401 is reported like other errors. A page of
    // HTML and a bare array both count as bad JSON, while an object whose "orders" is no array is
    // reported as lacking that field. An id of the wrong type fails the list, although an absent
    // id only drops its element.
    const struct {
        FakeResponse answer;
        QString error;
    } rows[] = {
        {FakeResponse::text(longBody, 500),
         QStringLiteral("Bad state: HTTP 500: ") + longBody.left(200) + QStringLiteral("…")},
        {FakeResponse::text(QStringLiteral("gone"), 401), QStringLiteral("Bad state: HTTP 401: gone")},
        {FakeResponse::text(QStringLiteral("<html>")), QStringLiteral("Bad state: Bad JSON")},
        {FakeResponse::json(FakeJson::array()), QStringLiteral("Bad state: Bad JSON")},
        {FakeResponse::json({{"orders", {{"id", "x"}}}}), QStringLiteral("Bad state: Ответ API без поля orders")},
        // One element of a wrong type fails the whole list, beside a good one too: a list with an
        // order left out would read as if the user had none.
        {FakeResponse::json({{"orders", FakeJson::array({{{"id", "a"}}, 1})}}),
         QStringLiteral("Bad state: order list: an element is no object")},
        {FakeResponse::json({{"orders", FakeJson::array({{{"id", "a"}}, {{"id", 5}}})}}),
         QStringLiteral("Bad state: order list: \"id\": expected string, got number")},
        {FakeResponse::json({{"orders", FakeJson::array({{{"id", "a"}, {"amountRub", "99"}}})}}),
         QStringLiteral("Bad state: order list: \"amountRub\": expected number, got string")},
    };
    for (const auto &row : rows) {
        backend.setAnswer("GET", kMyOrdersRoute, row.answer);
        // The whole text is compared, so the field name and the types it reports are fixed as
        // well.
        EXPECT_EQ(fetchListError(), row.error);
    }
}
