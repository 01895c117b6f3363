/*
 * Keeps answers in memory and in the preferences until the ticket listener takes them. The
 * constructor loads the stored rows, and start() connects the triggers, which all lead to
 * sendSoon(). That starts sendAll() when the signed-in user has something kept, or asks a run
 * already in progress for another pass. submitOrKeep() tries the listener first and falls back to
 * keep() only when the store is unreachable. Changes to the list are written back by save(), and a
 * run may find the queue destroyed whenever it resumes.
 */
#include "support/support_confirm_answer_queue.h"

#include "accounts/auth_state_notifier.h"
#include "connectivity/connectivity.h"
#include "firestore/firestore.h"
#include "identity/firebase_bootstrap.h"
#include "net/backend_reachability.h"
#include "preferences/preferences_store.h"
#include "reset_registry.h"
#include "support/support_log.h"
#include "support/support_user_tickets_listener.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "utils/json_reader.h"

#include <QtCore/QPointer>

#include <algorithm>

#include <memory>

namespace {

std::unique_ptr<SupportConfirmAnswerQueue> &currentQueue() {
    static std::unique_ptr<SupportConfirmAnswerQueue> queue;
    return queue;
}

// An empty result means nobody is signed in. Entries with an empty uid are neither loaded nor
// kept, so it matches none of them.
QString signedInUid() {
    return FirebaseBootstrap::authenticated() ? FirebaseBootstrap::activeUid().value_or(QString()) : QString();
}

// The store will never take this answer: the ticket is gone, not the user's, or the answer is
// malformed. Everything else (network, time-out, an expired session) may pass later.
bool refusedForGood(const std::exception &e) {
    // An exception of another type gives a null pointer and so false, which leaves the answer
    // queued for a later run.
    const auto *store = dynamic_cast<const FirestoreException *>(&e);
    if (!store)
        return false;
    static const QStringList final{QStringLiteral("not-found"), QStringLiteral("permission-denied"),
                                   QStringLiteral("invalid-argument"), QStringLiteral("failed-precondition")};
    return final.contains(store->code());
}

// The store could not be reached (no network, or no answer in time): the answer can wait.
bool isUnreachable(const std::exception &e) {
    // Narrower than the negation of refusedForGood(): a code in neither list makes submitOrKeep()
    // rethrow, while sendAll() keeps the entry.
    const auto *store = dynamic_cast<const FirestoreException *>(&e);
    return store && (store->code() == QLatin1String("unavailable") || store->code() == QLatin1String("deadline-exceeded"));
}

} // namespace

SupportConfirmAnswerQueue &SupportConfirmAnswerQueue::instance() {
    PELORA_REGISTER_RESET("SupportConfirmAnswerQueue", [] { resetForTesting(); });
    auto &queue = currentQueue();
    // The constructor is private, so std::make_unique could not call it.
    if (!queue)
        queue.reset(new SupportConfirmAnswerQueue);
    return *queue;
}

void SupportConfirmAnswerQueue::resetForTesting() { currentQueue().reset(); }

SupportConfirmAnswerQueue::SupportConfirmAnswerQueue() { load(); }

void SupportConfirmAnswerQueue::load() {
    std::optional<QString> text;
    try {
        text = PreferencesStore::instance().getString(QString::fromLatin1(kPreferenceKey));
    } catch (...) {
        // text stays empty after a failed read, so the queue starts without entries instead of
        // failing construction.
        logCaughtFailure(lcSupportTickets(), QStringLiteral("reading the kept support answers"));
    }
    if (!text || text->isEmpty())
        return;
    const std::optional<Json> list = json::tryParse(*text);
    if (!list || !list->is_array()) {
        qCWarning(lcSupportTickets) << "kept support answers are unreadable; dropped";
        return;
    }
    for (const Json &row : *list) {
        if (!row.is_object())
            continue;
        Entry entry{json::stringOr(row, "uid"), json::stringOr(row, "ticketId"), false};
        // A row without a boolean "solved" is skipped, since the false set above is a placeholder
        // and must not be sent as the user's answer.
        const Json *solved = json::find(row, "solved");
        if (entry.uid.isEmpty() || entry.ticketId.isEmpty() || !solved || !solved->is_boolean())
            continue;
        entry.solved = solved->get<bool>();
        mEntries << entry;
    }
}

void SupportConfirmAnswerQueue::save() const {
    try {
        PreferencesStore &prefs = PreferencesStore::instance();
        // An empty queue removes the key rather than storing an empty array; load() treats a
        // missing text as nothing kept.
        if (mEntries.isEmpty()) {
            prefs.remove(QString::fromLatin1(kPreferenceKey));
            return;
        }
        Json list = Json::array();
        for (const Entry &entry : mEntries)
            list.push_back(Json{{"uid", entry.uid.toStdString()},
                                {"ticketId", entry.ticketId.toStdString()},
                                {"solved", entry.solved}});
        prefs.setString(QString::fromLatin1(kPreferenceKey), QString::fromUtf8(json::dumpBytes(list)));
    } catch (...) {
        // Kept in memory for this run all the same.
        logCaughtFailure(lcSupportTickets(), QStringLiteral("keeping the support answers"));
    }
}

