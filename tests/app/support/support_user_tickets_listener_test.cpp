/*
 * Checks how the process-wide tickets listener is chosen and how a published ticket list is
 * ordered and announced. The registered listener is shared state: setInstance() replaces the
 * default behind instance(), and a null pointer brings the default back. Publishing goes through a
 * small test subclass, and a signal spy on the observable tells a real change from a repeat.
 */
#include "support/support_user_tickets_listener.h"
#include "support/firestore_support_tickets_listener.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Its overrides do nothing, so the list changes only when a test publishes one through the exposed
// method.
class PublishingTicketsListener : public SupportUserTicketsListener {
public:
    void ensureStarted() override {}
    QCoro::Task<> submitConfirmChoice(bool, QString) override { co_return; }
    using SupportUserTicketsListener::publishAwaitingConfirm;
};

QString ticketsLine(const SupportTicketsAwaitingConfirm &tickets) {
    QStringList out;
    for (const SupportTicketAwaitingConfirm &t : tickets)
        out << t.providerId + QLatin1Char('/') + t.ticketId;
    return out.join(u' ');
}

} // namespace

TEST(SupportUserTicketsListenerTest, TheProductsListenerIsTheDefaultUntilATestRegistersOne) {
    EXPECT_NE(dynamic_cast<FirestoreSupportTicketsListener *>(&SupportUserTicketsListener::instance()), nullptr);

    auto registered = std::make_shared<PublishingTicketsListener>();
    SupportUserTicketsListener::setInstance(registered);
    EXPECT_EQ(&SupportUserTicketsListener::instance(), registered.get());
    // What instance() returns outlives this test; without the reset, later tests in the process
    // would get the listener registered here.
    SupportUserTicketsListener::setInstance(nullptr);
    EXPECT_NE(dynamic_cast<FirestoreSupportTicketsListener *>(&SupportUserTicketsListener::instance()), nullptr);

    IdleSupportUserTicketsListener idle;
    idle.ensureStarted();
    idle.applyApiTicketStatus(QStringLiteral("p1"), QStringLiteral("open"));
    EXPECT_TRUE(idle.awaitingConfirm().value().isEmpty());
    EXPECT_TRUE(idle.statusByProvider().value().isEmpty());
}

TEST(SupportUserTicketsListenerTest, PublishedTicketsAreSortedByProviderInCodeUnitOrder) {
    PublishingTicketsListener listener;
    QSignalSpy changed(&listener.awaitingConfirm(), &ObservableBase::changed);
    // Each pair is ticket id, then provider id; ticketsLine prints them the other way round, so t2
    // of Zeta reads Zeta/t2.
    listener.publishAwaitingConfirm({{"t1", "beta"}, {"t2", "Zeta"}, {"t3", "alpha"}, {"t4", "beta"}, {"t5", "ärzte"}});
    // Upper case before lower case, non-ASCII last; one provider's tickets keep their order.
    EXPECT_EQ(ticketsLine(listener.awaitingConfirm().value()),
              QStringLiteral("Zeta/t2 alpha/t3 beta/t1 beta/t4 ärzte/t5"));
    EXPECT_EQ(changed.count(), 1);
    // t4 before t1 is another list; the same list again notifies nobody.
    listener.publishAwaitingConfirm({{"t4", "beta"}, {"t3", "alpha"}, {"t2", "Zeta"}, {"t1", "beta"}, {"t5", "ärzte"}});
    EXPECT_EQ(changed.count(), 2);
    listener.publishAwaitingConfirm(listener.awaitingConfirm().value());
    EXPECT_EQ(changed.count(), 2);
}
