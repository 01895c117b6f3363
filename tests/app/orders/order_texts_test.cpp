/*
 * Pins the Russian wording that users see for order states, payments and failures, and the rules
 * for reading orders and pay links from JSON. The tests are mostly tables that call plain
 * functions, with no backend, session or clock. Together they draw a line that is easy to blur:
 * labels and hints accept stray case and spaces, while the terminal checks on OrderDetails do not.
 * The parsing test separates data that is merely absent, which gives an empty result, from data of
 * a wrong type, which throws.
 */
#include "orders/my_orders_service.h"
#include "orders/order_models.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Null becomes nullopt while "" or blanks stay a present value, so the tables can test a missing
// field and a blank one separately.
std::optional<QString> optText(const char *text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

const char *const kPartnerText = "Провайдер временно не может выдать подписку. Оплата сохранена — обратитесь в "
                                 "поддержку с номером заказа, мы донастроим подключение.";
const char *const kLinkText = "Ссылка на подписку ещё не готова или недоступна. Подождите несколько минут или "
                              "напишите в поддержку с номером заказа.";
const char *const kTimeoutText = "Настройка подписки заняла слишком много времени. Если оплата прошла — напишите в "
                                 "поддержку с номером заказа.";
// The fallback text, expected when a message looks technical, is blank or is missing.
const char *const kGenericText =
    "Не удалось активировать подписку. Напишите в поддержку и укажите номер заказа — мы поможем.";

} // namespace

