/*
 * Checks the small rules that turn an order or a stored subscription into what the lists and the
 * detail page show: which actions are offered, whether a link exists, and how the title and the
 * amount read. The inputs are plain values built in place, so no backend, clock or preferences are
 * needed.
 */
#include "orders/order_list_models.h"

#include "test_support.h"

namespace {

// Sets only the id and the status; the title test relies on the provider name being unset at
// first.
TariffProposalRequestItem offersOrder(const char *status) {
    TariffProposalRequestItem item;
    item.id = QStringLiteral("o");
    item.orderStatus = QString::fromUtf8(status);
    return item;
}

} // namespace

// The buttons read the status as the success card does: trimmed, any case.
TEST(OrderListModels, DetailOffersNormaliseTheStatus) {
    struct Row {
        const char *status;
        bool card, pay, vpn;
    };
    // The card and the VPN action go together with an active order, and payment belongs to an
    // unpaid one. A provisioning or empty status offers none of the three.
    const Row rows[] = {
        {"active", true, false, true},   {" Active ", true, false, true}, {"ACTIVE", true, false, true},
        {"pending_payment", false, true, false}, {" Pending_Payment", false, true, false},
        {"provisioning", false, false, false},   {"", false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        const PurchaseDetailOffers offers = PurchaseDetailOffers::of(offersOrder(row.status));
        EXPECT_EQ(offers.showsSuccessCard, row.card);
        EXPECT_EQ(offers.pay, row.pay);
        EXPECT_EQ(offers.vpn, row.vpn);
    }
}

TEST(OrderListModels, InAppLinkOfAStoredSubscription) {
    // The address is trimmed before use. A "manual:" entry and a blank one have no link to show,
    // which is an unset value and not an empty string.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {QStringLiteral("manual:node_0"), std::nullopt},
        {QStringLiteral(" https://sub.example/a "), QStringLiteral("https://sub.example/a")},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto &[url, link] : rows) {
        VpnSubscriptionEntry entry;
        entry.id = QStringLiteral("e");
        entry.url = url;
        EXPECT_EQ(InAppSubscriptionView::of(entry).link, link) << qPrintable(url);
    }
}

TEST(OrderListModels, TitleAndAmount) {
    TariffProposalRequestItem order = offersOrder("active");
    // The title falls back step by step: the order's own name, trimmed and not blank, then the
    // name passed in, then the generic word.
    EXPECT_EQ(orderProviderTitle(order, std::nullopt), QStringLiteral("Провайдер"));
    EXPECT_EQ(orderProviderTitle(order, QStringLiteral("Кедр")), QStringLiteral("Кедр"));
    order.providerName = QStringLiteral("  ");
    EXPECT_EQ(orderProviderTitle(order, QStringLiteral("Кедр")), QStringLiteral("Кедр"));
    order.providerName = QStringLiteral(" Сокол ");
    EXPECT_EQ(orderProviderTitle(order, QStringLiteral("Кедр")), QStringLiteral("Сокол"));

    EXPECT_EQ(orderAmountText(std::nullopt), std::nullopt);
    // Zero is treated like no amount, so "0 ₽" is not shown.
    EXPECT_EQ(orderAmountText(0.0), std::nullopt);
    // Amounts are rounded to whole roubles, 249.5 up to 250 and 99.4 down to 99, and large sums
    // are written out without an exponent.
    EXPECT_EQ(orderAmountText(249.5), QStringLiteral("250 ₽"));
    EXPECT_EQ(orderAmountText(99.4), QStringLiteral("99 ₽"));
    EXPECT_EQ(orderAmountText(1e12), QStringLiteral("1000000000000 ₽"));
    EXPECT_EQ(orderAmountText(1e300), std::nullopt) << "a sum no whole number holds shows no amount";
}
