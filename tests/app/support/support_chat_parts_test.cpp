/*
 * Two of the tests drive the composer's entry and the conversation directly, with no request made.
 * The third posts through SupportChatSending to a fake backend that first refuses and later
 * accepts. Each test builds one object and carries its state from step to step, so the statements
 * depend on their order: drafts, seen marks and epochs checked near the end come from calls made
 * earlier.
 */
#include "app/reviews/reviews_test_support.h"

#include "support/support_chat_conversation.h"
#include "support/support_chat_entry.h"
#include "support/support_chat_sending.h"
#include "support/support_chat_service.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

// The chat model's parts on their own: the composer's drafts, the conversation's bookkeeping of
// read messages and epochs, and the messages on their way. The flows that drive them are tested
// through SupportChatModel.

namespace {

const char *const kPartsMessagesRoute = "/api/v1/me/support/messages";

class SupportChatSendingTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        uid = signInAnna();
        SupportChatService::instance().setConversation(QStringLiteral("sokol"), QStringLiteral("t-1"));
    }
    // The backend refuses every message; inFlight is what the sending held while one was on its way.
    void refuseMessages(const SupportChatSending &sending) {
        // The handler holds a reference to sending, so a request may reach this route only while
        // that object is alive. The count is read inside the handler because it is back to 0 once
        // the send has finished.
        backend.route("POST", kPartsMessagesRoute, [this, &sending](const FakeRequest &) {
            inFlight = sending.inFlight();
            return FakeResponse::json({{"error", {{"code", "boom"}, {"message", "сломалось"}}}}, 500);
        });
    }

    QString uid;
    // Minus one tells a handler that never ran from one that saw nothing on its way.
    int inFlight = -1;
};

SupportChatMessage partsMessage(const char *id, bool fromUser) {
    SupportChatMessage m;
    m.id = QString::fromLatin1(id);
    m.text = QStringLiteral("текст");
    m.fromUser = fromUser;
    return m;
}

} // namespace

TEST(SupportChatEntry, EachConversationKeepsItsDraftAndTheHubNone) {
    SupportChatEntry entry;
    QSignalSpy set(&entry, &SupportChatEntry::textSet);
    entry.switchDraft(QStringLiteral("provider:sokol"));
    EXPECT_EQ(set.count(), 0) << "an empty composer stays empty: nothing to announce";
    entry.setText(QStringLiteral("для Сокола"));
    EXPECT_EQ(set.count(), 0) << "the composer's own edits are not sent back to it";
    entry.switchDraft(QStringLiteral("report"));
    EXPECT_EQ(entry.text(), QString());
    entry.setText(QStringLiteral("для ThePelora"));
    // The null key is the hub. Switching to it empties the composer but first files the report
    // text under its own key, which is why that text can come back below.
    entry.switchDraft(QString());
    EXPECT_EQ(entry.text(), QString());
    entry.switchDraft(QStringLiteral("provider:sokol"));
    EXPECT_EQ(entry.text(), QStringLiteral("для Сокола"));
    entry.switchDraft(QStringLiteral("report"));
    EXPECT_EQ(entry.text(), QStringLiteral("для ThePelora"));
    // The four are: emptied for the report, emptied for the hub, Sokol's draft restored, the
    // report's draft restored. The first switch and both setText calls add none.
    EXPECT_EQ(set.count(), 4);

    entry.forgetDrafts();
    // Sokol's draft was stored while another conversation was showing, so an empty text here
    // proves that the stored drafts went, not just the visible one.
    entry.switchDraft(QStringLiteral("provider:sokol"));
    EXPECT_EQ(entry.text(), QString()) << "leaving the tab forgets every draft";

    entry.setImage(QByteArray());
    EXPECT_FALSE(entry.image().has_value()) << "an empty photo is none";
    EXPECT_TRUE(entry.isBlank());
    entry.setImage(QByteArray("png"));
    EXPECT_FALSE(entry.isBlank());
}