TEST(OrderTexts, StatusLabels) {
    // Case and outer spaces do not matter, and both spellings of "cancelled" are known. A code
    // without a label of its own, such as "on_hold" or the empty string, reads "Обработка" instead
    // of showing the raw code.
    const struct {
        const char *code, *label;
    } rows[] = {
        {" ACTIVE ", "Готово"},       {"pending_payment", "Ожидается оплата"}, {"paid", "Оплачен"},
        {"provisioning", "Настраиваем подписку"}, {"Failed", "Ошибка"},  {" failed", "Ошибка"},
        {"canceled", "Отменён"},      {"cancelled", "Отменён"},              {"", "Обработка"},
        {" Draft", "Черновик"},       {" weird ", "Обработка"},              {"on_hold", "Обработка"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(orderStatusLabel(QString::fromUtf8(row.code)), QString::fromUtf8(row.label)) << row.code;
}

// The counterpart of the labels: "Active" is labelled "Готово", yet it does not count as a
// terminal success. Code that needs both answers must not derive one from the other.
TEST(OrderTexts, TerminalStatesCompareExactly) {
    for (const char *status : {"Failed", " failed", "Active", "active "}) {
        OrderDetails details{QString::fromUtf8(status), {}, {}, {}};
        EXPECT_FALSE(details.isTerminalFailure()) << status;
        EXPECT_FALSE(details.isTerminalSuccess()) << status;
    }
    EXPECT_TRUE((OrderDetails{"canceled", {}, {}, {}}).isTerminalFailure());
    EXPECT_TRUE((OrderDetails{"active", {}, {}, {}}).isTerminalSuccess());
}

TEST(OrderTexts, UserFacingError) {
    // The prefix has 11 characters, so 108 more make 119, and version120 is the same text one
    // character longer. The pair brackets the length at which such a message starts to be shown as
    // it is.
    const QString version119 = QStringLiteral("Сбой 1.2.3 ") + QString(108, QLatin1Char('x'));
    const QString version120 = version119 + QLatin1Char('x');
    ASSERT_EQ(version119.size(), 119);
    // Either the code or the message can select a text, and the matches ignore case. Length alone
    // does not hide a message: the short "Провайдер отклонил заказ." is shown, trimmed, while the
    // 119 characters containing 1.2.3 give the generic text.
    const struct {
        std::optional<QString> code, message;
        QString expected;
    } rows[] = {
        {optText("PARTNER_PATCH"), std::nullopt, QString::fromUtf8(kPartnerText)},
        {std::nullopt, optText("patch failed: <html>"), QString::fromUtf8(kPartnerText)},
        {std::nullopt, optText("Upstream_Subscription missing"), QString::fromUtf8(kLinkText)},
        {optText("timeout_provisioning"), std::nullopt, QString::fromUtf8(kTimeoutText)},
        {optText("partner_x_unavailable"), std::nullopt,
         QStringLiteral("Сервер провайдера временно недоступен. Попробуйте позже или напишите в поддержку.")},
        {std::nullopt, optText("HTTP 502 from gate"), QString::fromUtf8(kGenericText)},
        {std::nullopt, optText("connect econnrefused"), QString::fromUtf8(kGenericText)},
        {std::nullopt, optText("provision via gate failed"), QString::fromUtf8(kGenericText)},
        {std::nullopt, version119, QString::fromUtf8(kGenericText)},
        {std::nullopt, version120, version120},
        {std::nullopt, optText("  Провайдер отклонил заказ.  "), QStringLiteral("Провайдер отклонил заказ.")},
        {std::nullopt, optText("   "), QString::fromUtf8(kGenericText)},
        {std::nullopt, std::nullopt, QString::fromUtf8(kGenericText)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(orderUserFacingError(row.code, row.message), row.expected)
            << qPrintable(row.code.value_or("-")) << " / " << qPrintable(row.message.value_or("-"));
}

TEST(OrderTexts, StatusHintAndPaymentLabel) {
    // The payment status matters while the order is "pending_payment": " FAILED " then gives
    // "платёж: не прошёл", and a missing payment reads like a pending one. With the order itself
    // "failed", a "paid" payment does not change the hint.
    const struct {
        const char *status, *payment, *hint;
    } hints[] = {
        {"pending_payment", "pending", "ожидается оплата"},
        {"pending_payment", nullptr, "ожидается оплата"},
        {" Pending_Payment ", " FAILED ", "платёж: не прошёл"},
        {"pending_payment", "on_hold", "платёж: уточняется"},
        {"draft", nullptr, "заказ ещё не оформлен"},
        {"paid", "paid", "оплата получена, готовим подписку"},
        {" Provisioning ", nullptr, "провайдер настраивает подписку"},
        {"ACTIVE", "paid", "подписка готова"},
        {"failed", "paid", "не удалось оформить, напишите в поддержку"},
        {"canceled", nullptr, "заказ отменён"},
        {"", "paid", "на рассмотрении"},
        {"weird_state", nullptr, "на рассмотрении"},
    };
    for (const auto &row : hints) {
        TariffProposalRequestItem item;
        item.orderStatus = QString::fromUtf8(row.status);
        item.paymentStatus = optText(row.payment);
        EXPECT_EQ(proposalOrderStatusHint(item), QString::fromUtf8(row.hint)) << row.status;
    }
    // A blank or missing payment status shows a dash, whereas a code that is present but unknown
    // shows "Уточняется".
    const struct {
        const char *code, *label;
    } labels[] = {
        {"paid", "Оплачен"},   {" Pending", "Ожидается"}, {"FAILED", "Не прошёл"}, {"Canceled", "Отменён"},
        {"cancelled", "Отменён"}, {"refunded", "Возврат"}, {"  ", "—"},          {nullptr, "—"},
        {" OnHold ", "Уточняется"},
    };
    for (const auto &row : labels)
        EXPECT_EQ(paymentStatusLabel(optText(row.code)), QString::fromUtf8(row.label)) << (row.code ? row.code : "-");
}

TEST(OrderTexts, PayLinksAndDetailsFromJson) {
    // An entry is kept if it has a key, even an empty one, and a non-empty url. That leaves the
    // first two of these six, and the first takes its key as its label. Entries that are not
    // objects are skipped, but a url of a wrong type throws.
    const Json links = Json::parse(R"([
        {"key": "card", "url": "https://pay/1"},
        {"key": "", "label": "СБП", "url": "https://pay/2"},
        {"key": "x", "url": ""},
        {"label": "no key", "url": "https://pay/3"},
        "text", 5
    ])");
    const QList<CheckoutPayLink> parsed = parsePayLinks(links);
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0], (CheckoutPayLink{"card", "card", "https://pay/1"}));
    EXPECT_EQ(parsed[1], (CheckoutPayLink{"", "СБП", "https://pay/2"}));
    EXPECT_TRUE(parsePayLinks(Json::object()).isEmpty());
    EXPECT_THROW(parsePayLinks(Json::parse(R"([{"key": "k", "url": 5}])")), JsonFormatException);

    // No JSON and an order without a status both mean "no order" and do not throw, so callers have
    // to handle nullopt as well as the exception.
    EXPECT_EQ(OrderDetails::fromJson(std::nullopt), std::nullopt);
    EXPECT_EQ(OrderDetails::fromJson(Json::parse(R"({"id": "a"})")), std::nullopt);
    const auto details =
        OrderDetails::fromJson(Json::parse(R"({"id": "a", "status": "active", "subscriptionUrl": " u ", "amountRub": 9.5})"));
    ASSERT_TRUE(details);
    // Parsing keeps the spaces around the link; whoever uses the link has to trim it.
    EXPECT_EQ(details->subscriptionUrl, QStringLiteral(" u "));
    // Each row has one field of a wrong type. Optional fields such as tariffId and errorCode are
    // checked too, not silently dropped.
    for (const char *wrong : {R"({"id": 5, "status": "active"})", R"({"id": "a", "status": "active", "amountRub": "9"})",
                              R"({"id": "a", "status": "paid", "tariffId": 3})",
                              R"({"id": "a", "status": "failed", "errorCode": {}})"})
        EXPECT_THROW(OrderDetails::fromJson(Json::parse(wrong)), JsonFormatException) << wrong;
}
