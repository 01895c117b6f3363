#pragma once

#include "utils/observable.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

// One support ticket that a specialist has marked as done and that waits for the user to
// confirm that the question is solved.
struct SupportTicketAwaitingConfirm {
    QString ticketId;   // the ticket document's id
    QString providerId;

    bool operator==(const SupportTicketAwaitingConfirm &) const = default;
};

using SupportTicketsAwaitingConfirm = QList<SupportTicketAwaitingConfirm>;

// The support area's watch over the signed-in user's tickets: which of them wait for the user's
// confirmation, and the writing of the user's answer. The confirmation prompt above every page
// reads it. The product's listener follows the user's ticket documents; until it is registered
// the do-nothing one stands in (nothing ever waits). Tests register a fake.
class SupportUserTicketsListener {
public:
    virtual ~SupportUserTicketsListener() = default;

    // The registered listener; the do-nothing one when none is. The reset registry empties the
    // slot after every test.
    static SupportUserTicketsListener &instance();
    static void setInstance(std::shared_ptr<SupportUserTicketsListener> listener);

    // The tickets waiting for the user's answer, sorted by provider id (UTF-16 code units);
    // empty while nobody is signed in.
    Observable<SupportTicketsAwaitingConfirm> &awaitingConfirm() { return mAwaitingConfirm; }

    // Starts following the signed-in session; every later call does nothing.
    virtual void ensureStarted() = 0;

    // Writes the user's answer for the ticket: its status becomes "closed" when solved and
    // "reopen" when not. Fails with the store's error (offline, missing ticket, no permission),
    // which the caller shows. The ticket leaves awaitingConfirm with the listener's next update,
    // not here.
    virtual QCoro::Task<> submitConfirmChoice(bool solved, QString ticketId) = 0;

protected:
    // Publishes tickets, sorted by provider id (stable: tickets of one provider keep their order).
    void publishAwaitingConfirm(SupportTicketsAwaitingConfirm tickets);

private:
    Observable<SupportTicketsAwaitingConfirm> mAwaitingConfirm;
};

// The listener before the support area registers its own: never started, nothing waits, and an
// answer (which nobody can give) is dropped.
class IdleSupportUserTicketsListener : public SupportUserTicketsListener {
public:
    void ensureStarted() override {}
    QCoro::Task<> submitConfirmChoice(bool solved, QString ticketId) override;
};