TEST(SupportChatConversation, ProviderMessagesOfTheFirstListAreReadAndLaterOnesWaitToBeSeen) {
    SupportChatConversation c;
    c.enterProvider();
    const quint64 connect = c.beginConnect();
    // Hints are trimmed: " open " becomes "open", and two spaces trim to nothing, which counts as
    // no value.
    c.startProvider({QStringLiteral(" open "), std::nullopt, QStringLiteral("  ")});
    EXPECT_EQ(c.ticketStatusHint(), QStringLiteral("open"));
    EXPECT_EQ(c.tariffLabel(), std::nullopt) << "a blank hint is none";
    EXPECT_TRUE(c.isCurrentConnect(connect));
    const quint64 opened = c.epoch();

    ASSERT_TRUE(c.accepts(false));
    EXPECT_FALSE(c.accepts(true)) << "a list of the report thread is not this conversation's";
    const SupportChatMessageList first{partsMessage("m1", false), partsMessage("u1", true)};
    // True is returned for the first list after opening and false for later ones. The same
    // distinction goes to noteProviderMessages, where a first list makes its provider messages,
    // here m1, read at once.
    EXPECT_TRUE(c.showMessages(first, false));
    c.noteProviderMessages(first, true);
    EXPECT_FALSE(c.hasUnseenArrivals());

    SupportChatMessageList later = first;
    later << partsMessage("u2", true);
    EXPECT_FALSE(c.showMessages(later, false));
    c.noteProviderMessages(later, false);
    EXPECT_FALSE(c.hasUnseenArrivals()) << "the user's own message is nothing to read";
    // Of the four messages now listed, m2 alone is both new and from the provider, so it alone has
    // to wait.
    later << partsMessage("m2", false);
    c.showMessages(later, false);
    c.noteProviderMessages(later, false);
    EXPECT_TRUE(c.hasUnseenArrivals());
    c.markShownSeen();
    c.noteProviderMessages(later, false);
    EXPECT_FALSE(c.hasUnseenArrivals()) << "what was seen does not wait again";

    // A failure of the messages keeps what a retry needs; a later list ends it.
    c.failMessages(QStringLiteral("Не удалось загрузить сообщения."), QStringLiteral("sokol"), QStringLiteral("t1"));
    ASSERT_TRUE(c.failedConnect().has_value());
    EXPECT_EQ(c.failedConnect()->hints.status, QStringLiteral("open"));
    c.showMessages(later, false);
    EXPECT_EQ(c.loadError(), QString());
    EXPECT_FALSE(c.failedConnect().has_value());

    // Leaving moves both epochs: a send or a connect of the conversation left is stale.
    c.leave();
    EXPECT_NE(c.epoch(), opened);
    EXPECT_FALSE(c.isCurrentConnect(connect));
    EXPECT_FALSE(c.inConversation());
    EXPECT_TRUE(c.messages().isEmpty());
}

TEST_F(SupportChatSendingTest, AFailedSendIsKeptUntilItsFlowGivesItBackToItsOwnEmptyComposer) {
    SupportChatSending sending;
    refuseMessages(sending);
    // The padded string is what was typed, the trimmed one is what gets posted. The 7 is the
    // conversation the message was written in, which takeBack compares with the current one.
    const SupportChatSending::Outgoing message{QStringLiteral("Не работает VPN"), QStringLiteral("  Не работает VPN  "),
                                               std::nullopt, 7, QStringLiteral("sokol")};
    struct Case { const char *name; quint64 conversation; bool composerBlank; bool givenBack; };
    const Case cases[] = {
        {"the same conversation, an empty composer", 7, true, true},
        {"the user moved to another conversation", 8, true, false},
        {"the user started a new message", 7, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset a request that never arrived would pass on the 1 left by the case
        // before.
        inFlight = -1;
        const SupportChatSending::Sent sent = runTask(sending.send(uid, message));
        EXPECT_EQ(inFlight, 1) << "held while on its way";
        EXPECT_EQ(sending.inFlight(), 0);
        ASSERT_TRUE(sent.failure.has_value());
        ASSERT_EQ(sending.failed().size(), 1);
        EXPECT_EQ(sending.failed().first().typed, message.typed) << "kept as it was typed, for a resend";
        EXPECT_EQ(backend.requests("POST", kPartsMessagesRoute).last().json().value("text", ""), "Не работает VPN");

        // Both conditions must hold for the message to come back: 7 with a blank composer returns
        // it, while 8, or 7 with text already typed, drops it.
        const std::optional<SupportChatSending::Outgoing> back = sending.takeBack(sent.id, c.conversation, c.composerBlank);
        EXPECT_EQ(back.has_value(), c.givenBack);
        EXPECT_TRUE(sending.failed().isEmpty()) << "taken either way";
        EXPECT_FALSE(sending.takeBack(sent.id, 7, true).has_value()) << "given back only once";
    }

    // A message that went keeps nothing; after the model went a failure is not kept either.
    backend.route("POST", kPartsMessagesRoute,
                  [](const FakeRequest &) { return FakeResponse::json({{"message", {{"id", "m-sent"}}}}, 201); });
    EXPECT_FALSE(runTask(sending.send(uid, message)).failure.has_value());
    EXPECT_TRUE(sending.failed().isEmpty());
    refuseMessages(sending);
    // After dispose the caller still learns of the failure, but the object keeps no entry to take
    // back.
    sending.dispose();
    EXPECT_TRUE(runTask(sending.send(uid, message)).failure.has_value());
    EXPECT_TRUE(sending.failed().isEmpty());
}
