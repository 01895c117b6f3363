#include "messaging/desktop_messaging.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopMessagingTest, TokenRequestFailsAtOnceWithAClearError) {
    DesktopMessaging messaging;
    auto token = messaging.getToken();
    // Finished before any event ran: nobody waits out a time-out for a token that cannot come.
    EXPECT_TRUE(token.isReady());
    try {
        runTask(std::move(token));
        ADD_FAILURE() << "a token on a desktop without push transport";
    } catch (const MessagingException &e) {
        EXPECT_STREQ(e.what(), DesktopMessaging::kNoTransport);
    }
}

TEST(DesktopMessagingTest, SetUpStepsAnswerWithoutATransport) {
    DesktopMessaging messaging;
    EXPECT_EQ(runTask(messaging.requestPermission()), Messaging::Permission::Authorized);
    EXPECT_EQ(runTask(messaging.getInitialMessage()), std::nullopt);
}

} // namespace
