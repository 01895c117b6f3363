#include "support_test_support.h"

#include "support/support_user_tickets_listener.h"
#include "support/support_message_templates.h"
#include "support/support_ticket_summary.h"

namespace {

QString describeTicketRow(const Json &object) {
    const SupportTicketSummary row = SupportTicketSummary::fromJson(object);
    return QStringList{row.ticketId, row.providerId, row.status, row.createdAt.value_or(QStringLiteral("(none)")),
                       row.tariffLabel.value_or(QStringLiteral("(none)")), row.isClosed() ? QStringLiteral("closed") : QStringLiteral("open")}
        .join(u'|');
}

} // namespace

TEST(SupportRecordsTest, TicketRowsTrimWhatTheyKeepAndToleratePoorValues) {
    const struct {
        Json object;
        const char *expected;
    } rows[] = {
        {{{"ticketId", " t1 "}, {"providerId", " p1 "}, {"status", " Closed "}, {"createdAt", " 2025-01-02T03:04:05Z "},
          {"tariffLabel", " Старт "}, {"unreadCount", 3}, {"lastMessagePreview", "x"}},
         "t1|p1|Closed| 2025-01-02T03:04:05Z |Старт|closed"},
        {{{"ticketId", "t2"}, {"tariffLabel", "   "}}, "t2|||(none)|(none)|open"},
        {{{"ticketId", nullptr}, {"status", nullptr}, {"createdAt", nullptr}, {"tariffLabel", nullptr}}, "|||(none)|(none)|open"},
        // Values of another type read as missing; such a row has no ticket id and the list drops it.
        {{{"ticketId", 7}, {"providerId", true}, {"status", {"closed"}}, {"createdAt", 1700000000}, {"tariffLabel", 5}},
         "|||(none)|(none)|open"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(describeTicketRow(row.object), QString::fromUtf8(row.expected)) << json::dump(row.object);
}

TEST(SupportRecordsTest, StatusesCompareNormalisedEverywhere) {
    EXPECT_EQ(SupportUserTicketsListener::normalizeTicketStatus(std::nullopt), QString());
    EXPECT_EQ(SupportUserTicketsListener::normalizeTicketStatus(QStringLiteral("  User_Confirm_WAIT ")),
              QStringLiteral("user_confirm_wait"));
    for (const char *closed : {"closed", " Closed", "CLOSED  "})
        EXPECT_TRUE(SupportUserTicketsListener::isClosedStatus(QString::fromLatin1(closed))) << closed;
    for (const char *open : {"", "open", "reopen", "closed_by_user"})
        EXPECT_FALSE(SupportUserTicketsListener::isClosedStatus(QString::fromLatin1(open))) << open;
}

TEST(SupportRecordsTest, TemplatesAreFoundByTrimmedIdAndNameTheProvider) {
    QStringList ids;
    for (const SupportMessageTemplate &t : SupportMessageTemplates::all())
        ids << t.id;
    EXPECT_EQ(ids.join(u' '), QStringLiteral("tariff_question kp_status compare_clarify technical billing"));

    const auto kp = SupportMessageTemplates::byId(QStringLiteral("  kp_status \n"));
    ASSERT_TRUE(kp);
    EXPECT_EQ(kp->title, QStringLiteral("Статус КП / заказа"));
    EXPECT_EQ(kp->bodyForProvider(QStringLiteral("Кедр")),
              QStringLiteral("Здравствуйте! Уточняю статус коммерческого предложения (Кедр)."));
    EXPECT_EQ(SupportMessageTemplates::byId(QStringLiteral("tariff_question"))->bodyForProvider(QStringLiteral("Маяк")),
              QStringLiteral("Здравствуйте! Подскажите, пожалуйста, по тарифу провайдера Маяк."));
    for (const char *unknown : {"KP_STATUS", "", "kp status", "billing2"})
        EXPECT_FALSE(SupportMessageTemplates::byId(QString::fromLatin1(unknown))) << unknown;
}
