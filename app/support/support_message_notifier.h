#pragma once

#include "catalog/catalog_models.h"
#include "utils/app_clock.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct TariffProposalRequestItem;

// Push messages have no transport on Linux: while a user is signed in, this notices what a push
// would have said and feeds it to the push path as a message in front
// (PushNotificationService::showInFront), where the notification switches decide.
// - Support messages: the unread count is read every kPeriodMs, at once when the window becomes
//   active again, when the network returns and when the ticket documents' watch sees a change.
//   While anything is unread, the ticket list tells which tickets rose since the last reading
//   (a total that stayed the same may hide one ticket read and another answered): each gives one
//   "support_message" (title the provider's name, body the start of the last message), unless
//   its conversation is the one the user is looking at. A ticket the user read counts from zero
//   again (noteTicketRead), so the next reply to it is news.
// - Order statuses: each order list the active-subscriptions count reads is compared with the
//   previous one; a changed status gives one "proposal_status".
// The first reading after a sign-in only sets what is known: nothing that was there before is
// announced. Checks never overlap; a request for one while one runs gives one more after it. A
// failed check backs off (the period doubles, up to kMaxBackoffMs) until one succeeds.
class SupportMessageNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPeriodMs = 60'000;
    static constexpr qint64 kMaxBackoffMs = 8 * 60'000;
    static constexpr int kBodyMaxChars = 160;

    // What only the window knows.
    struct Hooks {
        // The catalogue's providers, for their names (null: the id is the name).
        std::function<const CatalogProviderList *()> catalog;
        // Whether the conversation of this provider (and ticket) is on screen in a focused window.
        std::function<bool(const QString &providerId, const QString &ticketId)> conversationInView;
    };

    static SupportMessageNotifier &instance();

    // Follows the sign-in state from now on: checks at once and then on the period.
    void start(Hooks hooks);
    void stop();
    bool started() const { return mStarted; }
    bool checking() const { return mRunning; }
    // A check as soon as possible (coalesced with one under way).
    void checkSoon();
    // The wait before the next periodic check.
    qint64 currentIntervalMs() const;

    // The ticket's messages were marked read: its next reply is news. A check under way that may
    // have listed it before the read is followed by one more.
    void noteTicketRead(const QString &ticketId);

    // A plain one-line start of a message: blanks collapsed, at most kBodyMaxChars characters.
    static QString messageStart(const QString &text);

private:
    SupportMessageNotifier() = default;
    void reset();
    void schedule();
    QCoro::Task<> runChecks();
    QCoro::Task<bool> checkOnce();
    void onOrdersListed(const QList<TariffProposalRequestItem> &orders);
    QString providerName(const QString &providerId) const;

    bool mStarted = false;
    Hooks mHooks;
    QList<QMetaObject::Connection> mConnections;
    ClockTimer mTimer;
    bool mRunning = false;
    bool mAgain = false;
    int mFailures = 0;
    quint64 mEpoch = 0; // bumped by every sign-in change and stop: a check of before is dropped

    std::optional<int> mLastCount;      // none until the first reading after a sign-in
    QHash<QString, int> mTicketUnread;  // per ticket, as last listed (0 once read)
    QSet<QString> mReadWhileChecking;   // tickets read while a check was under way
    std::optional<QHash<QString, QString>> mOrderStatus; // per order, as last listed
};
