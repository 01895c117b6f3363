#pragma once

#include "utils/observable.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// One support ticket that a specialist has marked as done and that waits for the user to
// confirm that the question is solved.
struct SupportTicketAwaitingConfirm {
    QString ticketId;   // the ticket document's id
    QString providerId;

    bool operator==(const SupportTicketAwaitingConfirm &) const = default;
};

using SupportTicketsAwaitingConfirm = QList<SupportTicketAwaitingConfirm>;
// Provider id to the normalised status of the provider's ticket.
using SupportStatusByProvider = QMap<QString, QString>;

// The support area's watch over the signed-in user's tickets: the ticket status per provider,
// which of them wait for the user's confirmation, and the writing of the user's answer. The
// confirmation prompt above every page, the support screen and its hub read it. The product's
// listener (FirestoreSupportTicketsListener, the slot's default that the start-up hands down)
// follows the user's ticket documents; tests register a fake.
class SupportUserTicketsListener {
public:
    virtual ~SupportUserTicketsListener() = default;

    // The registered listener; the provided default when none is (MissingServiceError without
    // one). The reset registry empties the slot after every test.
    static SupportUserTicketsListener &instance();
    static void setInstance(std::shared_ptr<SupportUserTicketsListener> listener);
    static void provideDefault(std::function<std::shared_ptr<SupportUserTicketsListener>()> make);

    // The tickets waiting for the user's answer, sorted by provider id (UTF-16 code units);
    // empty while nobody is signed in.
    Observable<SupportTicketsAwaitingConfirm> &awaitingConfirm() { return mAwaitingConfirm; }
    // Provider id to its ticket's normalised status; a status the backend reported wins over the
    // documents'. Empty while nobody is signed in.
    Observable<SupportStatusByProvider> &statusByProvider() { return mStatusByProvider; }

    // Empty for none, else trimmed and lower-cased: every comparison of statuses goes through it.
    static QString normalizeTicketStatus(const std::optional<QString> &status);
    // normalizeTicketStatus(status) is "closed".
    static bool isClosedStatus(const std::optional<QString> &status);

    // Starts following the signed-in session; every later call does nothing.
    virtual void ensureStarted() = 0;

    // Writes the user's answer for the ticket: its status becomes "closed" when solved and
    // "reopen" when not. Fails with the store's error (offline, missing ticket, no permission),
    // which the caller shows. The ticket leaves awaitingConfirm with the listener's next update,
    // not here.
    virtual QCoro::Task<> submitConfirmChoice(bool solved, QString ticketId) = 0;

    // A provider's ticket status as the backend reported it (messages endpoint); a blank status
    // drops the provider's backend entry. Republishes at once; a listener that keeps no
    // statuses ignores it.
    virtual void applyApiTicketStatus(const QString &providerId, const QString &status);

protected:
    void publishStatusByProvider(SupportStatusByProvider statuses) { mStatusByProvider.setValue(std::move(statuses)); }
    // Publishes tickets, sorted by provider id (stable: tickets of one provider keep their order).
    void publishAwaitingConfirm(SupportTicketsAwaitingConfirm tickets);

private:
    Observable<SupportTicketsAwaitingConfirm> mAwaitingConfirm;
    Observable<SupportStatusByProvider> mStatusByProvider;
};

// A listener that never starts: nothing waits, statuses stay unknown, an answer is dropped
// (screens' tests that need no tickets).
class IdleSupportUserTicketsListener : public SupportUserTicketsListener {
public:
    void ensureStarted() override {}
    QCoro::Task<> submitConfirmChoice(bool solved, QString ticketId) override;
};
