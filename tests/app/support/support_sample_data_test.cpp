#include "support_test_support.h"

#include "firestore/rest_firestore.h"
#include "support/support_user_tickets_listener.h"
#include "navigation/app_shell_service.h"
#include "support/support_unread_service.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

namespace {

QString sampleAwaitingLine(const SupportTicketsAwaitingConfirm &tickets) {
    QStringList out;
    for (const SupportTicketAwaitingConfirm &t : tickets)
        out << t.providerId + QLatin1Char('/') + t.ticketId;
    return out.join(u' ');
}

// The sample backend as the demo runs it: its fixtures, Firestore over REST, Anna signed in.
class SupportSampleDataTest : public SupportBackendTest {
protected:
    void SetUp() override {
        SupportBackendTest::SetUp();
        backend.resetData();
        Firestore::setInstance(std::make_shared<RestFirestore>());
        uid = signInAnna();
    }
    QString uid;
};

} // namespace

TEST_F(SupportSampleDataTest, AnnaSeesTheDotThePromptAndAConversationWithAPicture) {
    // One unread answer in the sample: the open ticket's (the waiting one has none).
    runTask(SupportUnreadService::instance().refresh());
    EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), 1);

    SupportUserTicketsListener &listener = SupportUserTicketsListener::instance();
    listener.ensureStarted();
    ASSERT_TRUE(waitUntil([&listener] { return !listener.awaitingConfirm().value().isEmpty(); }));
    EXPECT_EQ(sampleAwaitingLine(listener.awaitingConfirm().value()), QStringLiteral("bystryi-most/t-anna-most"));
    const SupportStatusByProvider expected{{QStringLiteral("bystryi-most"), QStringLiteral("user_confirm_wait")},
                                           {QStringLiteral("kedr"), QStringLiteral("closed")},
                                           {QStringLiteral("severnyi-shchit"), QStringLiteral("open")}};
    EXPECT_EQ(listener.statusByProvider().value(), expected);

    // Confirming closes the ticket for the backend too, and the prompt goes.
    runTask(listener.submitConfirmChoice(true, QStringLiteral("t-anna-most")));
    ASSERT_TRUE(waitUntil([&listener] { return listener.awaitingConfirm().value().isEmpty(); }));
    const SupportTicketSummaryList tickets = runTask(support().listSupportTickets());
    ASSERT_EQ(tickets.size(), 3);
    EXPECT_EQ(tickets[0].ticketId, QStringLiteral("t-anna-most"));
    EXPECT_TRUE(tickets[0].isClosed());

    // The open conversation holds a picture the backend serves.
    support().setConversation(QStringLiteral("severnyi-shchit"), std::nullopt);
    runTask(support().primeTicket(QStringLiteral("severnyi-shchit")));
    EXPECT_EQ(support().ticketId(), QStringLiteral("t-anna-shchit"));
    MessageDeliveries log;
    log.subscription = support().messagesStream(QStringLiteral("severnyi-shchit"));
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = log.lists](const SupportChatMessageList &m) { *all << m; });
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_EQ(log.last().size(), 4);
    const std::optional<QString> picture = log.last()[2].imageUrl;
    ASSERT_TRUE(picture);
    EXPECT_EQ(*picture, backend.baseUrl() + QStringLiteral("/images/support-screenshot.png"));
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(*picture))));
    ASSERT_TRUE(waitUntil([&reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(reply->readAll().startsWith("\x89PNG"));

    // A text and a photo: both stored, and the provider answers each at once.
    runTask(support().sendUserMessage(uid, std::nullopt, QStringLiteral("severnyi-shchit"), QStringLiteral("Спасибо, помогло")));
    runTask(support().sendUserMessage(uid, QByteArray("\x89PNG\r\n\x1a\nphoto", 13), QStringLiteral("severnyi-shchit"), QString()));
    ASSERT_TRUE(log.waitFor(3));
    ASSERT_EQ(log.last().size(), 8);
    EXPECT_EQ(log.last()[4].text, QStringLiteral("Спасибо, помогло"));
    EXPECT_FALSE(log.last()[5].fromUser);
    EXPECT_TRUE(log.last()[6].imageUrl.value_or(QString()).startsWith(backend.baseUrl() + QStringLiteral("/images/")));
    EXPECT_FALSE(log.last()[7].fromUser);
}
