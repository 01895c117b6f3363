#include "support/support_chat_conversation.h"
#include "support/support_chat_entry.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

// The chat model's parts on their own: the composer's drafts and the conversation's bookkeeping
// of read messages and epochs. The flows that drive them are tested through SupportChatModel.

namespace {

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
    entry.switchDraft(QString());
    EXPECT_EQ(entry.text(), QString());
    entry.switchDraft(QStringLiteral("provider:sokol"));
    EXPECT_EQ(entry.text(), QStringLiteral("для Сокола"));
    entry.switchDraft(QStringLiteral("report"));
    EXPECT_EQ(entry.text(), QStringLiteral("для ThePelora"));
    EXPECT_EQ(set.count(), 4);

    entry.forgetDrafts();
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
    c.startProvider({QStringLiteral(" open "), std::nullopt, QStringLiteral("  ")});
    EXPECT_EQ(c.ticketStatusHint(), QStringLiteral("open"));
    EXPECT_EQ(c.tariffLabel(), std::nullopt) << "a blank hint is none";
    EXPECT_TRUE(c.isCurrentConnect(connect));
    const quint64 opened = c.epoch();

    ASSERT_TRUE(c.accepts(false));
    EXPECT_FALSE(c.accepts(true)) << "a list of the report thread is not this conversation's";
    const SupportChatMessageList first{partsMessage("m1", false), partsMessage("u1", true)};
    EXPECT_TRUE(c.showMessages(first, false));
    c.noteProviderMessages(first, true);
    EXPECT_FALSE(c.hasUnseenArrivals());

    SupportChatMessageList later = first;
    later << partsMessage("u2", true);
    EXPECT_FALSE(c.showMessages(later, false));
    c.noteProviderMessages(later, false);
    EXPECT_FALSE(c.hasUnseenArrivals()) << "the user's own message is nothing to read";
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