void SupportConfirmAnswerQueue::start() {
    if (mStarted)
        return;
    mStarted = true;
    mConnections << connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this,
                            &SupportConfirmAnswerQueue::sendSoon);
    mConnections << connect(&BackendReachability::instance(), &BackendReachability::answered, this,
                            &SupportConfirmAnswerQueue::sendSoon);
    // If following the network fails, the two connections above still trigger sending.
    try {
        mConnections << connect(&Connectivity::instance(), &Connectivity::connectivityChanged, this,
                                [this](const QStringList &kinds) {
                                    // An empty list, or one that contains none(), counts as
                                    // offline and starts nothing.
                                    if (!kinds.isEmpty() && !kinds.contains(Connectivity::none()))
                                        sendSoon();
                                });
    } catch (...) {
        logCaughtFailure(lcSupportTickets(), QStringLiteral("following the network for kept support answers"));
    }
    // The connections report only later events, so answers loaded from the preferences need this
    // first attempt.
    sendSoon();
}

void SupportConfirmAnswerQueue::keep(const QString &ticketId, bool solved) {
    const QString uid = signedInUid();
    if (uid.isEmpty() || ticketId.isEmpty())
        return;
    // Removing first keeps one entry per user and ticket: true and then false for the same ticket
    // leaves only false, now last in the order.
    removeEntry(uid, ticketId);
    mEntries << Entry{uid, ticketId, solved};
    save();
    Q_EMIT changed();
}

QCoro::Task<bool> SupportConfirmAnswerQueue::submitOrKeep(bool solved, QString ticketId) {
    QString why;
    try {
        co_await SupportUserTicketsListener::instance().submitConfirmChoice(solved, ticketId);
        co_return true;
    } catch (const std::exception &e) {
        if (!isUnreachable(e))
            throw;
        // The text is copied out because co_await is not allowed inside a catch handler, and the
        // wait for persist() has to come after it.
        why = describeException(e);
    }
    qCInfo(lcSupportTickets).noquote() << "support answer kept to send later:" << why;
    // Through instance(): this queue may have been replaced meanwhile. The user is told the
    // answer will go out only once it would survive the process ending.
    instance().keep(ticketId, solved);
    co_await PreferencesStore::instance().persist();
    co_return false;
}

bool SupportConfirmAnswerQueue::isKept(const QString &ticketId) const {
    const QString uid = signedInUid();
    return std::any_of(mEntries.cbegin(), mEntries.cend(),
                       [&](const Entry &e) { return e.uid == uid && e.ticketId == ticketId; });
}

void SupportConfirmAnswerQueue::removeEntry(const QString &uid, const QString &ticketId) {
    mEntries.removeIf([&](const Entry &e) { return e.uid == uid && e.ticketId == ticketId; });
}

void SupportConfirmAnswerQueue::sendSoon() {
    const QString uid = signedInUid();
    if (uid.isEmpty() || std::none_of(mEntries.cbegin(), mEntries.cend(), [&](const Entry &e) { return e.uid == uid; }))
        return;
    if (mRunning) {
        // The running pass works on a copy of the list, so it would miss an answer kept since; the
        // flag makes it take a new copy.
        mAgain = true;
        return;
    }
    detachTask(lcSupportTickets(), QStringLiteral("sending kept support answers"), sendAll());
}

QCoro::Task<> SupportConfirmAnswerQueue::sendAll() {
    // The instance can be replaced while this coroutine is suspended, so self is checked before
    // members are touched again.
    QPointer<SupportConfirmAnswerQueue> self(this);
    mRunning = true;
    do {
        mAgain = false;
        const QString uid = signedInUid();
        // A copy, because keep() and removeEntry() may change mEntries during the awaits below.
        QList<Entry> mine;
        for (const Entry &e : std::as_const(mEntries))
            if (e.uid == uid)
                mine << e;
        for (const Entry &entry : mine) {
            bool sent = false;
            bool drop = false;
            try {
                co_await SupportUserTicketsListener::instance().submitConfirmChoice(entry.solved, entry.ticketId);
                sent = true;
            } catch (const std::exception &e) {
                // With "not-found" drop is true and the entry is removed unsent; with
                // "unavailable" both flags stay false and the pass stops, keeping this entry and
                // the ones after it.
                drop = refusedForGood(e);
                qCWarning(lcSupportTickets).noquote()
                    << (drop ? "a kept support answer was refused; dropped:" : "a kept support answer failed again:")
                    << describeException(e);
            }
            if (!self)
                co_return;
            if (signedInUid() != uid)
                break; // another user now: theirs go in the next run
            if (!sent && !drop)
                break; // still unreachable: the rest waits for the next chance as well
            removeEntry(entry.uid, entry.ticketId);
            // Stored after each entry, since a later one may end the pass early.
            save();
            // sent first: the prompt puts the ticket off before it learns the answer is gone.
            if (sent)
                Q_EMIT this->sent(entry.ticketId);
            // Directly connected slots run inside the emit and may reset the queue.
            if (!self)
                co_return;
            Q_EMIT changed();
            if (!self)
                co_return;
        }
    } while (mAgain);
    mRunning = false;
}

#include "moc_support_confirm_answer_queue.cpp"
